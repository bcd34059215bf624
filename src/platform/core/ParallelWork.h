#pragma once

#include <functional>

class QThreadPool;

// Runs work(first, last) over [0, count) in chunks of `chunk`, on the calling
// thread and on whatever threads of the program's pool for the calling
// thread's kind of work are free (WorkerThreads). The caller
// takes chunks itself and only waits for helpers that are already running,
// so it is safe from inside a pool task (nested work, one core, a pool that
// is busy): it never waits for work that has not started. When work throws,
// the chunks not yet started are left out and the first exception is thrown
// again here, on the calling thread, once no helper runs any more.
void RunInParallel(int count, int chunk, const std::function<void(int first, int last)>& work);
// The same on the threads of the given pool.
void RunInParallel(QThreadPool* pool, int count, int chunk, const std::function<void(int first, int last)>& work);

#include "ParallelWork.h"

#include "WorkerThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

void RunInParallel(int count, int chunk, const std::function<void(int first, int last)>& work)
{
    RunInParallel(WorkerThreads::poolForCurrentThread(), count, chunk, work);
}

void RunInParallel(QThreadPool* pool, int count, int chunk, const std::function<void(int first, int last)>& work)
{
    if (count <= 0)
        return;
    chunk = std::max(1, chunk);
    const int chunks = (count + chunk - 1) / chunk;
    if (chunks == 1) {
        work(0, count);
        return;
    }
    struct Shared {
        std::atomic<int> next = 0;
        int running = 0;
        std::mutex mutex;
        std::condition_variable finished;
        std::exception_ptr thrown; // the first failure, thrown again on the calling thread
    };
    auto shared = std::make_shared<Shared>();
    // A chunk that throws stops the others from starting; what it threw goes
    // back to the caller once every helper has stopped, so it never leaves a
    // pool thread and never outlives the work it refers to.
    const auto takeChunks = [&work, count, chunk, chunks](Shared& s) {
        try {
            for (int i = s.next++; i < chunks; i = s.next++)
                work(i * chunk, std::min(count, (i + 1) * chunk));
        } catch (...) {
            s.next = chunks;
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.thrown)
                s.thrown = std::current_exception();
        }
    };
    const int helpers = std::min(chunks - 1, pool->maxThreadCount());
    for (int h = 0; h < helpers; ++h) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->running;
        }
        const bool started = pool->tryStart([shared, &takeChunks, pool] {
            WorkerThreads::enterPool(pool);
            takeChunks(*shared);
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (--shared->running == 0)
                shared->finished.notify_all();
        });
        if (!started) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            --shared->running;
            break;
        }
    }
    takeChunks(*shared);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->running == 0; });
    if (shared->thrown)
        std::rethrow_exception(shared->thrown);
}

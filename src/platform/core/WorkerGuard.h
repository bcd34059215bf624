#pragma once

#include <QString>

#include <functional>

class QThreadPool;

// Work on other threads never lets an exception escape: one thrown into a
// thread pool's or a thread's own code ends the program. Every body of work
// that runs on another thread goes through run() (or start(), or a helper of
// its own kind that does: RunInBackground, Parallelized, RunInParallel,
// QMLongProcess), and a body that fails is a reported failure, out of memory
// included.
namespace WorkerGuard {

// Runs the body on the calling thread and catches whatever it throws. True
// when it ran to its end; otherwise the failure is logged as "<what> failed:
// <reason>" and the answer is false, with the reason in *failure ("there was
// not enough memory" for std::bad_alloc, the exception's own text otherwise).
bool run(const char* what, const std::function<void()>& body, QString* failure = nullptr);

// Starts the body on the pool (the program's background pool when null, see
// WorkerThreads), run as run() runs it; onFailure, when given, is then called
// on that worker with the reason.
void start(const char* what, std::function<void()> body, std::function<void(const QString& failure)> onFailure = {},
           QThreadPool* pool = nullptr);

} // namespace WorkerGuard

#pragma once

#include "URLLoading.h"
#include "WorkerThreads.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <functional>
#include <type_traits>
#include <utility>

class DrawingContext;
class QThread;

// Hand-overs of work between threads, on Qt's event loops. Every helper keeps
// its own copy of the block, so the caller need not keep anything alive for it;
// a scheduled block runs exactly once (or never, when the target thread's event
// loop stops first).

// Runs the block on the main thread. With wait, the calling thread blocks until
// it has run; on the main thread itself it then runs at once, inside the call.
// Blocks queued from one thread run in the order they were queued.
// The main thread must never wait on a worker that waits here.
void RunOnMainThread(bool wait, std::function<void()> block);

// Like RunOnMainThread for the given thread, which must run an event loop.
void RunOnThread(QThread* thread, bool wait, std::function<void()> block);

// Starts a new detached thread that runs the block and ends; nothing joins it.
// The thread has an event dispatcher, so the block may run a QEventLoop. It
// runs at the priority of its kind of work (WorkerThreads), and its parallel
// work goes to that kind's pool.
void RunInBackground(std::function<void()> block, WorkerThreads::Kind kind = WorkerThreads::Kind::Background);

// Runs the block once on the calling thread's event loop after the delay in
// seconds; 0 (or less) means a later pass of the loop, never inside this call.
void RunAfterDelay(std::function<void()> block, double seconds);

// Runs the block on the calling thread. Kept as the marked outer step of worker
// bodies; there is no autorelease pool to drain here.
void WithAutoreleasePool(const std::function<void()>& block);

// Runs the block between the context's begin and end of a transparency layer,
// so what it draws into the context is composited as one group.
void WithTransparencyLayer(DrawingContext& context, const std::function<void()>& block);

// Runs block(i) for each index 0 .. count-1 on the background pool, so a
// large count never starts more threads than the pool allows. Returns at once;
// nothing waits for the blocks. A count of 0 or less starts nothing.
void Parallelized(qint64 count, std::function<void(qint64)> block);

// Locks the mutex, runs the block and unlocks, also when the block throws.
template <typename Block>
decltype(auto) whileLocked(QMutex& mutex, Block&& block)
{
    QMutexLocker locker(&mutex);
    return std::forward<Block>(block)();
}

using URLCompletionBlock =
    std::function<void(const QByteArray& data, const URLResponse& response, const std::optional<GMError>& error)>;

// Performs the request (GET) on a new thread and queues the completion, without
// waiting, on the calling thread, which must keep its event loop running.
// Addresses other than http and https fail with an error.
void sendAsynchronousRequest(const QNetworkRequest& request, URLCompletionBlock completionBlock);

// Collections walked with a block, keeping the list's order.
namespace Collections {

// One result per element, so the result always has the list's count. A block
// with nothing to answer for an element answers its result type's empty value
// (std::nullopt for std::optional, nullptr, an invalid QVariant), which stands
// in the result at that element's place.
template <typename T, typename Block>
auto map(const QList<T>& list, Block&& block) -> QList<std::decay_t<std::invoke_result_t<Block&, const T&>>>
{
    QList<std::decay_t<std::invoke_result_t<Block&, const T&>>> result;
    result.reserve(list.size());
    for (const T& element : list)
        result.append(block(element));
    return result;
}

// The elements for which the block answers true (an empty list when none).
template <typename T, typename Block>
QList<T> select(const QList<T>& list, Block&& block)
{
    QList<T> result;
    for (const T& element : list) {
        if (block(element))
            result.append(element);
    }
    return result;
}

// Calls the block for each element ("do" is a C++ keyword, hence the name).
template <typename T, typename Block>
void forEach(const QList<T>& list, Block&& block)
{
    for (const T& element : list)
        block(element);
}

} // namespace Collections

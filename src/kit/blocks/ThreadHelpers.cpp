#include "ThreadHelpers.h"

#include "DrawingContext.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

QThread* mainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "RunOnMainThread", "needs a QCoreApplication");
    return app ? app->thread() : nullptr;
}

} // namespace

void RunOnThread(QThread* thread, bool wait, std::function<void()> block)
{
    Q_ASSERT(thread);
    if (!thread || !block)
        return;
    if (thread == QThread::currentThread() && wait) {
        block();
        return;
    }
    if (!thread->isRunning())
        return; // a thread that has ended runs nothing (and waiting for it would hang)
    // A queued call needs a receiver living in the target thread. The main
    // thread has the application; any other thread gets a one-off context that
    // removes itself after the call. A thread delivers the events posted to it
    // in posting order whatever their receiver, so calls stay in order.
    QObject* context = nullptr;
    bool ownContext = false;
    if (thread == mainThread()) {
        context = QCoreApplication::instance();
    } else {
        context = new QObject;
        context->moveToThread(thread);
        ownContext = true;
    }
    auto call = [block = std::move(block), context, ownContext]() {
        block();
        if (ownContext)
            context->deleteLater();
    };
    QMetaObject::invokeMethod(context, std::move(call),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunOnMainThread(bool wait, std::function<void()> block)
{
    RunOnThread(mainThread(), wait, std::move(block));
}

void RunInBackground(std::function<void()> block, WorkerThreads::Kind kind)
{
    if (!block)
        return;
    // Nothing the block throws may leave the thread: that would end the program.
    QThread* thread = QThread::create([block = std::move(block), kind] {
        WorkerThreads::enter(kind);
        WorkerGuard::run("Work on a thread of its own", block);
    });
    // Nothing joins the thread; the main thread's loop deletes its object once
    // it has finished (the destructor waits for the last instructions of run).
    if (QThread* main = mainThread()) {
        thread->moveToThread(main);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    thread->start();
}

void RunAfterDelay(std::function<void()> block, double seconds)
{
    if (!block)
        return;
    // Rounded up, so the block never runs before the delay has passed.
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    const auto interval = std::chrono::milliseconds(static_cast<qint64>(std::min(ms, double(INT_MAX))));
    // Without a context object the timer (or, for 0, a queued call) lives in the
    // calling thread and calls the block there.
    QTimer::singleShot(interval, std::move(block));
}

void WithAutoreleasePool(const std::function<void()>& block)
{
    if (block)
        block();
}

void WithTransparencyLayer(DrawingContext& context, const std::function<void()>& block)
{
    context.beginTransparencyLayer();
    if (block)
        block();
    context.endTransparencyLayer();
}

void Parallelized(qint64 count, std::function<void(qint64)> block)
{
    if (!block)
        return;
    QThreadPool* pool = WorkerThreads::pool(WorkerThreads::Kind::Background);
    for (qint64 i = 0; i < count; ++i)
        WorkerGuard::start("Work in parallel", [block, i]() { block(i); }, {}, pool);
}

void sendAsynchronousRequest(const QNetworkRequest& request, URLCompletionBlock completionBlock)
{
    QPointer<QThread> caller = QThread::currentThread();
    RunInBackground([request, caller, completion = std::move(completionBlock)]() {
        URLResult result;
        QString failure;
        if (!WorkerGuard::run("A web request", [&] { result = URLLoading::sendSynchronousRequest(request); },
                              &failure)) {
            // The caller still hears back, with the reason.
            result = URLResult();
            result.error = GMError{GMError::kGildmarkDomain, 1,
                                   QCoreApplication::translate("ThreadHelpers", "The request failed: %1.").arg(failure),
                                   {}};
        }
        if (!caller || !completion)
            return;
        RunOnThread(caller, false, [completion, result = std::move(result)]() {
            completion(result.data, result.response, result.error);
        });
    });
}

#include "WorkerThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace WorkerThreads {

namespace {

// What the calling thread entered (none yet: -1) and the pool it belongs to.
thread_local int t_kind = -1;
thread_local QThreadPool* t_pool = nullptr;

pid_t threadId()
{
    return pid_t(::syscall(SYS_gettid));
}

bool onMainThread()
{
    return threadId() == ::getpid();
}

int niceOf(pid_t thread)
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? value : 0;
}

QThreadPool* makePool(Kind kind)
{
    auto* made = new QThreadPool;
    made->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    made->setObjectName(kind == Kind::Screen ? QStringLiteral("Screen work") : QStringLiteral("Background work"));
    // Work still queued or running when the application object goes away
    // would run on into the program's exit, while the libraries it uses are
    // torn down: the queue is dropped and the running work awaited.
    if (kind == Kind::Screen) {
        qAddPostRoutine([] {
            pool(Kind::Screen)->clear();
            pool(Kind::Screen)->waitForDone();
        });
    } else {
        qAddPostRoutine([] {
            pool(Kind::Background)->clear();
            pool(Kind::Background)->waitForDone();
        });
    }
    return made;
}

} // namespace

QThreadPool* pool(Kind kind)
{
    static QThreadPool* screen = makePool(Kind::Screen);
    static QThreadPool* background = makePool(Kind::Background);
    return kind == Kind::Screen ? screen : background;
}

void enter(Kind kind)
{
    if (t_kind == int(kind) || onMainThread())
        return;
    t_kind = int(kind);
    // The main thread's nice value is the process's (its thread id is the
    // process id); the worker stands that much further back.
    const int wanted = std::min(19, niceOf(::getpid()) + (kind == Kind::Screen ? kScreenNice : kBackgroundNice));
    const pid_t self = threadId();
    if (niceOf(self) < wanted)
        ::setpriority(PRIO_PROCESS, id_t(self), wanted);
}

void enterPool(QThreadPool* pool)
{
    if (!pool || pool == t_pool)
        return;
    for (Kind kind : {Kind::Screen, Kind::Background}) {
        // A task may also run on the thread that waits for it (taken back
        // off the queue): that thread keeps what it is.
        if (pool == WorkerThreads::pool(kind) && pool->contains(QThread::currentThread())) {
            t_pool = pool;
            enter(kind);
            return;
        }
    }
}

Kind currentKind()
{
    if (t_kind >= 0)
        return Kind(t_kind);
    return onMainThread() ? Kind::Screen : Kind::Background;
}

QThreadPool* poolForCurrentThread()
{
    return pool(currentKind());
}

QThreadPool* currentPool()
{
    return t_pool;
}

int currentNiceValue()
{
    return niceOf(threadId());
}

void prepareQtPool()
{
    QThreadPool* qt = QThreadPool::globalInstance();
    qt->setExpiryTimeout(-1);
    // Each task waits until all have started, so each takes a thread of its
    // own and every thread is made here. A task that waits too long (the
    // pool was busy) gives up: the threads made so far are kept all the same.
    struct Gathering {
        std::mutex mutex;
        std::condition_variable arrived;
        int count = 0;
    };
    auto gathering = std::make_shared<Gathering>();
    const int threads = qt->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        qt->start([gathering, threads] {
            std::unique_lock<std::mutex> lock(gathering->mutex);
            ++gathering->count;
            gathering->arrived.notify_all();
            gathering->arrived.wait_for(lock, std::chrono::seconds(1), [&] { return gathering->count >= threads; });
        });
    }
}

} // namespace WorkerThreads

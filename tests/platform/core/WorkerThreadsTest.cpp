// The program's work runs on pools of its own, below the main thread: Qt's
// pool is left to the window's painting.
#include "ParallelWork.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Where a piece of work ran.
struct Place {
    bool mainThread;
    bool onQtPool;
    int nice;
    WorkerThreads::Kind kind;
};

Place here()
{
    return {QThread::currentThread() == QCoreApplication::instance()->thread(),
            QThreadPool::globalInstance()->contains(QThread::currentThread()), WorkerThreads::currentNiceValue(),
            WorkerThreads::currentKind()};
}

int mainNice()
{
    return getpriority(PRIO_PROCESS, id_t(getpid()));
}

} // namespace

TEST(WorkerThreads, WorkRunsOnTheProgramsPoolsBelowTheMainThreadAndBackgroundWorkLowest)
{
    const int before = mainNice();
    // Parallel work asked for by the main thread (the canvas's drawing) helps
    // it on the screen pool; parallel work asked for by a background worker
    // stays on the background pool.
    QMutex mutex;
    std::vector<Place> fromMain;
    RunInParallel(64, 1, [&](int, int) {
        QThread::msleep(2); // long enough for helpers to join in
        QMutexLocker lock(&mutex);
        fromMain.push_back(here());
    });
    std::vector<Place> background;
    std::atomic<bool> done = false;
    WorkerGuard::start("A test's background work", [&] {
        RunInParallel(64, 1, [&](int, int) {
            QThread::msleep(2);
            QMutexLocker lock(&mutex);
            background.push_back(here());
        });
        done = true;
    });
    while (!done)
        QThread::msleep(5);
    WorkerThreads::pool(WorkerThreads::Kind::Background)->waitForDone();

    EXPECT_EQ(mainNice(), before) << "the main thread keeps its priority";
    int helpers = 0;
    for (const Place& place : fromMain) {
        EXPECT_FALSE(place.onQtPool);
        if (place.mainThread)
            continue;
        ++helpers;
        EXPECT_GE(place.nice, std::min(19, before + WorkerThreads::kScreenNice));
        EXPECT_EQ(place.kind, WorkerThreads::Kind::Screen);
    }
    if (QThread::idealThreadCount() > 1)
        EXPECT_GT(helpers, 0) << "helpers joined the main thread";
    ASSERT_FALSE(background.empty());
    for (const Place& place : background) {
        EXPECT_FALSE(place.onQtPool);
        EXPECT_FALSE(place.mainThread);
        EXPECT_GE(place.nice, std::min(19, before + WorkerThreads::kBackgroundNice));
        EXPECT_EQ(place.kind, WorkerThreads::Kind::Background);
    }
}

// Run in a child process, which starts as the program does: Qt's pool's
// threads made at start-up, then a lowered worker keeping all of them busy.
TEST(WorkerThreadsHelper, QtsPoolThreadsUsedByAWorker)
{
    if (qEnvironmentVariable("GILDMARK_QT_POOL_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs only as the child of WorkerThreads.QtsPoolKeepsThreadsMadeAtTheMainThreadsPriority";
    WorkerThreads::prepareQtPool();
    QThreadPool* qt = QThreadPool::globalInstance();
    ASSERT_EQ(qt->expiryTimeout(), -1);
    const int threads = qt->maxThreadCount();
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::vector<int> nices;
    std::atomic<bool> started = false;
    WorkerGuard::start("Using Qt's pool from a worker", [&] {
        for (int i = 0; i < threads; ++i)
            qt->start([&] {
                std::unique_lock<std::mutex> lock(mutex);
                nices.push_back(WorkerThreads::currentNiceValue());
                ++count;
                arrived.notify_all();
                arrived.wait_for(lock, std::chrono::seconds(5), [&] { return count >= threads; });
            });
        started = true;
    });
    while (!started)
        QThread::msleep(5);
    qt->waitForDone();
    ASSERT_EQ(int(nices.size()), threads);
    for (int nice : nices)
        EXPECT_EQ(nice, mainNice());
}

// Qt makes a thread of its pool from whichever thread needs one, and the new
// thread keeps that thread's priority: made beforehand by the main thread,
// Qt's threads stay at its priority whoever uses the pool later.
TEST(WorkerThreads, QtsPoolKeepsThreadsMadeAtTheMainThreadsPriority)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GILDMARK_QT_POOL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WorkerThreadsHelper.QtsPoolThreadsUsedByAWorker")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

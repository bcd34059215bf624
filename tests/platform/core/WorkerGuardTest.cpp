// Work on other threads never lets an exception escape: what it throws is a
// reported failure, with its reason.
#include "ParallelWork.h"
#include "WorkerGuard.h"

#include <gtest/gtest.h>

#include <QException>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <stdexcept>

namespace {

// Has no std::exception base, so only a handler for everything can catch it.
struct NotAnException {};

} // namespace

TEST(WorkerGuard, WhateverTheWorkThrowsIsAFailureWithItsReason)
{
    // QtConcurrent can pass on a foreign exception inside a wrapper of its own; the last row
    // expects the reason of the bad_alloc within, not that of the wrapper.
    const struct {
        const char* what;
        std::function<void()> body;
        bool ran;
        QString reason;
    } cases[] = {
        {"finishes", [] {}, true, QString()},
        {"out of memory", [] { throw std::bad_alloc(); }, false, QStringLiteral("there was not enough memory")},
        {"a standard error", [] { throw std::runtime_error("the disk went away"); }, false,
         QStringLiteral("the disk went away")},
        {"something else", [] { throw NotAnException(); }, false, QStringLiteral("it stopped on an unknown error")},
        {"wrapped by QtConcurrent",
         [] { QtConcurrent::blockingMap(QList<int>{1, 2}, [](int) { throw std::bad_alloc(); }); }, false,
         QStringLiteral("there was not enough memory")},
    };
    for (const auto& c : cases) {
        QString failure = QStringLiteral("untouched");
        EXPECT_EQ(WorkerGuard::run(c.what, c.body, &failure), c.ran) << c.what;
        if (!c.ran)
            EXPECT_EQ(failure, c.reason) << c.what;
    }
}

TEST(WorkerGuard, WorkStartedOnAPoolReportsItsFailureThereAndThePoolGoesOn)
{
    QThreadPool pool;
    // The failure handler runs on a pool thread. Its release, matched by the acquire below, makes
    // the write to failure visible here before it is read.
    QSemaphore reported;
    QString failure;
    WorkerGuard::start(
        "Drawing", [] { throw std::bad_alloc(); },
        [&](const QString& reason) {
            failure = reason;
            reported.release();
        },
        &pool);
    ASSERT_TRUE(reported.tryAcquire(1, 10000));
    EXPECT_EQ(failure, QStringLiteral("there was not enough memory"));
    std::atomic<bool> ranAfter = false;
    // The same pool must still take work after the throw. No failure handler is given this time.
    WorkerGuard::start("More", [&] { ranAfter = true; }, {}, &pool);
    EXPECT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(ranAfter);
}

TEST(WorkerGuard, ParallelWorkThrowsOnTheCallingThreadOnceEveryHelperHasStopped)
{
    // Counts the chunks inside the body at this moment. The throwing chunk lowers it first, so
    // anything above zero in the handler would be a helper still at work, using locals that are
    // about to go.
    std::atomic<int> running = 0;
    try {
        RunInParallel(64, 1, [&](int first, int) {
            ++running;
            // With 64 items in chunks of one, exactly one chunk starts at 5 and throws.
            if (first == 5) {
                --running;
                throw std::bad_alloc();
            }
            --running;
        });
        ADD_FAILURE() << "the failure of a chunk reaches the caller";
    } catch (const std::bad_alloc&) {
        EXPECT_EQ(running.load(), 0) << "no helper still runs the work";
    }
}

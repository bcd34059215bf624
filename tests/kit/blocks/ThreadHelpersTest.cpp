/*
 * Checks on which thread, when and in what order the helpers run the blocks they are given, along
 * with the locking, collection, request and drawing helpers. Blocks meant for the main thread run
 * only while that thread serves its events, so tests start the work and then call waitFor, which
 * keeps the event loop going until a flag or count changes. Values shared between running threads
 * are atomic or guarded by a mutex; plain ones are read only after a waiting call has returned.
 */
#include "ThreadHelpers.h"

#include "LoopbackHTTPServer.h"

#include "DrawingContext.h"
#include "WorkerThreads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVariant>
#include <atomic>
#include <optional>
#include <stdexcept>

namespace {

QThread* mainThread() { return QCoreApplication::instance()->thread(); }

// Serves the main thread's events until the condition holds (or 5 s pass).
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

} // namespace

TEST(ThreadHelpers, RunOnMainThreadWithWaitOnMainThreadRunsInsideTheCall)
{
    bool ran = false;
    // The caller is the main thread itself. Queueing the block and then blocking for it would
    // hang, as no one would be left to serve the queue.
    RunOnMainThread(true, [&ran]() { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(ThreadHelpers, RunOnMainThreadWithoutWaitRunsLaterInCallOrder)
{
    QList<int> order;
    RunOnMainThread(false, [&order]() { order.append(1); });
    RunOnMainThread(false, [&order]() { order.append(2); });
    // No events have been served since the two calls, so neither block can have run yet.
    EXPECT_TRUE(order.isEmpty());
    ASSERT_TRUE(waitFor([&order]() { return order.size() == 2; }));
    EXPECT_EQ(order, QList<int>({1, 2}));
}

TEST(ThreadHelpers, WorkerWaitsForTheMainThreadWhileItServesEvents)
{
    // The worker queues blocks without waiting, then one with waiting: when the
    // waiting call returns, every block has run on the main thread, in order.
    QList<int> order;             // touched on the main thread only
    std::atomic<bool> wrongThread = false;
    std::atomic<bool> sawAllAfterWait = false;
    std::atomic<bool> done = false;
    RunInBackground([&]() {
        for (int i = 0; i < 50; ++i) {
            RunOnMainThread(false, [&, i]() {
                if (QThread::currentThread() != mainThread())
                    wrongThread = true;
                order.append(i);
            });
        }
        // A plain int is enough, because the waiting call returns only after the block has written
        // it. Left at -1, it would show that the block never ran.
        int seenInside = -1;
        RunOnMainThread(true, [&]() { seenInside = int(order.size()); });
        sawAllAfterWait = seenInside == 50;
        done = true;
    });
    // The worker sets done last, so once it is seen the other results are final. The wait also
    // serves the 51 blocks the worker sends here; blocking without events would leave the worker
    // stuck in its waiting call.
    ASSERT_TRUE(waitFor([&done]() { return done.load(); }));
    EXPECT_TRUE(sawAllAfterWait);
    EXPECT_FALSE(wrongThread);
    QList<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.append(i);
    EXPECT_EQ(order, expected);
}

TEST(ThreadHelpers, RunAfterDelayZeroNeverRunsInsideTheCall)
{
    bool ran = false;
    RunAfterDelay([&ran]() { ran = true; }, 0);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitFor([&ran]() { return ran; }));
}

TEST(ThreadHelpers, RunAfterDelayWaitsAtLeastTheDelay)
{
    QElapsedTimer clock;
    clock.start();
    // Starts at -1 because 0 is a possible elapsed time, so only a negative value can mean "not
    // fired yet".
    qint64 firedAfter = -1;
    // The delay is in seconds: 0.08 is 80 ms, the least the clock may show when the block runs.
    RunAfterDelay([&]() { firedAfter = clock.elapsed(); }, 0.08);
    ASSERT_TRUE(waitFor([&]() { return firedAfter >= 0; }));
    EXPECT_GE(firedAfter, 80);
}

TEST(ThreadHelpers, RunAfterDelayOnAWorkerRunsOnThatWorkersLoop)
{
    std::atomic<bool> onSameThread = false;
    std::atomic<bool> done = false;
    RunInBackground([&]() {
        QThread* worker = QThread::currentThread();
        QEventLoop loop;
        RunAfterDelay([&]() {
            onSameThread = QThread::currentThread() == worker;
            loop.quit();
        }, 0.01);
        // The delayed block needs a running event loop on the worker. The call comes before
        // exec(), which returns only when the block quits the loop.
        loop.exec();
        done = true;
    });
    ASSERT_TRUE(waitFor([&done]() { return done.load(); }));
    EXPECT_TRUE(onSameThread);
}

TEST(ThreadHelpers, RunOnThreadRunsOnTheGivenThreadAndWaits)
{
    QThread target;
    target.start(); // runs an event loop
    QThread* ranOn = nullptr;
    RunOnThread(&target, true, [&ranOn]() { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, &target);

    std::atomic<int> count = 0;
    RunOnThread(&target, false, [&count]() { ++count; });
    RunOnThread(&target, false, [&count]() { ++count; });
    // Blocks for one thread run in the order they were queued, so waiting for an empty one also
    // waits for the two counting blocks before it.
    RunOnThread(&target, true, []() {}); // the calls before it have run
    EXPECT_EQ(count.load(), 2);
    target.quit();
    // The thread must have fully ended here, so that the next call meets a thread with no loop
    // left to run its block.
    target.wait();
    RunOnThread(&target, true, [&count]() { ++count; }); // an ended thread: no hang, no run
    EXPECT_EQ(count.load(), 2);
}

TEST(ThreadHelpers, RunInBackgroundUsesANewThread)
{
    std::atomic<QThread*> ranOn = nullptr;
    RunInBackground([&ranOn]() { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(waitFor([&ranOn]() { return ranOn.load() != nullptr; }));
    // The pointer is only compared, never followed, since the background thread may already have
    // ended.
    EXPECT_NE(ranOn.load(), mainThread());
}

TEST(ThreadHelpers, ParallelizedRunsEachIndexOnceOnThePoolAndNothingForZero)
{
    std::atomic<int> calls = 0;
    // Neither call may run its block: a single run would push the final count past 200.
    Parallelized(0, [&calls](qint64) { ++calls; });
    Parallelized(-3, [&calls](qint64) { ++calls; });

    // Many more indexes than the pool has threads: each block runs on one of
    // the pool's threads, never on a thread of its own.
    constexpr int kCount = 200;
    QMutex mutex;
    QList<qint64> indexes;
    std::atomic<int> offPool = 0;
    Parallelized(kCount, [&](qint64 i) {
        if (!WorkerThreads::pool(WorkerThreads::Kind::Background)->contains(QThread::currentThread()))
            ++offPool;
        // Blocks run at the same time on several threads and QList does not allow concurrent
        // appends, so the mutex guards the list. The call counter goes up last, so a count of 200
        // means that 200 indexes are stored.
        whileLocked(mutex, [&]() { indexes.append(i); });
        ++calls;
    });
    ASSERT_TRUE(waitFor([&calls]() { return calls.load() == kCount; }));
    // The wait above ends as soon as the count is 200. Draining the pool lets any surplus run
    // finish and show in the count.
    WorkerThreads::pool(WorkerThreads::Kind::Background)->waitForDone();
    EXPECT_EQ(calls.load(), kCount);
    EXPECT_EQ(offPool.load(), 0);
    // The threads finish in no fixed order, so the indexes are sorted before checking that 0 to
    // 199 each occur once.
    std::sort(indexes.begin(), indexes.end());
    QList<qint64> expected;
    for (qint64 i = 0; i < kCount; ++i)
        expected.append(i);
    EXPECT_EQ(indexes, expected);
}

TEST(ThreadHelpers, WhileLockedUnlocksWhenTheBlockThrows)
{
    QMutex mutex;
    EXPECT_THROW(whileLocked(mutex, []() { throw std::runtime_error("boom"); }), std::runtime_error);
    // This would fail if the exception had left the mutex locked. The value of a block that
    // returns normally is passed through, as the 42 below shows.
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    EXPECT_EQ(whileLocked(mutex, []() { return 42; }), 42);
}

TEST(ThreadHelpers, CollectionsKeepOrderAndCount)
{
    const QList<QString> words = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto mapped = Collections::map(words, [](const QString& w) -> std::optional<QString> {
        if (w == QLatin1String("b"))
            return std::nullopt;
        return w.toUpper();
    });
    // An element without a result keeps its place as an empty optional, so positions still match
    // the input: "b" leaves a gap at index 1.
    ASSERT_EQ(mapped.size(), 3);
    EXPECT_EQ(mapped[0], QStringLiteral("A"));
    EXPECT_FALSE(mapped[1].has_value());
    EXPECT_EQ(mapped[2], QStringLiteral("C"));

    EXPECT_TRUE(Collections::select(words, [](const QString&) { return false; }).isEmpty());
    EXPECT_EQ(Collections::select(words, [](const QString& w) { return w != QLatin1String("a"); }),
              QList<QString>({QStringLiteral("b"), QStringLiteral("c")}));

    QString joined;
    Collections::forEach(words, [&joined](const QString& w) { joined += w; });
    EXPECT_EQ(joined, QStringLiteral("abc"));
}

TEST(ThreadHelpers, AsynchronousRequestCompletesOnTheCallingThread)
{
    LoopbackHTTPServer server;
    server.responseBody = "hello";
    struct Outcome {
        bool done = false;
        QByteArray data;
        int status = 0;
        std::optional<GMError> error;
        QThread* thread = nullptr;
    };
    auto fetch = [](const QUrl& url) {
        // The callback holds its own reference, so an answer that comes after the wait has given
        // up still writes to a live object.
        auto outcome = std::make_shared<Outcome>();
        sendAsynchronousRequest(QNetworkRequest(url),
                                [outcome](const QByteArray& data, const URLResponse& response,
                                          const std::optional<GMError>& error) {
                                    outcome->done = true;
                                    outcome->data = data;
                                    outcome->status = response.statusCode;
                                    outcome->error = error;
                                    outcome->thread = QThread::currentThread();
                                });
        // The answer must not come inside the call, and this holds for the refused address below
        // as well.
        EXPECT_FALSE(outcome->done);
        EXPECT_TRUE(waitFor([outcome]() { return outcome->done; }));
        return outcome;
    };

    const auto ok = fetch(server.url(QStringLiteral("/greeting")));
    EXPECT_EQ(ok->data, QByteArray("hello"));
    EXPECT_EQ(ok->status, 200);
    EXPECT_FALSE(ok->error.has_value());
    EXPECT_EQ(ok->thread, mainThread());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path, QByteArray("/greeting"));

    // An HTTP error status is an answer, not a transfer failure.
    server.responseStatus = 404;
    const auto missing = fetch(server.url(QStringLiteral("/missing")));
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->error.has_value());

    // A file address is turned down with an error, and no request goes out: the server's count
    // stays at 2, for the greeting and the missing page.
    const auto refused = fetch(QUrl(QStringLiteral("file:///etc/hostname")));
    ASSERT_TRUE(refused->error.has_value());
    EXPECT_EQ(refused->error->code, URLLoading::UnsupportedURL);
    EXPECT_EQ(server.requests.size(), 2);
}

TEST(ThreadHelpers, TransparencyLayerCompositesTheBlockAsOneGroup)
{
    // Two overlapping half-transparent squares: drawn one by one the overlap is
    // darker; inside a transparency layer it is the same as the rest.
    auto draw = [](bool grouped) {
        QImage image(30, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        DrawingContext context(image);
        context.setAlpha(0.5);
        auto squares = [&context]() {
            // The squares cover x from 0 to 20 and from 10 to 30, so they overlap from 10 to 20.
            // Pixel (15, 5) lies in the overlap and pixel (5, 5) in the first square alone.
            context.fillRect(QRectF(0, 0, 20, 10), Qt::red);
            context.fillRect(QRectF(10, 0, 20, 10), Qt::red);
        };
        if (grouped)
            WithTransparencyLayer(context, squares);
        else
            squares();
        return image;
    };
    const QImage separate = draw(false);
    // Drawn singly, one square gives an alpha of about 128 and the overlap about 128 + 64 = 192,
    // so the gap of some 64 clears the margin of 40.
    EXPECT_GT(qAlpha(separate.pixel(15, 5)), qAlpha(separate.pixel(5, 5)) + 40);
    const QImage grouped = draw(true);
    EXPECT_NEAR(qAlpha(grouped.pixel(15, 5)), qAlpha(grouped.pixel(5, 5)), 1);
    // In the group the opacity of 0.5 is applied once to the finished picture, so the overlap too
    // stays near 128.
    EXPECT_NEAR(qAlpha(grouped.pixel(5, 5)), 128, 2);
}

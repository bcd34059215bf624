/*
 * Puts values into one queue and checks what comes out, first from a single thread and then with
 * two producers and a consumer running at once. Values go in singly or as a list and leave singly,
 * in counted batches or all at once, and in each case the order of arrival must hold.
 */
#include "QMQueue.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>

namespace {
QVariant v(const char* text) { return QString::fromLatin1(text); }
}

TEST(QMQueue, OperationsKeepFirstInFirstOut)
{
    QMQueue queue(4);
    EXPECT_TRUE(queue.isEmpty());
    // With nothing held, a single take gives an invalid QVariant and a full take an empty list.
    EXPECT_FALSE(queue.dequeue().isValid());
    EXPECT_TRUE(queue.dequeueAll().isEmpty());

    queue.addObject(v("A"));
    QList<QVariant> more = {v("B"), v("C")};
    queue.addObjectsFromArray(more);
    more.append(v("D")); // the queue took its own copy
    queue.addObject(QVariant()); // nothing to queue
    // Three, not five: neither D, appended to the caller's list after the call, nor the invalid
    // QVariant was queued.
    EXPECT_EQ(queue.count(), 3);
    EXPECT_EQ(queue.dequeueAll(), QList<QVariant>({v("A"), v("B"), v("C")}));
    EXPECT_TRUE(queue.isEmpty());

    queue.addObjectsFromArray({v("A"), v("B"), v("C")});
    EXPECT_EQ(queue.dequeue(), v("A"));
    // Asking for more than is held gives what there is: 5 asked for, 2 returned.
    EXPECT_EQ(queue.dequeueCount(5), QList<QVariant>({v("B"), v("C")}));
    EXPECT_TRUE(queue.isEmpty());

    queue.addObjectsFromArray({v("A"), v("B"), v("C")});
    EXPECT_EQ(queue.dequeueCount(2), QList<QVariant>({v("A"), v("B")}));
    EXPECT_EQ(queue.dequeueCount(0), QList<QVariant>());
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
}

TEST(QMQueue, DescriptionListsEveryObjectWithItsPosition)
{
    QMQueue queue;
    EXPECT_EQ(queue.description(), QStringLiteral("QMQueue with 0 objects\n"));
    queue.addObject(v("apple"));
    queue.addObject(42);
    EXPECT_EQ(queue.description(), QStringLiteral("QMQueue with 2 objects\n0: apple\n1: 42\n"));
}

TEST(QMQueue, ProducersAndConsumerOnOtherThreadsLoseNothing)
{
    QMQueue queue;
    constexpr int kPerProducer = 2000;
    std::atomic<bool> producing = true;
    QList<int> consumed;
    auto producer = [&queue](int base) {
        return QThread::create([&queue, base]() {
            for (int i = 0; i < kPerProducer; ++i)
                queue.addObject(base + i);
        });
    };
    // The bases keep the ranges apart, 0 to 1999 and 100000 to 101999, so a value tells which
    // producer sent it.
    std::unique_ptr<QThread> a(producer(0)), b(producer(100000));
    std::unique_ptr<QThread> consumer(QThread::create([&]() {
        // The flag must be read before the emptiness check. It is cleared only after both
        // producers have ended, so an empty queue seen after that stays empty; the other way
        // round, a value added between the two reads could be left behind.
        while (producing || !queue.isEmpty()) {
            for (const QVariant& value : queue.dequeueCount(64))
                consumed.append(value.toInt());
        }
    }));
    consumer->start();
    a->start();
    b->start();
    a->wait();
    b->wait();
    producing = false;
    consumer->wait();

    ASSERT_EQ(consumed.size(), 2 * kPerProducer);
    // Each producer's values arrive in the order it added them.
    int lastA = -1, lastB = 99999;
    for (int value : consumed) {
        int& last = value >= 100000 ? lastB : lastA;
        EXPECT_EQ(value, last + 1);
        last = value;
    }
}

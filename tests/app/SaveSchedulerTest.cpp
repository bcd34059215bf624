/*
 * Tests that a timer scheduler keeps one pending action for each key, the latest, that cancelling
 * a key drops its action, and that an action may schedule anew while it runs.
 */
#include "SaveScheduler.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

TEST(SaveScheduler, ALaterRequestReplacesThePendingOne)
{
    auto scheduler = SaveScheduler::makeTimerScheduler();
    int key = 0, other = 0;
    QStringList ran;
    scheduler->schedule(&key, std::chrono::milliseconds(20), [&] { ran << QStringLiteral("first"); });
    scheduler->schedule(&key, std::chrono::milliseconds(40), [&] { ran << QStringLiteral("second"); });
    scheduler->schedule(&other, std::chrono::milliseconds(20), [&] { ran << QStringLiteral("other"); });
    scheduler->schedule(&other, std::chrono::milliseconds(20), [&] { ran << QStringLiteral("cancelled"); });
    scheduler->cancel(&other);
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 1, 5000);
    // This wait outlasts the 20 ms delays, so a replaced or cancelled action that still ran would
    // show up in the list.
    QTest::qWait(60);
    EXPECT_EQ(ran, QStringList{QStringLiteral("second")});
    // An action may schedule again for its own key.
    scheduler->schedule(&key, std::chrono::milliseconds(1), [&] {
        ran << QStringLiteral("again");
        scheduler->schedule(&key, std::chrono::milliseconds(1), [&] { ran << QStringLiteral("last"); });
    });
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 3, 5000);
    EXPECT_EQ(ran.last(), QStringLiteral("last"));
}

/*
 * Checks clamping of doubles and QVariants, moving one list element, and a comparison of two
 * integers by their signs. The inputs include NaN, text and indexes outside the list.
 */
#include "ArrayExtras.h"
#include "NumberExtras.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>

TEST(NumberExtras, NumberEnforcedBetweenClamps)
{
    EXPECT_EQ(numberEnforcedBetween(1.5, 0, 1), 1.0);
    EXPECT_EQ(numberEnforcedBetween(-0.2, 0, 1), 0.0);
    EXPECT_EQ(numberEnforcedBetween(0.5, 0, 1), 0.5);
    // NaN passes through unclamped; isnan is needed because NaN does not equal itself.
    EXPECT_TRUE(std::isnan(numberEnforcedBetween(std::numeric_limits<double>::quiet_NaN(), 0, 1)));

    const QVariant inside(int(1));
    EXPECT_EQ(numberEnforcedBetween(inside, 0, 2).metaType(), inside.metaType()); // the receiver itself
    EXPECT_EQ(numberEnforcedBetween(QVariant(1.5), 0, 1), QVariant(1.0));
    EXPECT_EQ(numberEnforcedBetween(QVariant(-3), 0, 1), QVariant(0.0));
    // Text comes back untouched, even where it reads as a number above the limit.
    EXPECT_EQ(numberEnforcedBetween(QVariant(QStringLiteral("7")), 0, 1), QVariant(QStringLiteral("7")));
}

TEST(ArrayExtras, MoveIndexReordersInOneStep)
{
    struct Case { qsizetype from, to; const char* expected; bool changed; };
    // The target index counts after the element is taken out: moving 0 to 3 leaves BCDE and puts A
    // at index 3, giving BCDAE.
    const Case cases[] = {
        {0, 3, "BCDAE", true}, {4, 1, "AEBCD", true}, {1, 2, "ACBDE", true}, {2, 1, "ACBDE", true},
        {5, 0, "ABCDE", false}, {0, 5, "ABCDE", false}, {2, 2, "ABCDE", false}, {-1, 2, "ABCDE", false},
        {4, 0, "EABCD", true},
    };
    for (const Case& c : cases) {
        QStringList list{"A", "B", "C", "D", "E"};
        EXPECT_EQ(moveIndex(list, c.from, c.to), c.changed) << c.from << "->" << c.to;
        EXPECT_EQ(list.join(QString()), QString::fromLatin1(c.expected)) << c.from << "->" << c.to;
    }
}

TEST(NumberExtras, CompareWith0TellsOnlyZeroFromNonZero)
{
    struct Case {
        qint64 receiver, other;
        int expected;
    };
    // Only the side of 0 counts: 4 and 9 compare as equal, and so do -2 and -8.
    const Case cases[] = {
        {0, 0, 0},  {0, 5, -1},  {0, -3, 1},  {4, 0, 1},   {4, -1, 1}, {4, 9, 0},
        {-2, 0, -1}, {-2, 7, -1}, {-2, -8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareWith0(c.receiver, c.other), c.expected) << c.receiver << " vs " << c.other;
}

/*
 * Checks rounding of numbers and rectangles, a point-in-rectangle test and fixed-decimal
 * formatting, mostly at halves and edges, where the rules part ways.
 */
#include "Rounding.h"

#include <gtest/gtest.h>

TEST(Rounding, NamedRulesDifferOnHalves)
{
    struct Case { double in, even, away, down, up; };
    // Up and down follow the number line, so -2.5 goes down to -3 and up to -2. EXPECT_EQ takes
    // -0.0 and 0.0 as equal, so the sign of a zero is not tested.
    const Case cases[] = {
        {2.5, 2, 3, 2, 3},   {3.5, 4, 4, 3, 4},    {-2.5, -2, -3, -3, -2},
        {0.5, 0, 1, 0, 1},   {1.4999, 1, 1, 1, 2}, {-0.5, -0.0, -1, -1, -0.0},
        {7.0, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RoundHalfEven(c.in), c.even);
        EXPECT_EQ(RoundHalfAway(c.in), c.away);
        EXPECT_EQ(RoundDown(c.in), c.down);
        EXPECT_EQ(RoundUp(c.in), c.up);
    }
}

TEST(Rounding, IntegralRectCoversTheRectangle)
{
    // Low edges go down and high edges up: 1.7 to 3.9 becomes 1 to 4, a height of 3.
    EXPECT_EQ(IntegralRect(QRectF(0.2, 1.7, 10.1, 2.2)), QRectF(0, 1, 11, 3));
    EXPECT_EQ(IntegralRect(QRectF(-0.5, -0.5, 1, 1)), QRectF(-1, -1, 2, 2));
    EXPECT_EQ(IntegralRect(QRectF(3, 4, 5, 6)), QRectF(3, 4, 5, 6));
    // negative sizes are normalised before rounding
    EXPECT_EQ(IntegralRect(QRectF(5.5, 5.5, -2, -2)), QRectF(3, 3, 3, 3));
    // A width of 0 makes the height 0 as well.
    EXPECT_EQ(IntegralRect(QRectF(1.5, 2.5, 0, 4)), QRectF(1, 2, 0, 0));
}

TEST(Rounding, PointInRectIsHalfOpen)
{
    const QRectF r(0, 0, 10, 5);
    EXPECT_TRUE(PointInRect({0, 0}, r));
    EXPECT_TRUE(PointInRect({9.999, 4.999}, r));
    EXPECT_FALSE(PointInRect({10, 2}, r));
    EXPECT_FALSE(PointInRect({2, 5}, r));
    EXPECT_FALSE(PointInRect({-0.001, 2}, r));
    EXPECT_FALSE(PointInRect({0, 0}, QRectF(0, 0, 0, 0)));
}

TEST(Rounding, FormatFixedFollowsC)
{
    EXPECT_EQ(FormatFixed(2.5, 0), "2");
    EXPECT_EQ(FormatFixed(3.5, 0), "4");
    EXPECT_EQ(FormatFixed(1022.9990234375, 0), "1023");
    EXPECT_EQ(FormatFixed(1.25, 1), "1.2");
    EXPECT_EQ(FormatFixed(-0.04, 1), "-0.0");
}

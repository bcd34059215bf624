// Geometry here is y-up: position (0, 0) is the bottom-left corner.
#include "GMOverlayGeometry.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace GMOverlayGeometry;

TEST(GMOverlayGeometry, FitsIntoAScaledBoxTouchingItInOneDirection)
{
    struct Case {
        QSizeF natural;
        QSizeF rect;
        double expected;
    } cases[] = {
        {{400, 400}, {1000, 500}, 0.5}, // height limits: 0.4 x 500 / 400
        {{800, 100}, {1000, 500}, 0.5}, // width limits: 0.4 x 1000 / 800
        {{200, 50}, {1000, 500}, 2.0},
        {{200, 50}, {500, 1000}, 1.0},
        {{0, 50}, {1000, 500}, 0.0},
        {{200, 50}, {0, 500}, 0.0},
    };
    // The factor is the smaller of 0.4 x width / natural width and 0.4 x height / natural height.
    // For 200 x 50 in 1000 x 500 that is the smaller of 2 and 4, so 2. A zero on either side gives
    // 0, with no division by it.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(fitFactor(c.natural, c.rect, 0.4), c.expected) << c.natural.width();
    EXPECT_EQ(rectForSize(QSizeF(400, 100), centerInRect(QRectF(0, 0, 1000, 500), QPointF(0.5, 0.5))),
              QRectF(300, 200, 400, 100));
    // The position is a fraction of the rectangle added to its origin, so (1, 1) is the top right
    // corner: 10 + 1000 and 20 + 500.
    EXPECT_EQ(centerInRect(QRectF(10, 20, 1000, 500), QPointF(1, 1)), QPointF(1010, 520));
}

TEST(GMOverlayGeometry, ClampsPositionScaleAndOpacityAndRefusesNonFiniteValues)
{
    // These functions return an optional: a finite value is moved to the nearest limit, while NaN
    // or infinity gives no value, so callers must test the result before using it.
    EXPECT_EQ(clampedPosition(QPointF(1.4, -0.2)), QPointF(1, 0));
    EXPECT_EQ(clampedScale(0.01), 0.05);
    EXPECT_EQ(clampedScale(3.0), 1.0);
    EXPECT_EQ(clampedScale(0.3), 0.3);
    EXPECT_EQ(clampedOpacity(-1.0), 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(clampedPosition(QPointF(nan, 0.5)));
    EXPECT_FALSE(clampedScale(nan));
    EXPECT_FALSE(clampedOpacity(std::numeric_limits<double>::infinity()));
}

TEST(GMOverlayGeometry, MoveDragFollowsTheMouseAsAFractionOfTheRectangle)
{
    // The fields are the mouse position, the overlay's position, its drawn rectangle, its scale
    // and the handle; -1 means that the whole overlay moves.
    const DragStart start{QPointF(500, 250), QPointF(0.5, 0.5), QRectF(400, 150, 200, 200), 0.4, -1};
    const auto result = dragResult(start, QPointF(600, 300), QRectF(0, 0, 1000, 500), 1.0, 0.1);
    ASSERT_TRUE(result);
    // The mouse moved 100 of 1000 points across and 50 of 500 up, a tenth each way, so 0.5 becomes
    // 0.6 in both directions.
    EXPECT_DOUBLE_EQ(result->position.x(), 0.6);
    EXPECT_DOUBLE_EQ(result->position.y(), 0.6);
    // A rectangle without width cannot turn points into a fraction, so the drag gives no result.
    EXPECT_FALSE(dragResult(start, QPointF(600, 300), QRectF(0, 0, 0, 500), 1.0, 0.1));
}

TEST(GMOverlayGeometry, ResizeDragKeepsTheOppositeCornerAndIgnoresScalesOutOfRange)
{
    const QRectF inRect(0, 0, 1000, 500);
    const QRectF drawn(400, 150, 200, 200);
    struct Case {
        int handle;
        double dx;
        double minimum;
        std::optional<double> scale;
        QPointF position;
    } cases[] = {
        {0, 50, 0.1, 0.5, {0.525, 0.55}},
        {2, 50, 0.1, 0.5, {0.525, 0.45}},
        {1, -50, 0.1, 0.5, {0.475, 0.55}},
        {3, -50, 0.1, 0.5, {0.475, 0.45}},
        {0, 325, 0.1, std::nullopt, {}},  // 1.05
        {0, -155, 0.1, std::nullopt, {}}, // 0.09
        {0, -170, 0.1, std::nullopt, {}}, // 0.06: refused for a picture
        {0, -170, 0.05, 0.06, {0.415, 0.33}}, // and accepted for text
        {0, -185, 0.05, std::nullopt, {}},    // 0.03
    };
    // For handle 0 and 50 points, the width goes from 200 to 250 and the scale from 0.4 to 0.4 x
    // 250 / 200 = 0.5. The opposite corner stays put, so the centre moves half as far: 25 / 1000 =
    // 0.025 and 25 / 500 = 0.05. On the left handles a negative dx enlarges.
    for (const Case& c : cases) {
        const DragStart start{QPointF(600, 350), QPointF(0.5, 0.5), drawn, 0.4, c.handle};
        // The extra 999 points upwards must change nothing, since the horizontal movement alone
        // sets the scale.
        const auto result = dragResult(start, QPointF(600 + c.dx, 350 + 999), inRect, 1.0, c.minimum);
        // A scale out of range gives no result at all instead of being clamped, unlike
        // clampedScale.
        ASSERT_EQ(result.has_value(), c.scale.has_value()) << c.handle << " " << c.dx;
        if (!result)
            continue;
        EXPECT_NEAR(result->scale, *c.scale, 1e-12) << c.handle << " " << c.dx;
        EXPECT_NEAR(result->position.x(), c.position.x(), 1e-12) << c.handle << " " << c.dx;
        EXPECT_NEAR(result->position.y(), c.position.y(), 1e-12) << c.handle << " " << c.dx;
    }
    // The vertical shift follows the aspect: a picture twice as wide as tall moves half as much.
    const DragStart start{QPointF(600, 350), QPointF(0.5, 0.5), drawn, 0.4, 0};
    // With an aspect of 2, 50 points of width add 25 of height, so the centre rises by 12.5 / 500
    // = 0.025.
    EXPECT_NEAR(dragResult(start, QPointF(650, 350), inRect, 2.0, 0.1)->position.y(), 0.525, 1e-12);
    EXPECT_FALSE(dragResult(start, QPointF(650, 350), inRect, 0.0, 0.1));
}

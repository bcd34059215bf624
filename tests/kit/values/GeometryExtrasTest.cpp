/*
 * Checks how an image rectangle is scaled and aligned in a destination rectangle, and how a count
 * of quarter turns maps to a rotation constant. One test compares exact placements, the other
 * checks that a placement follows its destination.
 */
#include "GeometryExtras.h"

#include <gtest/gtest.h>

// All rectangles y-up.
TEST(GeometryExtras, ScaleImageRectToRectPlacesTheImage)
{
    struct Case { unsigned scaling, alignment; QRectF image, dest, expected; };
    const QRectF image(0, 0, 200, 100);
    const QRectF dest(10, 20, 100, 100);
    // Scaling 0 keeps the proportions: 200 by 100 fits as 100 by 50, centred at y = 20 + (100 -
    // 50) / 2 = 45. Scaling 1 fills the destination. Scaling 2 keeps the size, so the image may
    // stick out: alignment 5 gives x = 10 + (100 - 200) / 2 = -40.
    const Case cases[] = {
        {0, 0, image, dest, QRectF(10, 45, 100, 50)},
        {0, 6, image, dest, QRectF(10, 20, 100, 50)},
        {1, 0, image, dest, dest},
        {1, 99, image, dest, dest}, // alignment not consulted
        {2, 8, image, dest, QRectF(-90, 20, 200, 100)},
        {0, 1, image, dest, QRectF(10, 70, 100, 50)},
        {0, 0, QRectF(5, 5, 50, 25), dest, QRectF(10, 45, 100, 50)}, // scales up, origin of the image ignored
        {2, 2, image, dest, QRectF(10, 20, 200, 100)},
        {2, 3, image, dest, QRectF(-90, 20, 200, 100)},
        {2, 4, image, dest, QRectF(10, 20, 200, 100)},
        {2, 5, image, dest, QRectF(-40, 20, 200, 100)},
        {2, 7, image, dest, QRectF(-90, 20, 200, 100)},
        {2, 9, image, dest, QRectF(0, 0, 200, 100)},  // unknown alignment
        {7, 0, image, dest, QRectF(-40, 20, 0, 0)},    // unknown scaling: placed for the image's size
        {0, 0, QRectF(0, 0, 0, 10), dest, QRectF(60, 70, 0, 0)}, // no area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scaling " << c.scaling << " alignment " << c.alignment);
        EXPECT_EQ(ScaleImageRectToRect(c.scaling, c.alignment, c.image, c.dest), c.expected);
    }
}

TEST(GeometryExtras, PlacementMovesWithTheDestination)
{
    // Narrower but taller than the destination, so the three scalings shrink it, stretch it and
    // let it stick out.
    const QRectF image(0, 0, 30, 70);
    for (unsigned scaling : {0u, 1u, 2u})
        for (unsigned alignment = 0; alignment <= 8; ++alignment) {
            const QRectF atOrigin = ScaleImageRectToRect(scaling, alignment, image, QRectF(0, 0, 120, 50));
            const QRectF moved = ScaleImageRectToRect(scaling, alignment, image, QRectF(13, -7, 120, 50));
            EXPECT_EQ(moved, atOrigin.translated(13, -7)) << scaling << " " << alignment;
        }
}

TEST(GeometryExtras, QuarterTurnsBecomeRotationConstants)
{
    // One turn gives 3 and three turns give 1. Counts above 3 do not wrap round: 7 gives 0, not
    // the 1 that three turns give.
    const std::pair<unsigned, int> cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {7, 0}, {~0u, 0}};
    for (const auto& [turns, constant] : cases)
        EXPECT_EQ(GMRotationToVImageRotation(turns), constant) << turns;
}

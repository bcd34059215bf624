/*
 * Checks functions that scale a colour's HSV brightness and functions that build bevel and
 * rounded-rectangle painter paths. Colours are compared by component, within a small tolerance
 * where conversion can cost precision. Paths are judged by the points of their elements and by
 * asking which points they contain.
 */
#include "ColorExtras.h"
#include "PathExtras.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Lists the element positions in order and drops the element types; for a path of straight lines
// these are its corners.
QList<QPointF> corners(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i)));
    return points;
}

} // namespace

TEST(ColorExtras, BrightenAndDarkenChangeOnlyTheBrightness)
{
    const QColor base = QColor::fromHsvF(0.6f, 0.5f, 0.5f, 0.8f);
    const QColor lighter = brightenColorBy(base, 0.2);
    // The amount is a share of the present value, not added to it: 0.5 * 1.2 = 0.6 here, and 0.5 *
    // 0.8 = 0.4 for darkening.
    EXPECT_NEAR(lighter.valueF(), 0.6, 1e-4);
    EXPECT_NEAR(lighter.hsvHueF(), 0.6, 1e-4);
    EXPECT_NEAR(lighter.hsvSaturationF(), 0.5, 1e-4);
    EXPECT_NEAR(lighter.alphaF(), 0.8, 1e-4);
    EXPECT_NEAR(darkenColorBy(base, 0.2).valueF(), 0.4, 1e-4);
    EXPECT_NEAR(brightenColorBy(QColor::fromHsvF(0.1f, 1, 0.9f), 0.5).valueF(), 1.0, 1e-6); // at most 1
    const QColor grey = darkenColorBy(QColor(200, 200, 200), 0.5);
    EXPECT_EQ(grey.red(), grey.blue());
    // 200 * 0.5 = 100, with one step of slack for going to HSV and back.
    EXPECT_NEAR(grey.red(), 100, 1);
    EXPECT_FALSE(brightenColorBy(QColor(), 0.5).isValid());
}

// y-up numbers.
TEST(PathExtras, BevelFacesPointInward)
{
    struct Case { unsigned side; QList<QPointF> points; };
    const QPointF base(10, 20);
    // Sides 0 and 1 run along x from the base point, the others along y. The inner edge lies 5
    // away and is 5 shorter at both ends, so its x goes from 15 to 105 where the outer one goes
    // from 10 to 110. Side 9 gives the same points as side 3.
    const Case cases[] = {
        {0, {{10, 20}, {110, 20}, {105, 15}, {15, 15}}},
        {1, {{10, 20}, {110, 20}, {105, 25}, {15, 25}}},
        {2, {{10, 20}, {10, 120}, {15, 115}, {15, 25}}},
        {3, {{10, 20}, {10, 120}, {5, 115}, {5, 25}}},
        {9, {{10, 20}, {10, 120}, {5, 115}, {5, 25}}},
    };
    for (const Case& c : cases) {
        const QPainterPath path = bezierPathForBevelWithBasePoint(base, 100, 5, c.side);
        QList<QPointF> points = corners(path);
        ASSERT_GE(points.size(), 4) << c.side;
        EXPECT_EQ(points.mid(0, 4), c.points) << c.side;
        EXPECT_EQ(points.last(), base) << c.side; // closed
    }
}

TEST(PathExtras, RoundedRectRoundsOnlyTheChosenCorners)
{
    const QRectF rect(0, 0, 100, 50);
    const QPainterPath square = bezierPathWithRoundedRect(rect, 10, 0);
    EXPECT_EQ(square.boundingRect(), rect);
    EXPECT_TRUE(square.contains(QPointF(0.5, 49.5)));

    const QPainterPath topLeft = bezierPathWithRoundedRect(rect, 10, RoundedCornerTopLeft);
    // The arc is centred on 10,40; the point 1,49 is about 12.7 away from that, beyond the radius
    // of 10.
    EXPECT_FALSE(topLeft.contains(QPointF(1, 49)));  // top-left cut away (top is the larger y)
    EXPECT_TRUE(topLeft.contains(QPointF(1, 1)));    // bottom-left square
    EXPECT_TRUE(topLeft.contains(QPointF(99, 49)));  // top-right square
    EXPECT_TRUE(topLeft.contains(QPointF(10, 40)));  // the arc's centre
    EXPECT_EQ(QPointF(topLeft.elementAt(0)), QPointF(0, 0)); // starts on the left edge

    const QPainterPath all = bezierPathWithRoundedRect(rect, 10, 15);
    for (const QPointF& corner : {QPointF(1, 1), QPointF(99, 1), QPointF(1, 49), QPointF(99, 49)})
        EXPECT_FALSE(all.contains(corner)) << corner.x() << "," << corner.y();
    // With the bottom-left corner rounded too, the start moves up the left edge by the radius,
    // from 0,0 to 0,10.
    EXPECT_EQ(QPointF(all.elementAt(0)), QPointF(0, 10));
    // An arc of radius 10: the point at 45 degrees on it lies on the outline.
    const QPointF onArc(10 - 10 / std::sqrt(2.0), 40 + 10 / std::sqrt(2.0));
    // This steps right and down, towards the arc's centre; the next check steps the opposite way,
    // out of the shape.
    EXPECT_TRUE(all.contains(onArc - QPointF(-0.2, 0.2)));
    EXPECT_FALSE(all.contains(onArc + QPointF(-0.2, 0.2)));
    // Clockwise with y up: the signed area (shoelace) is negative.
    const QPolygonF outline = all.toFillPolygon();
    double area = 0;
    for (int i = 0; i + 1 < outline.size(); ++i)
        area += outline[i].x() * outline[i + 1].y() - outline[i + 1].x() * outline[i].y();
    EXPECT_LT(area, 0);
}

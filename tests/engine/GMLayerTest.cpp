/*
 * Checks the base layer against fixed numbers. It covers a plain layer's neutral answers, the four
 * square handles around a rectangle, the tracking areas built from them, archiving and the drawing
 * of the handles. The handle tests hang together: rectForHandlerForRect defines the squares, and
 * handlerForPoint and the tracking areas must agree with it. Coordinates are y-up, so the image
 * test has to turn them into rows counted from the top.
 */
#include "GMLayer.h"

#include "DrawingContext.h"
#include "StubLayers.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the view: it keeps the areas in the order they arrive, which lets the test check
// both content and sequence.
struct RecordingHost : GMTrackingAreaHost {
    void addTrackingArea(const GMTrackingArea& area) override { areas.push_back(area); }
    std::vector<GMTrackingArea> areas;
};

} // namespace

TEST(GMLayer, PlainLayerGrowsNothingAcceptsNoMouseAndReportsNothing)
{
    auto layer = std::make_shared<GMLayer>();
    const QRectF r(10, 20, 30, 40);
    EXPECT_EQ(layer->resultingRectForRect(r), r);
    EXPECT_FALSE(layer->isHitAtPoint(QPointF(15, 25)));
    EXPECT_FALSE(layer->acceptsMouseEvents());
    EXPECT_FALSE(layer->isSelected());
    EXPECT_TRUE(layer->reportForRealSize(QSizeF(10, 8)).isEmpty());
    layer->setLayerName("Oak");
    layer->setControlNibName("Nib");
    EXPECT_EQ(layer->description(), "Layer Oak of class GMLayer, control nib:  Nib");
}

TEST(GMLayer, HandleSquaresSitJustOutsideTheCorners)
{
    const QRectF r(100, 100, 50, 40);
    // Corner 0 is top right, 1 top left, 2 bottom right and 3 bottom left. Each 10-point square
    // touches the rectangle only at its corner: the right edge is 100 + 50 = 150, while the left
    // squares start at 100 - 10 = 90.
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, 0), QRectF(150, 140, 10, 10));
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, 1), QRectF(90, 140, 10, 10));
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, 2), QRectF(150, 90, 10, 10));
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, 3), QRectF(90, 90, 10, 10));
    // An index outside 0 to 3 gives a null rectangle on either side of the range.
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, 4), QRectF());
    EXPECT_EQ(GMLayer::rectForHandlerForRect(r, -1), QRectF());

    struct Case {
        QPointF point;
        QRectF rect;
        int corner;
    };
    const Case cases[] = {
        {{150, 140}, r, 0},
        {{159.9, 149.9}, r, 0},
        {{160, 150}, r, -1},
        {{95, 95}, r, 3},
        {{149.99, 95}, r, -1},
        {{150, 95}, r, 2},
        // All four squares touch at the origin; only corner 0 holds its minimum corner.
        {{0, 0}, QRectF(0, 0, 0, 0), 0},
    };
    // Squares include their minimum edges and exclude their maximum ones, so 159.9 hits corner 0
    // but 160 hits nothing, and -1 means no handle.
    for (const Case& c : cases)
        EXPECT_EQ(GMLayer::handlerForPoint(c.point, c.rect), c.corner) << c.point.x() << "," << c.point.y();
}

TEST(GMLayer, TrackingAreasCoverTheHandlesInOrderThreeToZero)
{
    auto layer = std::make_shared<GMLayer>();
    RecordingHost host;
    layer->defineAllTrackingAreasForRect(QRectF(100, 100, 50, 40), host);
    ASSERT_EQ(host.areas.size(), 4u);
    const int order[] = {3, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(host.areas[i].handler, order[i]);
        EXPECT_EQ(host.areas[i].rect, GMLayer::rectForHandlerForRect(QRectF(100, 100, 50, 40), order[i]));
        // The area holds its owner weakly, so lock() yields the layer only while some shared_ptr,
        // here the test's own, keeps it alive.
        EXPECT_EQ(host.areas[i].owner.lock(), layer);
        EXPECT_EQ(host.areas[i].view, &host);
    }
}

TEST(GMLayer, ArchivedNameSurvivesARoundTrip)
{
    const auto stubs = registerStubLayerClasses();
    StubFrameLayer layer(0.2);
    layer.setLayerName("Walnut");
    ArchiveEncoder root("Holder");
    root.encodeObject("layer", layer.archived());
    QString error;
    auto decoder = KeyedArchive::rootObject(KeyedArchive::archivedData(root, "template"), "template", &error);
    ASSERT_TRUE(decoder);
    auto child = decoder->decodeObject("layer");
    ASSERT_TRUE(child);
    auto back = GMLayer::archiveClasses().decode(*child);
    ASSERT_TRUE(back) << child->errorMessage().toStdString();
    EXPECT_EQ(back->layerName(), "Walnut");
    // Archiving the decoded layer again compares all the stored values at once, including those
    // with no check of their own here.
    EXPECT_EQ(back->archived().value(), layer.archived().value());
    EXPECT_FALSE(back->isSelected());
}

TEST(GMLayer, HandlesAreDarkSquaresWithAWhiteOutline)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the context before the pixels are read.
        DrawingContext context(image);
        GMLayer::drawAllHandlersForRect(context, QRectF(20, 20, 60, 60));
    }
    // Corner 3 (bottom left, y-up) spans x 10..20, y 10..20: rows 80..89 from the top.
    const QColor inside = image.pixelColor(15, 84);
    // Row r covers y-up 99 - r to 100 - r, so row 84 is y 15 to 16, the middle of the square, and
    // row 88 is y 11 to 12, near its lower edge.
    EXPECT_NEAR(inside.alphaF(), 0.8, 0.01);
    EXPECT_LT(inside.redF(), 0.2);
    const QColor outline = image.pixelColor(15, 88);
    EXPECT_GT(outline.redF(), 0.5); // a one-point line straddling two pixel rows
    EXPECT_EQ(image.pixelColor(50, 50).alpha(), 0);
}

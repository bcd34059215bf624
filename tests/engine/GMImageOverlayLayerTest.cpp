// Geometry in these tests is y-up (origin bottom-left), as in the engine.
#include "GMImageOverlayLayer.h"

#include "DrawingContext.h"
#include "GMTemplate.h"
#include "PointerCursor.h"
#include "QMImage.h"
#include "TestFiles.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The fill is opaque, so any transparency found later in a drawn bitmap comes from the layer's
// opacity. The file format follows from the suffix of the name.
QString writePicture(int width, int height, const QString& name = QStringLiteral("picture.png"))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220));
    const QString path = QDir(TestFiles::newFolder()).filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

std::shared_ptr<GMImageOverlayLayer> overlayWithPicture(int width, int height)
{
    // The layer is held by a shared pointer, which the tracking test relies on when it compares an
    // area's weak owner with the layer.
    auto layer = std::make_shared<GMImageOverlayLayer>();
    layer->setImagePath(writePicture(width, height));
    EXPECT_TRUE(layer->loadImage());
    return layer;
}

} // namespace

TEST(GMImageOverlayLayer, StartsCentredAtFortyPercentOpaqueAndUnnamed)
{
    GMImageOverlayLayer layer;
    EXPECT_EQ(layer.position(), QPointF(0.5, 0.5));
    EXPECT_DOUBLE_EQ(layer.scale(), 0.4);
    EXPECT_DOUBLE_EQ(layer.opacity(), 1.0);
    EXPECT_TRUE(layer.lastDrawingRect().isNull());
    EXPECT_TRUE(layer.layerName().isNull());
    EXPECT_TRUE(layer.controlNibName().isNull());
    EXPECT_TRUE(layer.acceptsMouseEvents());
    EXPECT_EQ(layer.className(), QStringLiteral("GMImageOverlayLayer"));
}

TEST(GMImageOverlayLayer, FitsThePictureIntoTheScaledBoxAtItsPosition)
{
    // At the default scale of 0.4 the box is 400 x 200 in a 1000 x 500 rectangle. The picture is
    // fitted into it, enlarged if need be, and centred on the position. So 400 x 400 becomes 200 x
    // 200 around (500, 250), and 333 x 100 becomes 400 wide and 120.12 high, which is cut to 120.
    // In the last case the left edge is 333.3 - 100 = 233.3, cut to 233.
    struct Case {
        QSize picture;
        QPointF position;
        QRectF expected;
    } cases[] = {
        {{400, 400}, {0.5, 0.5}, {400, 150, 200, 200}},
        {{800, 100}, {0.5, 0.5}, {300, 225, 400, 50}},
        {{400, 400}, {1.0, 1.0}, {900, 400, 200, 200}}, // centred on the top-right corner
        {{333, 100}, {0.5, 0.5}, {300, 190, 400, 120}}, // size rounded down
        {{400, 400}, {0.3333, 0.5}, {233, 150, 200, 200}}, // origin rounded down
    };
    for (const Case& c : cases) {
        auto layer = overlayWithPicture(c.picture.width(), c.picture.height());
        layer->setPosition(c.position);
        EXPECT_EQ(layer->pictureRectForRect(QRectF(0, 0, 1000, 500)), c.expected) << c.picture.width();
    }
    // Without a picture there are no proportions to fit, so the result is a null rectangle.
    EXPECT_TRUE(GMImageOverlayLayer().pictureRectForRect(QRectF(0, 0, 1000, 500)).isNull());
}

TEST(GMImageOverlayLayer, SettersClampAndValidationClampsBoundValues)
{
    GMImageOverlayLayer layer;
    layer.setPosition(QPointF(1.4, -0.2));
    EXPECT_EQ(layer.position(), QPointF(1, 0));
    // The setter allows scales from 0.05 to 1. Dragging a handle has a narrower range, starting at
    // 0.1.
    layer.setScale(0.01);
    EXPECT_DOUBLE_EQ(layer.scale(), 0.05);
    layer.setScale(7);
    EXPECT_DOUBLE_EQ(layer.scale(), 1.0);

    // Validation rewrites the value in place and returns true even when it had to change it. A key
    // without a range and a text that is not a number are both left as they were.
    QVariant scale(0.01), opacity(1.5), other(42.0), text(QStringLiteral("x"));
    EXPECT_TRUE(layer.validateValue(scale, QStringLiteral("scale")));
    EXPECT_TRUE(layer.validateValue(opacity, QStringLiteral("opacity")));
    EXPECT_TRUE(layer.validateValue(other, QStringLiteral("position")));
    EXPECT_TRUE(layer.validateValue(text, QStringLiteral("scale")));
    EXPECT_DOUBLE_EQ(scale.toDouble(), 0.05);
    EXPECT_DOUBLE_EQ(opacity.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(other.toDouble(), 42.0);
    EXPECT_EQ(text.toString(), QStringLiteral("x"));
}

TEST(GMImageOverlayLayer, LoadedPictureBecomesTheIconAndTakesTheOpacity)
{
    auto layer = std::make_shared<GMImageOverlayLayer>();
    // An opacity set before there is a picture must be kept and handed over when loading succeeds;
    // one set later goes straight on to the loaded picture.
    layer->setOpacity(0.3);
    EXPECT_FALSE(layer->loadImage()); // no path yet
    layer->setImagePath(writePicture(40, 20));
    ASSERT_TRUE(layer->loadImage());
    ASSERT_TRUE(layer->image());
    EXPECT_EQ(layer->icon(), layer->image());
    EXPECT_EQ(layer->image()->originalSize(), QSizeF(40, 20));
    EXPECT_DOUBLE_EQ(layer->image()->opacity(), 0.3);
    layer->setOpacity(0.6);
    EXPECT_DOUBLE_EQ(layer->image()->opacity(), 0.6);
}

TEST(GMImageOverlayLayer, AFailedLoadLeavesNeitherPictureNorIcon)
{
    // Starting from a loaded picture matters: the failed load has to clear the old picture and
    // icon, not merely leave empty fields empty. The first pass finds a file that cannot be
    // decoded, the second no file at all.
    auto layer = overlayWithPicture(40, 20);
    ASSERT_TRUE(layer->icon());
    const QString folder = TestFiles::newFolder();
    const QString broken = QDir(folder).filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    for (const QString& path : {broken, QDir(folder).filePath(QStringLiteral("missing.png"))}) {
        layer->setImagePath(path);
        EXPECT_FALSE(layer->loadImage());
        EXPECT_FALSE(layer->image());
        EXPECT_FALSE(layer->icon());
        EXPECT_FALSE(layer->isHitAtPoint(QPointF(0, 0)));
    }
}

namespace {

// An overlay placed by a first drawing into (0, 0, 1000, 500): a 200 x 200
// picture at (400, 150).
std::shared_ptr<GMImageOverlayLayer> placedOverlay()
{
    auto layer = overlayWithPicture(400, 400);
    // Preparing to draw is what records the place on screen. Hits, drags and tracking areas all
    // work from that record, so it has to come before any of them.
    EXPECT_EQ(layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500)), QRectF(400, 150, 200, 200));
    return layer;
}

// Takes the place of a real view and keeps the areas in the order they are added, which the
// tracking test depends on.
struct RecordingView : GMTrackingAreaHost {
    void addTrackingArea(const GMTrackingArea& area) override { areas.append(area); }
    QList<GMTrackingArea> areas;
};

} // namespace

TEST(GMImageOverlayLayer, NothingHitsOrDragsAnOverlayBeforeItIsDrawn)
{
    auto layer = overlayWithPicture(400, 400);
    EXPECT_FALSE(layer->isHitAtPoint(QPointF(0, 0)));
    // Handles sit just outside the corners, so one built from an unset rectangle at the origin
    // would cover this point. An overlay not yet drawn must not offer handles either.
    EXPECT_FALSE(layer->isHitAtPoint(QPointF(-5, -5)));
    layer->mouseDownAtPoint(QPointF(0, 0), {});
    EXPECT_FALSE(layer->isDragging());
    RecordingView view;
    layer->defineTrackingAreasInView(view);
    EXPECT_TRUE(view.areas.isEmpty());
}

TEST(GMImageOverlayLayer, HitsThePictureAndItsHandlesWhetherSelectedOrNot)
{
    auto layer = placedOverlay();
    EXPECT_TRUE(layer->isHitAtPoint(QPointF(400, 150)));
    EXPECT_TRUE(layer->isHitAtPoint(QPointF(599, 349)));
    EXPECT_FALSE(layer->isHitAtPoint(QPointF(610, 360)));  // beyond the top-right handle
    // The handle's middle lies 5 points out from the corner at (600, 350), so this point is
    // outside the picture but still a hit.
    EXPECT_TRUE(layer->isHitAtPoint(QPointF(605, 355)));   // on it
    EXPECT_TRUE(layer->isHitAtPoint(QPointF(391, 141)));   // on the bottom-left handle
    EXPECT_FALSE(layer->isHitAtPoint(QPointF(300, 250)));
}

TEST(GMImageOverlayLayer, MoveDragFollowsTheMouseAndEndsWithAnOpenHand)
{
    auto layer = placedOverlay();
    // The press lands on the picture's centre, away from the handles, and so starts a move. The
    // drag by (+100, +50) in a 1000 x 500 rectangle adds 0.1 to both coordinates of the position.
    layer->mouseDownAtPoint(QPointF(500, 250), {});
    ASSERT_TRUE(layer->isDragging());
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::ClosedHand);
    EXPECT_FALSE(PointerCursor::cursorRectsEnabled());
    layer->mouseDraggedAtPoint(QPointF(600, 300), {});
    EXPECT_NEAR(layer->position().x(), 0.6, 1e-12);
    EXPECT_NEAR(layer->position().y(), 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(layer->scale(), 0.4);
    // The release point differs from the last drag point on purpose: letting go ends the drag
    // without moving the overlay, so the position stays at 0.6.
    layer->mouseUpAtPoint(QPointF(450, 200), {});
    EXPECT_FALSE(layer->isDragging());
    EXPECT_TRUE(PointerCursor::cursorRectsEnabled());
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::OpenHand);
    layer->mouseDraggedAtPoint(QPointF(900, 450), {}); // no longer dragging
    EXPECT_NEAR(layer->position().x(), 0.6, 1e-12);
    // The pointer is state shared by the whole process, so it is put back to the arrow for the
    // tests that follow.
    PointerCursor::show(PointerCursor::Shape::Arrow);
}

TEST(GMImageOverlayLayer, HandleDragResizesWithinTenToHundredPercent)
{
    auto layer = placedOverlay();
    layer->mouseDownAtPoint(QPointF(605, 355), {}); // handle 0, top right
    ASSERT_TRUE(layer->isDragging());
    // Only dx counts: the width grows from 200 to 250, so the scale becomes 0.4 * 250 / 200 = 0.5.
    // The opposite corner stays at (400, 150), which moves the centre by 25 points each way, or 25
    // / 1000 across and 25 / 500 up.
    layer->mouseDraggedAtPoint(QPointF(655, 300), {}); // dx = +50, dy ignored
    EXPECT_NEAR(layer->scale(), 0.5, 1e-12);
    EXPECT_NEAR(layer->position().x(), 0.525, 1e-12);
    EXPECT_NEAR(layer->position().y(), 0.55, 1e-12);
    // Each dx is measured from the press, not from the last step: 325 gives 0.4 * 525 / 200 =
    // 1.05. A scale out of range is ignored and not clamped, so the 0.5 reached before stays.
    for (double dx : {325.0, -155.0, -170.0}) { // scales 1.05, 0.09 and 0.06 are refused
        layer->mouseDraggedAtPoint(QPointF(605 + dx, 355), {});
        EXPECT_NEAR(layer->scale(), 0.5, 1e-12) << dx;
    }
    layer->mouseUpAtPoint(QPointF(0, 0), {});
    PointerCursor::show(PointerCursor::Shape::Arrow);
}

TEST(GMImageOverlayLayer, TracksItsHandlesAndItselfAndShowsHands)
{
    auto layer = placedOverlay();
    RecordingView view;
    layer->defineTrackingAreasInView(view);
    // Four handles come first, numbered from 3 down to 0, and the picture comes last with -1 in
    // place of a handle number.
    ASSERT_EQ(view.areas.size(), 5);
    EXPECT_EQ(view.areas[0].handler, 3);
    EXPECT_EQ(view.areas[3].handler, 0);
    EXPECT_EQ(view.areas[4].rect, QRectF(400, 150, 200, 200));
    EXPECT_EQ(view.areas[4].handler, -1);
    EXPECT_EQ(view.areas[4].owner.lock(), layer);

    layer->mouseEnteredTrackingArea(view.areas[4]);
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::OpenHand);
    layer->mouseExitedTrackingArea(view.areas[4]);
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::Arrow);
    layer->mouseMovedInTrackingArea(view.areas[3], QPointF(605, 355)); // a handle outside: unchanged
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::Arrow);
    layer->mouseMovedInTrackingArea(view.areas[4], QPointF(500, 250));
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::OpenHand);
    PointerCursor::show(PointerCursor::Shape::Arrow);
}

TEST(GMImageOverlayLayer, PlacementAndSelectionAskForAFastRedrawOnly)
{
    auto design = GMTemplate::create();
    auto layer = overlayWithPicture(40, 40);
    design->addTopmostLayer(layer);
    // The spy starts after the layer has been added, so the count covers only the setters below,
    // with one signal for each.
    QSignalSpy layerChanged(design.get(), &GMTemplate::layerChanged);
    layer->setPosition(QPointF(0.2, 0.3));
    layer->setScale(0.7);
    layer->setOpacity(0.5);
    layer->setIsSelected(true);
    EXPECT_EQ(layerChanged.count(), 4);
    EXPECT_TRUE(design->onlyHQIsTemplate());
    EXPECT_FALSE(design->onlyHQLayer());
    // Setting the value already held must stay silent, or it would cause a needless redraw.
    layer->setPosition(QPointF(0.2, 0.3)); // unchanged: nothing
    layer->setScale(0.7);
    EXPECT_EQ(layerChanged.count(), 4);
}

TEST(GMImageOverlayLayer, ArchivesItsPlacementAndPathAndReloadsThePicture)
{
    auto layer = overlayWithPicture(40, 20);
    layer->setPosition(QPointF(0.25, 0.75));
    layer->setScale(0.3);
    layer->setOpacity(0.6);
    // The same fields are archived under two class names. Both must decode to this class, and the
    // decoded layer reports the overlay name whichever one the archive used.
    for (const QString& className : {QStringLiteral("GMImageOverlayLayer"), QStringLiteral("GMImageWatermarkLayer")}) {
        ArchiveEncoder coder(className);
        layer->encodeWithCoder(coder);
        const QByteArray data = KeyedArchive::archivedData(coder, QStringLiteral("root"));
        QString error;
        auto decoder = KeyedArchive::rootObject(data, QStringLiteral("root"), &error);
        ASSERT_TRUE(decoder) << error.toStdString();
        auto decoded = std::dynamic_pointer_cast<GMImageOverlayLayer>(GMLayer::archiveClasses().decode(*decoder));
        ASSERT_TRUE(decoded) << decoder->errorMessage().toStdString();
        EXPECT_EQ(decoded->className(), QStringLiteral("GMImageOverlayLayer"));
        EXPECT_EQ(decoded->position(), QPointF(0.25, 0.75));
        // Scale and opacity pass through the archive as floats, hence the comparison with the
        // widened 0.3f. The position's quarters are exact in either type.
        EXPECT_EQ(decoded->scale(), double(0.3f));
        EXPECT_EQ(decoded->opacity(), double(0.6f));
        EXPECT_EQ(decoded->imagePath(), layer->imagePath());
        // No loadImage call is made here: decoding reads the picture again from the archived path,
        // so the file must still be there.
        ASSERT_TRUE(decoded->image());
        EXPECT_EQ(decoded->image()->opacity(), double(0.6f));
        EXPECT_EQ(decoded->icon(), decoded->image());
    }
}

TEST(GMImageOverlayLayer, DrawsFadedAndClippedToTheRectangleItIsGiven)
{
    // A 300 x 200 bitmap; the layer gets its bottom-left 200 x 100 (y-up).
    QImage bitmap(300, 200, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    auto layer = overlayWithPicture(40, 40);
    layer->setPosition(QPointF(1, 1)); // centred on the rectangle's top-right corner
    layer->setOpacity(0.5);
    {
        // The inner block ends the drawing context before the bitmap's pixels are read.
        DrawingContext context(bitmap);
        layer->drawLayerForRect(context, QRectF(0, 0, 200, 100), true, true);
    }
    // The box is 0.4 of 200 x 100, so 80 x 40, and the square picture becomes 40 x 40 around (200,
    // 100). The recorded place is the whole picture, including the three quarters that the clip
    // hides.
    EXPECT_EQ(layer->lastDrawingRect(), QRectF(180, 80, 40, 40));
    // Bitmap rows count from the top, so a y measured from the bottom of the 200 rows has to be
    // turned into 199 - y.
    auto alphaAtYUp = [&](int x, int y) { return qAlpha(bitmap.pixel(x, 199 - y)); };
    EXPECT_NEAR(alphaAtYUp(190, 90), 128, 2); // the lower-left quarter shows, faded
    EXPECT_EQ(alphaAtYUp(190, 110), 0);       // above the rectangle: clipped
    EXPECT_EQ(alphaAtYUp(210, 90), 0);        // right of it: clipped
    EXPECT_EQ(alphaAtYUp(170, 90), 0);        // left of the picture

    // Without a picture nothing is drawn and the last place is kept.
    GMImageOverlayLayer empty;
    QImage untouched(50, 50, QImage::Format_ARGB32_Premultiplied);
    untouched.fill(Qt::transparent);
    {
        DrawingContext context(untouched);
        empty.drawLayerForRect(context, QRectF(0, 0, 50, 50), true, true);
    }
    EXPECT_TRUE(empty.lastDrawingRect().isNull());
    EXPECT_TRUE(empty.lastInRect().isNull());
}

TEST(GMImageOverlayLayer, RenderCopyDrawsItsOwnPictureCopy)
{
    auto layer = overlayWithPicture(40, 40);
    layer->setOpacity(0.4);
    layer->setPosition(QPointF(0.3, 0.6));
    auto copy = std::dynamic_pointer_cast<GMImageOverlayLayer>(layer->copyForRender());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->image());
    // A picture of its own lets the copy be drawn without touching the live layer's image. Opacity
    // and position must come along, but the copy belongs to no template.
    EXPECT_NE(copy->image(), layer->image());
    EXPECT_DOUBLE_EQ(copy->image()->opacity(), 0.4);
    EXPECT_EQ(copy->position(), QPointF(0.3, 0.6));
    EXPECT_FALSE(copy->inTemplate());
    QImage bitmap(100, 100, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        DrawingContext context(bitmap);
        copy->drawLayerForRect(context, QRectF(0, 0, 100, 100), true, true);
    }
    EXPECT_EQ(layer->image()->renderCount(), 0); // the live picture was never rendered
    EXPECT_FALSE(copy->lastDrawingRect().isEmpty());
    // Drawing the copy records a place in the copy only, so hits and drags on the live layer are
    // not affected.
    EXPECT_TRUE(layer->lastDrawingRect().isEmpty());
}

TEST(GMImageOverlayLayer, SelectedOverlayDrawsItsHandlesOutsideTheClip)
{
    QImage bitmap(300, 200, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    auto layer = overlayWithPicture(40, 40);
    layer->setPosition(QPointF(1, 1)); // picture (180, 80, 40, 40), handle 0 at (220, 120)
    layer->setIsSelected(true);
    {
        DrawingContext context(bitmap);
        layer->drawLayerForRect(context, QRectF(0, 0, 200, 100), false, false);
    }
    auto pixelAtYUp = [&](int x, int y) { return bitmap.pixel(x, 199 - y); };
    // Handles are drawn at 80 percent, 0.8 * 255 = 204. This point lies outside the 200 x 100
    // rectangle, so it can only be painted if the handles are drawn free of the clip that cuts the
    // picture.
    EXPECT_NEAR(qAlpha(pixelAtYUp(225, 125)), 204, 3); // handle 0, beyond the rectangle
    EXPECT_NEAR(qAlpha(pixelAtYUp(175, 75)), 204, 3);  // handle 3
    layer->setIsSelected(false);
    // The bitmap must be emptied first, or the handles of the first drawing would still be there.
    // The point then stays clear, which shows that the colour found before came from the
    // selection.
    bitmap.fill(Qt::transparent);
    {
        DrawingContext context(bitmap);
        layer->drawLayerForRect(context, QRectF(0, 0, 200, 100), false, false);
    }
    EXPECT_EQ(qAlpha(pixelAtYUp(225, 125)), 0);
}

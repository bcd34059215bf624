/*
 * Draws whole designs into small images and checks where layers land, at what quality and in what
 * state the design is left. Stub frames record each draw call, so the tests read rectangle,
 * quality, cache use and selection from them, while pixels are checked where the photo or the
 * background matters. Drawing also leaves state behind: the photo's last rectangle, used later by
 * mouse drags, and the pending full-quality layer, which the next draw uses up. The last test
 * draws a snapshot on a worker thread while the live design is being edited.
 */
#include "GMTemplate.h"

#include "DrawingContext.h"
#include "GMImageLayer.h"
#include "QMImage.h"
#include "Rounding.h"
#include "StubLayers.h"
#include "TestFiles.h"

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace {

// The image starts out transparent, so an alpha of 0 later means that nothing was drawn there.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The pixel at y-up coordinates.
QColor pixelAt(const QImage& image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }

// Compares with a tolerance, as fitting divides by sums of frame widths and seldom gives whole
// numbers.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

} // namespace

TEST(GMTemplateDrawing, DrawsThePhotoFittedAndCentred)
{
    auto design = GMTemplate::create();
    auto photo = makePhotoLayer(300, 200, Qt::red);
    design->insertLayer(photo, 0);
    QImage image = canvas(60, 60);
    {
        DrawingContext context(image);
        design->drawToRect(context, QRectF(0, 0, 60, 60), true, false);
    }
    // 300 x 200 scaled by 0.2 is 60 x 40, which leaves bands of 10 points below and above. The
    // points at y 5 and 55 lie in those bands.
    EXPECT_EQ(photo->lastDrawRect(), QRectF(0, 10, 60, 40));
    EXPECT_EQ(pixelAt(image, 30, 30), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 30, 5).alpha(), 0);
    EXPECT_EQ(pixelAt(image, 30, 55).alpha(), 0);
    EXPECT_FALSE(design->isDrawing());
}

TEST(GMTemplateDrawing, AnAsymmetricFrameShiftsThePhotoSoTheFramedResultIsCentred)
{
    auto design = GMTemplate::create();
    auto photo = makePhotoLayer(300, 200);
    design->insertLayer(photo, 0);
    auto frame = std::make_shared<StubFrameLayer>(0.2, 0.0, 0.0, 0.0); // left edge only
    design->addTopmostFrameLayer(frame);
    QImage image = canvas(200, 200);
    DrawingContext context(image);
    design->drawToRect(context, QRectF(0, 0, 200, 200), true, false);

    ASSERT_EQ(frame->draws.size(), 1u);
    const QRectF photoArea = frame->draws[0].rect;
    const QRectF framed = frame->resultingRectForRect(photoArea);
    // The framed result fills the width of 200 and is centred on y 100, though the photo inside it
    // is not centred.
    expectRect(framed, QRectF(0, 100 - framed.height() / 2, 200, framed.height()));
    // With a photo height h, photo and left edge take 1.5h + 0.2h = 1.7h = 200, so h is about
    // 117.6 and the edge 0.2h about 23.5 points.
    EXPECT_NEAR(photoArea.x(), 200 * 0.2 / 1.7, 1e-9); // the frame's width: 0.2 of the photo height
    EXPECT_NEAR(photoArea.width() / photoArea.height(), 1.5, 1e-9);
    // The canvas's design rectangle has the same size, without the centring move.
    const QRectF fitting = design->finalFramedRectFittingStartRect(QRectF(0, 0, 200, 200));
    EXPECT_NEAR(fitting.width(), framed.width(), 1e-9);
    EXPECT_NEAR(fitting.height(), framed.height(), 1e-9);
}

TEST(GMTemplateDrawing, AChangedLayerDrawsAloneAtFullQualityThenEverythingAfterADelay)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(30, 20), 0);
    auto inner = std::make_shared<StubFrameLayer>(0.1);
    auto outer = std::make_shared<StubFrameLayer>(0.1);
    design->addTopmostFrameLayer(inner);
    design->addTopmostFrameLayer(outer);
    QSignalSpy changed(design.get(), &GMTemplate::layerChanged);
    QImage image = canvas(50, 50);
    DrawingContext context(image);

    // An ordinary change makes this layer the only one drawn at full quality next time.
    inner->setFrameWidth(0.15);
    design->drawToRect(context, QRectF(0, 0, 50, 50), true, false);
    EXPECT_TRUE(inner->draws.back().highQuality);
    EXPECT_FALSE(outer->draws.back().highQuality);
    // The draw has used up the mark, so a further draw would not favour this layer again.
    EXPECT_EQ(design->onlyHQLayer(), nullptr);

    outer->setDropShadow(); // a fast-redraw change: everything from the caches
    design->drawToRect(context, QRectF(0, 0, 50, 50), true, false);
    EXPECT_FALSE(inner->draws.back().highQuality);
    EXPECT_FALSE(outer->draws.back().highQuality);
    // One signal for each of the two edits; drawing itself has posted none so far.
    EXPECT_EQ(changed.count(), 2);

    // Two draws within 0.06 s arm one full-quality redraw: waited for, however
    // late it comes on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 3; }, 10000));
    EXPECT_EQ(changed.count(), 3);
    design->drawToRect(context, QRectF(0, 0, 50, 50), true, false);
    // Once the delayed signal has come, a draw treats all layers at full quality again.
    EXPECT_TRUE(inner->draws.back().highQuality);
    EXPECT_TRUE(outer->draws.back().highQuality);
    // Twice the 0.06 s delay: a timer that armed itself again after the full redraw would show up
    // as a fourth signal.
    QTest::qWait(120);
    EXPECT_EQ(changed.count(), 3);

    // Export mode draws every layer at the quality asked for, pending signal or not.
    inner->setFrameWidth(0.1);
    design->setExportMode(true);
    design->drawToRect(context, QRectF(0, 0, 50, 50), true, true);
    EXPECT_TRUE(outer->draws.back().highQuality);
    EXPECT_TRUE(outer->draws.back().skipCache);
}

TEST(GMTemplateDrawing, CancellingAfterThePhotoStopsTheWalkAndRestoresTheSelection)
{
    auto design = GMTemplate::create();
    auto photo = makePhotoLayer(30, 20);
    design->insertLayer(photo, 0);
    auto frame = std::make_shared<StubFrameLayer>(0.1);
    design->addTopmostFrameLayer(frame);
    auto selected = std::make_shared<StubFrameLayer>(0.1);
    design->addTopmostFrameLayer(selected);
    selected->setIsSelected(true);
    design->setExportMode(true);

    QImage image = canvas(50, 50);
    DrawingContext context(image);
    QList<QPair<int, int>> progress;
    // The callback is told how many layers are done out of the total, and returning true stops the
    // drawing.
    design->drawToRect(context, QRectF(0, 0, 50, 50), true, true, [&](int done, int total) {
        progress.append({done, total});
        return true;
    });
    // The photo is the bottom layer and is drawn first, so the walk ends at 1 of 3, before either
    // frame.
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{1, 3}}));
    EXPECT_TRUE(frame->draws.empty());
    // Export mode clears the selection while drawing; leaving early must put it back too, or a
    // cancelled export would lose the user's selection.
    EXPECT_TRUE(selected->isSelected());
    EXPECT_FALSE(design->isDrawing());

    design->drawToRect(context, QRectF(0, 0, 50, 50), true, true);
    ASSERT_EQ(selected->draws.size(), 1u);
    EXPECT_FALSE(selected->draws[0].selected); // export mode hides the selection
    EXPECT_TRUE(selected->isSelected());
}

TEST(GMTemplateDrawing, IconsFillThePhotoAreaWhiteOnlyBehindMaskFrames)
{
    for (bool mask : {true, false}) {
        auto design = GMTemplate::create();
        design->insertLayer(makePhotoLayer(30, 20, Qt::red), 0);
        auto frame = std::make_shared<StubFrameLayer>(0.1, mask);
        design->addTopmostFrameLayer(frame);
        QImage image = canvas(92, 92);
        {
            DrawingContext context(image);
            design->drawIconToRect(context, QRectF(0, 0, 92, 92));
        }
        ASSERT_EQ(frame->draws.size(), 1u);
        EXPECT_FALSE(frame->draws[0].highQuality);
        const QRectF area = frame->draws[0].rect;
        EXPECT_EQ(area, IntegralRect(area)); // icons start from whole pixels
        // The photo is red, yet neither case expects red: an icon leaves the photo out. Its area
        // is filled with white behind a mask frame and stays transparent behind others.
        const QColor centre = pixelAt(image, 46, 46);
        if (mask)
            EXPECT_EQ(centre, QColor(Qt::white));
        else
            EXPECT_EQ(centre.alpha(), 0);
        EXPECT_FALSE(design->isDrawing());
    }
}

TEST(GMTemplateDrawing, DraggingPansTheCropWindowWithThePointer)
{
    auto design = GMTemplate::create();
    auto photo = makePhotoLayer(3000, 2000);
    design->insertLayer(photo, 0);
    photo->setCropLeft(0.1);
    photo->setCropRight(0.4); // croppedRect 1500 wide
    QImage image = canvas(600, 800);
    DrawingContext context(image);
    // The drag needs this draw first, since it turns points into image pixels by the photo's last
    // rectangle. The crop leaves 1500 x 2000, the same shape as the canvas, so the photo fills it.
    design->drawToRect(context, QRectF(0, 0, 600, 800), false, false);
    ASSERT_EQ(photo->lastDrawRect().width(), 600);

    EXPECT_TRUE(photo->acceptsMouseEvents());
    photo->mouseDownAtPoint(QPointF(100, 100), {});
    photo->mouseDraggedAtPoint(QPointF(200, 100), {});
    // One point is 1500 / 600 = 2.5 image pixels, so 100 points are 250 of 3000, about 0.083. The
    // left crop shrinks and the right one grows by that amount, so the window moves but keeps its
    // width.
    EXPECT_NEAR(photo->cropLeft(), 0.1 - 100 * 2.5 / 3000, 1e-12);
    EXPECT_NEAR(photo->cropRight(), 0.4 + 100 * 2.5 / 3000, 1e-12);
    // The start moves along with each drag event, so the next one measures only the movement since
    // then.
    EXPECT_EQ(photo->dragStartPosition(), QPointF(200, 100));
    // No crop at the top or bottom: dragging up moves nothing.
    photo->mouseDraggedAtPoint(QPointF(200, 300), {});
    EXPECT_EQ(photo->cropTop(), 0.0);
    EXPECT_EQ(photo->cropBottom(), 0.0);
    photo->mouseUpAtPoint(QPointF(200, 300), {});
    // After the mouse is released a drag has no start, and the crop stays as it was.
    photo->mouseDraggedAtPoint(QPointF(500, 300), {});
    EXPECT_NEAR(photo->cropLeft(), 0.1 - 100 * 2.5 / 3000, 1e-12);
    // The hit area includes its left and bottom edges but not x = 600, its right edge.
    EXPECT_TRUE(photo->isHitAtPoint(QPointF(0, 0)));
    EXPECT_FALSE(photo->isHitAtPoint(QPointF(600, 0)));
}

TEST(GMTemplateDrawing, ASnapshotRendersTheDesignAsItWasWhileTheLiveDesignChanges)
{
    auto live = GMTemplate::create();
    auto photo = makePhotoLayer(400, 300, Qt::red);
    live->insertLayer(photo, 0);
    auto overlay = std::make_shared<StubImageOverlay>();
    live->addTopmostLayer(overlay);
    overlay->setIsSelected(true);

    auto snapshot = live->renderSnapshot();
    // The worker captures its own reference and draws into its own image, so it shares neither
    // canvas nor context with the loop below.
    auto render = QtConcurrent::run([snapshot]() {
        QImage image = canvas(400, 300);
        DrawingContext context(image);
        snapshot->drawSnapshotToRect(context, QRectF(0, 0, 400, 300), GMRenderOptions{});
        return image;
    });
    // The live design keeps changing on the main thread meanwhile.
    int edits = 0;
    // The loop runs until the render is done, so edits and rendering overlap, and at least three
    // times even if the render ends at once.
    do {
        photo->setCropLeft(edits % 2 ? 0.5 : 0.0);
        live->setShadowAngle(edits);
        QImage screen = canvas(100, 100);
        DrawingContext context(screen);
        // The live photo is measured on a canvas of 100 x 100 here, so its last rectangle cannot
        // be confused with the snapshot's width of 400.
        live->drawToRect(context, QRectF(0, 0, 100, 100), true, false);
        ++edits;
    } while (!render.isFinished() || edits < 3);
    const QImage image = render.result();

    // If a crop of 0.5 had reached the render, the photo would be 200 wide and centred from x 100
    // to 300, leaving both x 20 and x 380 transparent.
    EXPECT_EQ(pixelAt(image, 20, 150), QColor(Qt::red)); // uncropped: the photo fills the width
    EXPECT_EQ(pixelAt(image, 380, 150), QColor(Qt::red));
    // The snapshot was drawn with its own copy of the overlay, so the live selection is untouched.
    EXPECT_TRUE(overlay->isSelected());
    // The render measured its own copy of the photo layer.
    EXPECT_EQ(std::dynamic_pointer_cast<GMImageLayer>(snapshot->layers().last())->lastDrawRect().width(), 400);
    snapshot.reset();
}

// The design canvas. Widget points are y down; design points (what the layers
// see) are y up from the canvas's bottom-left corner. Each test says which.
#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMFrameComposites.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMMoldingFrameLayer.h"
#include "GMPauseView.h"
#include "GoldenImage.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "GMTrackingAreas.h"
#include "GMViewState.h"
#include "ScriptedAlertPresenter.h"
#include "TestEventLoop.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QGridLayout>
#include <QPointingDevice>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

struct Canvas {
    explicit Canvas(QSize size = {1000, 700})
    {
        Animations::setInstant(true);
        controller.setViewState(&state);
        controller.setDocTemplate(design);
        view = controller.designView();
        palette = controller.ownLayersPaletteController();
        design->importImage(writeTestPhoto(300, 200));
        view->resize(size);
        view->setFocus(); // as in the window: the palette does not take the first focus
        view->show();
        runEventLoop(GMDesignView::kLiveResizeEndMilliseconds + 100); // the first live resize ends
    }
    GMLayerPtr addFrame(const QString& type, bool mask = false)
    {
        GMLayerPtr frame = makeFrameLayer(type, QStringLiteral("F"), mask);
        design->addTopmostFrameLayer(frame);
        return frame;
    }
    // The first design point (y up) on the line from the canvas's centre to
    // the right where the design's topmost hit is the layer; none when none.
    std::optional<QPointF> pointOver(const GMLayerPtr& layer)
    {
        view->repaint();
        const QPointF centre = view->lastDesignDrawRect().center();
        for (double x = centre.x(); x < view->width(); x += 1) {
            if (design->layerAtHitPoint({x, centre.y()}) == layer)
                return QPointF(x, centre.y());
        }
        return std::nullopt;
    }

    GMViewState state;
    GMDesignViewController controller{nullptr, scriptedAlerts()};
    GMTemplatePtr design = GMTemplate::create();
    GMDesignView* view = nullptr;
    GMLayersPaletteController* palette = nullptr;
};

// Records the hover events of its areas.
class HoverLayer : public GMLayer {
public:
    QStringList events;
    void mouseEnteredTrackingArea(const GMTrackingArea& area) override { events << QStringLiteral("in %1").arg(area.handler); }
    void mouseExitedTrackingArea(const GMTrackingArea& area) override { events << QStringLiteral("out %1").arg(area.handler); }
    void mouseMovedInTrackingArea(const GMTrackingArea& area, const QPointF&) override
    {
        events << QStringLiteral("move %1").arg(area.handler);
    }
};

} // namespace

TEST(GMViewState, ZoomIsClampedAndEverySetNotifies)
{
    GMViewState state;
    EXPECT_DOUBLE_EQ(state.zoom(), 0.9);
    EXPECT_EQ(state.backgroundColor(), QColor(214, 214, 214));
    QSignalSpy changed(&state, &GMViewState::viewStateChanged);
    const std::pair<double, double> cases[] = {{0.2, 0.3}, {1.5, 1.0}, {0.9, 0.9}, {0.3, 0.3}, {1.0, 1.0}};
    for (const auto& [set, stored] : cases) {
        state.setZoom(set);
        EXPECT_DOUBLE_EQ(state.zoom(), stored) << set;
    }
    state.setZoom(state.zoom()); // the same value still notifies
    state.setBackgroundColor(Qt::black);
    EXPECT_EQ(changed.count(), 7);
}

TEST(GMDesignView, DesignRectangleInsetsTheAreaByTheZoomAndRoundsHalvesAwayFromZero)
{
    struct Case {
        QRectF area;
        double zoom;
        QRectF rect;
    };
    // Areas and results y up: a 1000 x 700 canvas with a 100-high palette.
    const Case cases[] = {
        {{0, 100, 1000, 600}, 1.0, {0, 100, 1000, 600}},
        {{0, 100, 1000, 600}, 0.3, {350, 310, 300, 180}},
        {{0, 110, 1001, 589}, 0.9, {50, 139, 901, 530}},
        {{0, 0, 101, 101}, 0.5, {25, 25, 51, 51}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GMDesignView::designRectForArea(c.area, c.zoom), c.rect) << c.zoom;
}

TEST(GMDesignView, PaletteLiesAlongTheBottomAndTheDesignAreaAboveIt)
{
    Canvas c;
    c.view->repaint();
    const int paletteHeight = GMLayersPaletteView::kPreferredHeight;
    EXPECT_EQ(c.controller.layersPaletteView()->geometry(), QRect(0, 700 - paletteHeight, 1000, paletteHeight));
    EXPECT_EQ(c.view->lastDesignDrawRect(), QRectF(0, paletteHeight, 1000, 700 - paletteHeight)); // y up
    EXPECT_EQ(c.view->lastDesignDrawRectInWidget(), QRect(0, 0, 1000, 700 - paletteHeight));
    EXPECT_EQ(c.view->toDesign({10, 20}), QPointF(10, 680));
    // The photo (3:2) fitted into the zoomed rectangle, centred.
    const QRectF drawn = c.controller.lastDrawRect();
    const QRectF zoomed = GMDesignView::designRectForArea(c.view->lastDesignDrawRect(), 0.9);
    EXPECT_NEAR(drawn.center().x(), zoomed.center().x(), 0.5);
    EXPECT_NEAR(drawn.center().y(), zoomed.center().y(), 0.5);
    EXPECT_NEAR(drawn.width() / drawn.height(), 1.5, 0.01);
}

// The largest the canvas grows to on its screen (asked when a photo opens, so
// its screen rendition covers it) is its size once its window fills the
// screen's available area, in device pixels; before the window shows, the
// screen's whole size.
TEST(GMDesignView, TellsItsSizeWhenItsWindowFillsTheScreen)
{
    Canvas c;
    QWidget window;
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* pane = new QWidget;
    pane->setFixedWidth(270);
    auto* bar = new QWidget;
    bar->setFixedHeight(40);
    grid->addWidget(c.view, 0, 0);
    grid->addWidget(pane, 0, 1);
    grid->addWidget(bar, 1, 0, 1, 2);
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const double ratio = c.view->devicePixelRatioF();
    EXPECT_EQ(c.view->largestSizeOnScreen(), (QSizeF(screen->size()) * ratio).toSize());

    const QRect available = screen->availableGeometry();
    window.resize(available.size() / 2);
    window.show();
    runEventLoop(50);
    ASSERT_LT(c.view->width(), available.width() - 270);
    const QSize largest = c.view->largestSizeOnScreen();
    window.showMaximized();
    runEventLoop(50);
    ASSERT_EQ(window.frameGeometry(), available);
    EXPECT_EQ(largest, (QSizeF(c.view->size()) * ratio).toSize());
    c.view->setParent(nullptr); // the canvas's controller owns it
}

TEST(GMDesignView, ZoomChangesDrawPreviewsThenOneFullQualityDraw)
{
    Canvas c;
    QSignalSpy drawn(c.view, &GMDesignView::designDrawn);
    for (double zoom : {0.8, 0.7, 0.6}) {
        c.state.setZoom(zoom);
        c.view->repaint();
    }
    // Waited for, however late the full-quality draw comes on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drawn.isEmpty() && drawn.last()[0].toBool(); }, 10000));
    // Each zoom step is a preview (the window system may ask for one more
    // paint of its own on a busy machine); the full-quality draw comes once,
    // last.
    QList<bool> qualities;
    for (const auto& args : drawn)
        qualities << args[0].toBool();
    EXPECT_GE(qualities.size(), 4) << qualities.size();
    EXPECT_EQ(qualities.count(true), 1);
    EXPECT_TRUE(qualities.last());

    // A change inside one layer redraws only the design, at the quality in force.
    drawn.clear();
    const GMLayerPtr frame = c.addFrame(GMFrameTypeName::Moulding);
    runEventLoop(10);
    c.design->postLayerChangedNotification();
    EXPECT_TRUE(c.controller.redrawOnlyDesign());
    runEventLoop(10);
    EXPECT_FALSE(c.controller.redrawOnlyDesign());
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(drawn.last()[0].toBool());
}

TEST(GMDesignView, MasksEraseTheDesignButNeverTheBackground)
{
    Canvas c;
    c.addFrame(GMFrameTypeName::FullFrame, true);
    c.view->repaint();
    const QImage picture = c.view->grab().toImage();
    const QPoint centre = c.view->toWidget(c.controller.lastDrawRect().center()).toPoint();
    EXPECT_EQ(picture.pixelColor(centre), QColor(214, 214, 214));
}

TEST(GMDesignViewController, WheelEditsTheWidthsOfTheFrameUnderThePointer)
{
    Canvas c;
    auto mat = std::static_pointer_cast<GMColorMatLayer>(c.addFrame(GMFrameTypeName::ColorMat));
    auto moulding = std::static_pointer_cast<GMMoldingFrameLayer>(c.addFrame(GMFrameTypeName::Moulding));
    c.palette->selectLayer(GMLayerPtr(c.design->imageLayer()));
    const auto overMoulding = c.pointOver(moulding);
    const auto overMat = c.pointOver(mat);
    const auto overPhoto = c.pointOver(c.design->imageLayer());
    ASSERT_TRUE(overMoulding && overMat && overPhoto);

    struct Case {
        QPointF point;
        double deltaY;
        Qt::KeyboardModifiers modifiers;
        double frameWidth, frameOverImage, matWidth, bevelWidth;
    };
    const Case cases[] = {
        {*overMoulding, 5, Qt::NoModifier, 0.05, 0.1, 0.05, 0.02},
        {*overMoulding, 5, Qt::ControlModifier, 0.05, 0.05, 0.05, 0.02},
        {*overMat, -5, Qt::NoModifier, 0.05, 0.05, 0.10, 0.02},
        {*overMat, -5, Qt::ControlModifier, 0.05, 0.05, 0.10, 0.07},
        {*overPhoto, 5, Qt::NoModifier, 0.05, 0.05, 0.10, 0.07},
        {QPointF(2, 690), 5, Qt::NoModifier, 0.05, 0.05, 0.10, 0.07}, // over nothing
    };
    for (const Case& k : cases) {
        c.controller.scrollWheel(k.point, k.deltaY, k.modifiers);
        EXPECT_NEAR(moulding->frameWidth(), k.frameWidth, 1e-9);
        EXPECT_NEAR(moulding->frameOverImage(), k.frameOverImage, 1e-9);
        for (double width : {mat->leftWidth(), mat->rightWidth(), mat->topWidth(), mat->bottomWidth()})
            EXPECT_NEAR(width, k.matWidth, 1e-9);
        EXPECT_NEAR(mat->bevelWidth(), k.bevelWidth, 1e-9);
        EXPECT_EQ(c.palette->selectedRepresentedObject(), c.design->imageLayer()) << "the selection stays";
    }

    // Through the widget: one notch away from the user is one line, 0.01 narrower.
    const QPointF widgetPoint = c.view->toWidget(c.pointOver(moulding).value());
    QWheelEvent wheel(widgetPoint, c.view->mapToGlobal(widgetPoint), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c.view, &wheel);
    EXPECT_NEAR(moulding->frameWidth(), 0.04, 1e-9);
}

TEST(GMDesignViewController, PinchZoomsFromTheZoomAtItsStart)
{
    Canvas c;
    c.controller.handleMagnification(GMDesignViewController::GestureState::Began, 0);
    c.controller.handleMagnification(GMDesignViewController::GestureState::Changed, 0.5);
    EXPECT_DOUBLE_EQ(c.state.zoom(), 1.0);
    c.controller.handleMagnification(GMDesignViewController::GestureState::Changed, -0.7);
    EXPECT_DOUBLE_EQ(c.state.zoom(), 0.3);
    EXPECT_DOUBLE_EQ(c.controller.startingZoom(), 0.9);

    // The platform's pinch events give the change since the last event.
    c.state.setZoom(0.5);
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, device, 2, QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), value, QPointF());
        QCoreApplication::sendEvent(c.view, &event);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.1);
    send(Qt::ZoomNativeGesture, 0.15);
    send(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(c.state.zoom(), 0.75, 1e-9);
}

TEST(GMDesignViewController, ClicksSelectTheLayerUnderThemAndDragsGoToTheSelectedLayer)
{
    Canvas c;
    const GMLayerPtr frame = c.addFrame(GMFrameTypeName::Moulding);
    auto overlay = std::make_shared<GMTextOverlayLayer>();
    overlay->setOverlayText(AttributedText(QStringLiteral("Gildmark")));
    c.design->addTopmostLayer(overlay);
    const auto overFrame = c.pointOver(frame);
    ASSERT_TRUE(overFrame);

    // An unselected frame: the click selects it; a drag changes nothing.
    c.controller.mouseDown(*overFrame, {});
    EXPECT_EQ(c.palette->selectedRepresentedObject(), frame);
    const double width = std::static_pointer_cast<GMMoldingFrameLayer>(frame)->frameWidth();
    c.controller.mouseDragged(*overFrame + QPointF(30, 30), {});
    c.controller.mouseUp(*overFrame + QPointF(30, 30), {});
    EXPECT_EQ(std::static_pointer_cast<GMMoldingFrameLayer>(frame)->frameWidth(), width);

    // With the overlay selected, a click on the background keeps it.
    c.palette->selectLayer(overlay);
    c.view->repaint();
    ASSERT_FALSE(overlay->lastDrawingRect().isEmpty());
    c.controller.mouseDown(QPointF(3, 690), {});
    EXPECT_EQ(c.palette->selectedRepresentedObject(), overlay);

    // A drag on the selected overlay moves it.
    const QPointF before = overlay->position();
    const QPointF grab = overlay->lastDrawingRect().center();
    QTest::mousePress(c.view, Qt::LeftButton, {}, c.view->toWidget(grab).toPoint());
    QTest::mouseMove(c.view, c.view->toWidget(grab + QPointF(40, 0)).toPoint());
    QTest::mouseRelease(c.view, Qt::LeftButton, {}, c.view->toWidget(grab + QPointF(40, 0)).toPoint());
    EXPECT_GT(overlay->position().x(), before.x());
    EXPECT_NEAR(overlay->position().y(), before.y(), 1e-6);
}

TEST(GMDesignView, BusyOverlayShowsOnceAndPaintsTheLastPictureInsteadOfTheDesign)
{
    Canvas c;
    c.view->repaint();
    const QImage before = c.view->lastDesignPicture();
    QSignalSpy drawn(c.view, &GMDesignView::designDrawn);
    c.controller.showPause();
    c.controller.showPause();
    EXPECT_EQ(c.view->findChildren<GMPauseView*>().size(), 1);
    c.state.setZoom(0.5);
    c.view->repaint();
    EXPECT_EQ(drawn.count(), 0) << "nothing draws the live design while the overlay shows";
    EXPECT_EQ(c.view->lastDesignPicture(), before);
    c.controller.hidePause();
    c.controller.hidePause();
    EXPECT_EQ(c.view->pauseView(), nullptr);
    c.view->repaint();
    EXPECT_EQ(drawn.count(), 1);
}

// The frames are drawn into a kept picture once; moving an overlay, panning
// the photo or replacing it with one of the same shape draws that picture
// again, not the frames. What the frames depend on draws them anew. The
// canvas looks as a plain draw of the whole design looks.
TEST(GMDesignView, KeepsThePictureOfTheFramesWhileOtherLayersChange)
{
    Canvas c;
    const GMLayerPtr mat = c.addFrame(GMFrameTypeName::ColorMat);
    const GMLayerPtr moulding = c.addFrame(GMFrameTypeName::Moulding);
    auto overlay = std::make_shared<GMTextOverlayLayer>();
    overlay->setOverlayText(AttributedText(QStringLiteral("Gildmark")));
    c.design->addTopmostLayer(overlay);
    const auto photo = c.design->imageLayer();
    photo->setCropLeft(0.1);
    photo->setCropRight(0.1);
    c.view->repaint();
    runEventLoop(GMDesignView::kFullQualityDelayMilliseconds + 60); // the full-quality draw
    const GMFrameComposites& kept = c.controller.frameComposites();

    struct Step {
        const char* name;
        std::function<void()> change;
        int framesDrawn;
    };
    const QString samePhoto = writeTestPhoto(480, 400); // the shape of the part of the photo shown
    const Step steps[] = {
        {"an overlay moves", [&] { overlay->setPosition(QPointF(0.3, 0.7)); }, 0},
        {"the photo pans", [&] { photo->setCropLeft(0.05); photo->setCropRight(0.15); }, 0},
        {"the zoom is set to itself", [&] { c.state.setZoom(c.state.zoom()); }, 0},
        {"a photo of the same shape replaces it", [&] { c.design->importImage(samePhoto); }, 0},
        {"a frame gets wider", [&] { static_cast<GMMoldingFrameLayer*>(moulding.get())->setFrameWidth(0.12); }, 1},
        {"the shadow turns", [&] { c.design->setShadowAngle(120); }, 1},
        {"the zoom changes", [&] { c.state.setZoom(0.7); }, 1},
        {"a frame is removed", [&] { c.design->removeLayer(mat); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        runEventLoop(GMDesignView::kFullQualityDelayMilliseconds + 60);
        const int before = kept.picturesMade();
        step.change();
        c.view->repaint();
        // A preview draw of a change is followed by one at full quality.
        runEventLoop(GMDesignView::kFullQualityDelayMilliseconds + 60);
        EXPECT_LE(kept.picturesMade() - before, step.framesDrawn * 2);
        EXPECT_GE(kept.picturesMade() - before, step.framesDrawn);

        // The same pixels as the design drawn whole, layer by layer (within
        // the rounding of compositing in another order).
        c.view->repaint();
        const QImage shown = c.view->lastDesignPicture();
        QImage plain(shown.size(), QImage::Format_ARGB32_Premultiplied);
        plain.setDevicePixelRatio(shown.devicePixelRatio());
        plain.fill(Qt::transparent);
        {
            DrawingContext context(plain);
            context.translate(0, -c.view->lastDesignDrawRect().y());
            c.design->drawToRect(context, GMDesignView::designRectForArea(c.view->lastDesignDrawRect(), c.state.zoom()),
                                 true, false);
        }
        EXPECT_TRUE(GoldenImage::matches(shown, plain, QString::fromLatin1(step.name), {.channel = 2}));
    }
}

// While the photo's pixels are decoded, the canvas draws what it has and a
// small busy mark, which goes once the whole photo is there.
TEST(GMDesignView, ShowsABusyMarkWhileThePhotoLoads)
{
    Canvas c;
    c.view->repaint();
    EXPECT_FALSE(c.view->showsBusyMark());
    const QString path = TestFiles::newFolder() + QStringLiteral("/large.jpg");
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::noise(2400, 1600)));
    ASSERT_TRUE(c.design->importPhoto(path, QSize(400, 300)));
    EXPECT_TRUE(c.controller.isPhotoLoading());
    c.view->repaint();
    EXPECT_TRUE(c.view->showsBusyMark());
    const QRect mark = c.view->busyMarkRect();
    EXPECT_TRUE(QRect(c.view->lastDesignDrawRectInWidget()).contains(mark));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !c.controller.isPhotoLoading(); }));
    c.view->repaint();
    EXPECT_FALSE(c.view->showsBusyMark());
}

TEST(GMDesignView, HoverRegionsAreRebuiltAfterADrawNotDuringIt)
{
    Canvas c;
    auto overlay = std::make_shared<GMTextOverlayLayer>();
    overlay->setOverlayText(AttributedText(QStringLiteral("Gildmark")));
    c.design->addTopmostLayer(overlay);
    c.palette->selectLayer(overlay);
    c.view->trackingAreas().removeAll();
    c.view->repaint();
    EXPECT_TRUE(c.view->trackingAreas().areas().isEmpty());
    runEventLoop(0);
    EXPECT_EQ(c.view->trackingAreas().areas().size(), 5); // four handles and the overlay itself
}

TEST(GMTrackingAreas, EnteredMovedAndExitedGoToTheOwner)
{
    auto owner = std::make_shared<HoverLayer>();
    GMTrackingAreas areas;
    areas.addTrackingArea({QRectF(0, 0, 10, 10), 1, owner, &areas});
    areas.mouseMoved({5, 5});
    areas.mouseMoved({6, 5});
    areas.mouseMoved({10, 5}); // the maximum edge is outside
    EXPECT_EQ(owner->events, (QStringList{"in 1", "move 1", "move 1", "out 1"}));

    // Areas rebuilt under a resting pointer count as entered already.
    owner->events.clear();
    areas.mouseMoved({5, 5});
    areas.removeAll();
    areas.addTrackingArea({QRectF(0, 0, 10, 10), 1, owner, &areas});
    areas.mouseMoved({5, 6});
    areas.mouseLeft();
    EXPECT_EQ(owner->events, (QStringList{"in 1", "move 1", "move 1", "out 1"}));
}

// The design canvas on a 24-megapixel photo (6000 x 4000) framed by a
// moulding and a mat, in a 1200 x 800 canvas (the palette takes the bottom
// 110 pixels):
//  - a preview redraw, the design drawn from its cached renditions (target
//    under 5 ms);
//  - a full-quality redraw after a zoom change, renditions made afresh (target
//    under 60 ms);
//  - one step of dragging an overlay: the pointer event and the redraw it
//    causes (target: under 8 ms, so 60 events a second keep up);
//  - one step of panning the photo (dragging it in its frame), likewise.
// The drag steps count the pictures of the frames made (frames_drawn): the
// canvas keeps the frames' picture, so a step should draw none.
#include "BenchMain.h"
#include "BenchLibraryFrame.h"
#include "BenchPictures.h"
#include "DrawingContext.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMFrameLayer.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "GMViewState.h"
#include "MessageBoxAlertPresenter.h"
#include "QMImage.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <benchmark/benchmark.h>

namespace {

// A moulding side: 160 pixels thick, a wooden-looking profile across it.
QImage mouldingSide()
{
    QImage side(160, 400, QImage::Format_ARGB32);
    QPainter painter(&side);
    QLinearGradient profile(0, 0, 160, 0);
    profile.setColorAt(0, QColor(70, 40, 20));
    profile.setColorAt(0.4, QColor(150, 100, 55));
    profile.setColorAt(1, QColor(60, 35, 15));
    painter.fillRect(side.rect(), profile);
    for (int y = 0; y < 400; y += 7)
        painter.fillRect(0, y, 160, 2, QColor(40, 20, 10, 50));
    return side;
}

struct Canvas {
    Canvas()
    {
        controller.setViewState(&state);
        controller.setDocTemplate(design);
        auto photo = std::make_shared<GMImageLayer>();
        photo->setImage(QMImage::initWithBitmapContext(photoLikePicture(6000, 4000, QImage::Format_ARGB32_Premultiplied)));
        photo->setIcon(photo->image());
        design->insertLayer(photo, 0);

        auto matFrame = BenchLibraryFrame::colorMat(QColor(238, 228, 204));
        auto mouldingFrame = std::make_shared<BenchLibraryFrame>(GMFrameTypeName::Moulding);
        const QImage side = mouldingSide();
        for (const QString& attribute : {GMFrameAttribute::LeftImage, GMFrameAttribute::TopImage,
                                         GMFrameAttribute::RightImage, GMFrameAttribute::BottomImage})
            mouldingFrame->addPicture(attribute, side, folder.path());
        design->addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(matFrame));
        design->addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(mouldingFrame));

        view = controller.designView();
        view->resize(1200, 800);
        view->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        view->setDrawHighQuality(true);
        view->repaint();
    }

    QTemporaryDir folder;
    GMViewState state;
    MessageBoxAlertPresenter alerts;
    GMDesignViewController controller{nullptr, alerts};
    GMTemplatePtr design = GMTemplate::create();
    GMDesignView* view = nullptr;
};

// Made on first use and destroyed in main, before the application: a widget
// must not outlive it.
std::unique_ptr<Canvas>& canvasStorage()
{
    static std::unique_ptr<Canvas> instance;
    return instance;
}

Canvas& canvas()
{
    if (!canvasStorage())
        canvasStorage() = std::make_unique<Canvas>();
    return *canvasStorage();
}

void BM_CanvasPreviewRedraw(benchmark::State& state)
{
    Canvas& c = canvas();
    c.settle();
    for (auto _ : state) {
        c.view->setDrawHighQuality(false);
        c.view->repaint();
    }
}
BENCHMARK(BM_CanvasPreviewRedraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// For comparison: the same preview draw of the design alone, into a picture of
// the canvas's design area, without the widget.
void BM_DesignPreviewDrawAlone(benchmark::State& state)
{
    Canvas& c = canvas();
    c.settle();
    const QRectF area = c.view->lastDesignDrawRect();
    const QRectF rect = GMDesignView::designRectForArea(area, c.state.zoom()).translated(0, -area.y());
    QImage picture(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        picture.fill(Qt::transparent);
        DrawingContext context(picture);
        c.design->drawToRect(context, rect, false, false);
    }
}
BENCHMARK(BM_DesignPreviewDrawAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CanvasFullQualityRedrawAfterZoom(benchmark::State& state)
{
    Canvas& c = canvas();
    c.settle();
    int step = 0;
    for (auto _ : state) {
        c.state.setZoom((step++ % 2) ? 0.9 : 0.88); // the renditions' size changes every time
        c.view->setDrawHighQuality(true);
        c.view->repaint();
    }
    c.state.setZoom(0.9);
}
BENCHMARK(BM_CanvasFullQualityRedrawAfterZoom)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OverlayDragStep(benchmark::State& state)
{
    Canvas& c = canvas();
    auto overlay = std::make_shared<GMTextOverlayLayer>();
    overlay->setOverlayText(AttributedText(QStringLiteral("Gildmark")));
    c.design->addTopmostLayer(overlay);
    c.controller.ownLayersPaletteController()->selectLayer(overlay);
    c.settle();
    const QPointF start = c.view->toWidget(overlay->lastDrawingRect().center());
    QMouseEvent press(QEvent::MouseButtonPress, start, c.view->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(c.view, &press);
    const int framesBefore = c.controller.frameComposites().picturesMade();
    int step = 0;
    for (auto _ : state) {
        const QPointF at = start + QPointF((step++ % 200) - 100, 0);
        QMouseEvent move(QEvent::MouseMove, at, c.view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.view, &move);
        c.view->repaint(); // the redraw the drag asked for
    }
    state.counters["frames_drawn"] = c.controller.frameComposites().picturesMade() - framesBefore;
    QMouseEvent release(QEvent::MouseButtonRelease, start, c.view->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(c.view, &release);
    // The overlay goes, so it lies over nothing the next benchmark drags.
    c.controller.ownLayersPaletteController()->selectLayer(nullptr);
    c.design->removeLayer(overlay);
}
BENCHMARK(BM_OverlayDragStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Dragging the photo in its frame: the photo's crop moves, nothing else.
void BM_PhotoPanStep(benchmark::State& state)
{
    Canvas& c = canvas();
    const auto photo = c.design->imageLayer();
    photo->setCropLeft(0.1);
    photo->setCropRight(0.1);
    c.controller.ownLayersPaletteController()->selectLayer(photo);
    c.settle();
    const QPointF start = c.view->toWidget(photo->lastDrawRect().center());
    QMouseEvent press(QEvent::MouseButtonPress, start, c.view->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(c.view, &press);
    const int framesBefore = c.controller.frameComposites().picturesMade();
    int step = 0;
    for (auto _ : state) {
        // Back and forth, within what the crops leave.
        const int k = step++;
        const QPointF at = start + QPointF(((k / 20) % 2 ? -1 : 1) * ((k % 20) - 10), 0);
        QMouseEvent move(QEvent::MouseMove, at, c.view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.view, &move);
        c.view->repaint();
    }
    state.counters["frames_drawn"] = c.controller.frameComposites().picturesMade() - framesBefore;
    QMouseEvent release(QEvent::MouseButtonRelease, start, c.view->mapToGlobal(start), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(c.view, &release);
}
BENCHMARK(BM_PhotoPanStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

// The canvas goes while the application still runs.
const BenchMain preparation({}, [] { canvasStorage().reset(); });

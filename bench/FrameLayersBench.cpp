// Frame layers at export size: a 6000 x 4000 design with one moulding, one
// corner frame and one colour mat, each drawn at full quality with the cache
// skipped (as an export draws), with the design's drop shadow. The reference
// is a plain draw of a 6000 x 4000 photo at that size. Target: the three frames
// together cost less than the photo.
#include "BenchMain.h"
#include "DrawingContext.h"
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include "BenchLibraryFrame.h"

#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times single frame layers, the three stacked and a bare photo on canvases of one size, so the
// figures compare directly. One static fixture holds the noise pictures, the layers and their
// rectangles, and each benchmark fetches it before its timed loop, so building it is not counted.
// Each iteration opens a new DrawingContext on a canvas that lasts the whole run. The layers share
// one design, so a change to its shadow setting carries over into later benchmarks.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

QImage noisy(int width, int height, QColor base)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The fixed seed gives the same pixels on every run, which keeps timings comparable.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The offset runs from -20 to 19 and is shared by the three channels, so it varies
            // brightness around the base colour.
            const int n = int(random.bounded(40)) - 20;
            // qRgb keeps only the low 8 bits of a channel, so without the clamp a base of 250 plus
            // 19 would wrap from 269 to 13.
            row[x] = qRgb(std::clamp(base.red() + n, 0, 255), std::clamp(base.green() + n, 0, 255),
                          std::clamp(base.blue() + n, 0, 255));
        }
    }
    return image;
}

struct Fixture {
    // Declared first so that it is destroyed last: the picture folder outlives the layers made
    // from it.
    QTemporaryDir dir;
    std::shared_ptr<GMTemplate> design = GMTemplate::create();
    std::shared_ptr<QMImage> photo;
    GMFrameLayerPtr moulding, corner, mat;
    // Inner rectangles (y-up) so each frame's outer edge lands inside the design.
    QRectF mouldingRect, cornerRect, matRect;

    Fixture()
    {
        photo = QMImage::initWithBitmapContext(noisy(kWidth, kHeight, QColor(120, 140, 160)));
        auto sides = [&](BenchLibraryFrame& f) {
            // One strip serves all four sides. Quarter turns clockwise carry its left edge to the
            // top, right and bottom, so the same edge faces outwards everywhere; top and bottom
            // become 640 x 160.
            const QImage left = noisy(160, 640, QColor(150, 100, 60));
            f.addPicture(GMFrameAttribute::LeftImage, left, dir.path());
            f.addPicture(GMFrameAttribute::TopImage, left.transformed(QTransform().rotate(90)), dir.path());
            f.addPicture(GMFrameAttribute::RightImage, left.transformed(QTransform().rotate(180)), dir.path());
            f.addPicture(GMFrameAttribute::BottomImage, left.transformed(QTransform().rotate(270)), dir.path());
        };
        auto mouldingFrame = std::make_shared<BenchLibraryFrame>(GMFrameTypeName::Moulding);
        sides(*mouldingFrame);
        auto cornerFrame = std::make_shared<BenchLibraryFrame>(GMFrameTypeName::MouldingWithCorners);
        sides(*cornerFrame);
        cornerFrame->addPicture(GMFrameAttribute::TopLeftCorner, noisy(320, 320, QColor(200, 170, 80)), dir.path());
        moulding = GMFrameLayer::frameLayerFromFrame(mouldingFrame);
        corner = GMFrameLayer::frameLayerFromFrame(cornerFrame);
        mat = GMFrameLayer::frameLayerFromFrame(BenchLibraryFrame::colorMat(QColor(230, 225, 210)));
        for (const auto& layer : {moulding, corner, mat}) {
            layer->setInTemplate(design);
            layer->setDropShadow(true);
        }
        // Stacked as in a design: the mat inside the corner frame inside the moulding.
        const double m = 0.1 * 4000 * 0.9; // what the moulding adds on each side
        // Gives 360, so the moulding's inner rectangle is 5280 x 3280. The literal 4000 is the
        // design height and has to change with kHeight.
        mouldingRect = QRectF(m, m, kWidth - 2 * m, kHeight - 2 * m);
        // Taken from the moulding's inner height: 0.1 * 3280 * 0.9 = 295.2, leaving a corner
        // rectangle of 4689.6 x 2689.6.
        const double c = 0.1 * mouldingRect.height() * 0.9;
        cornerRect = mouldingRect.adjusted(c, c, -c, -c);
        // The mat's width is 5% of its own inner height, so the outer height is 1.1 times the
        // inner one. Dividing undoes that: 2689.6 / 1.1 is about 2445.1, and w about 122.3.
        const double w = 0.05 * (cornerRect.height() / 1.1);
        matRect = cornerRect.adjusted(w, w, -w, -w);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void drawLayer(benchmark::State& state, GMFrameLayer& layer, const QRectF& rect)
{
    QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Filled once, outside the timing; later iterations draw over the previous result.
    canvas.fill(Qt::gray);
    for (auto _ : state) {
        DrawingContext context(canvas);
        layer.drawLayerForRect(context, rect, true, true);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void BM_PhotoPlainCopy(benchmark::State& state)
{
    QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto& f = fixture();
    for (auto _ : state) {
        DrawingContext context(canvas);
        // The rectangle has the size of both photo and canvas, so the photo is not scaled and
        // covers every pixel without a prior fill.
        f.photo->drawInRect(context, QRectF(0, 0, kWidth, kHeight), true);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
// Wall-clock time sets the iteration count, so work done on other threads would count too.
BENCHMARK(BM_PhotoPlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Moulding(benchmark::State& state)
{
    drawLayer(state, *fixture().moulding, fixture().mouldingRect);
}
BENCHMARK(BM_Moulding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CornerFrame(benchmark::State& state)
{
    drawLayer(state, *fixture().corner, fixture().cornerRect);
}
BENCHMARK(BM_CornerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorMat(benchmark::State& state)
{
    drawLayer(state, *fixture().mat, fixture().matRect);
}
BENCHMARK(BM_ColorMat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1 with the design's drop shadow, 0 without.
void BM_ThreeFramesTogether(benchmark::State& state)
{
    auto& f = fixture();
    f.design->setDrawShadows(state.range(0) != 0);
    QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::gray);
    for (auto _ : state) {
        DrawingContext context(canvas);
        // Innermost first, so whatever an outer frame draws across its neighbour lands on top of
        // it.
        f.mat->drawLayerForRect(context, f.matRect, true, true);
        f.corner->drawLayerForRect(context, f.cornerRect, true, true);
        f.moulding->drawLayerForRect(context, f.mouldingRect, true, true);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    // The design outlives this run, so the setting left by argument 0 would otherwise reach later
    // draws.
    f.design->setDrawShadows(true);
}
BENCHMARK(BM_ThreeFramesTogether)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The callback only forces the static fixture into being; later calls return that same object.
const BenchMain preparation([] {
    fixture();
});

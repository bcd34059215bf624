// Drawing and colour filters on frame-picture sizes (6000 x 4000 pixels):
//  - one colour filter and a chain of all three over the whole picture;
//  - a frame side (6000 x 300) drawn into a transparency layer with a blurred
//    drop shadow, and the whole picture drawn with one.
#include "BenchMain.h"
#include "ColorFilter.h"
#include "DrawingContext.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// At four bytes a pixel, a picture of this size takes 6000 x 4000 x 4 = 96 million bytes, and the
// filter benchmarks hold two at once: the source and the round's copy.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Each channel wraps at 256, so pixel (300, 10) gets red 44, green 10 and blue 54. Alpha is 255
// throughout, which makes the plain colour values valid premultiplied ones as they stand.
QImage picture()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kHeight; ++y) {
        // The cast to QRgb relies on the 32-bit format chosen above.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = qRgba(x % 256, y % 256, (x + y) % 256, 255);
    }
    return image;
}

void BM_ExposureFilter(benchmark::State& state)
{
    const QImage source = picture();
    auto exposure = ColorFilter::filterWithName("CIExposureAdjust");
    exposure->setValue(0.7, "inputEV");
    for (auto _ : state) {
        // The filter changes the picture in place, so each round needs a fresh deep copy;
        // otherwise round two would filter round one's result. The copy is part of the measured
        // time.
        QImage image = source.copy();
        exposure->apply(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ExposureFilter)->Unit(benchmark::kMillisecond);

void BM_FilterChain(benchmark::State& state)
{
    const QImage source = picture();
    auto controls = ColorFilter::filterWithName("CIColorControls");
    controls->setValue(0.6, "inputSaturation");
    auto exposure = ColorFilter::filterWithName("CIExposureAdjust");
    exposure->setValue(-0.5, "inputEV");
    auto mono = ColorFilter::filterWithName("CIColorMonochrome");
    mono->setValue(0.5, "inputIntensity");
    for (auto _ : state) {
        QImage image = source.copy();
        // The copy above is timed here too, as in the single-filter benchmark, so the two figures
        // differ only by the filter work.
        ColorFilter::applyChain(image, {mono, exposure, controls});
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FilterChain)->Unit(benchmark::kMillisecond);

void BM_ShadowedFrameSide(benchmark::State& state)
{
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Filled once, outside the timing: later rounds draw over what earlier ones left.
    target.fill(Qt::white);
    for (auto _ : state) {
        DrawingContext ctx(target);
        // Set before the layer opens, and the layer ends within the round, so its compositing is
        // timed.
        ctx.setShadow(QSizeF(0, -24), 60);
        ctx.beginTransparencyLayer(QRectF(0, 0, kWidth, 300));
        ctx.fillRect(QRectF(0, 0, kWidth, 300), Qt::darkRed);
        ctx.endTransparencyLayer();
    }
}
BENCHMARK(BM_ShadowedFrameSide)->Unit(benchmark::kMillisecond);

void BM_ShadowedWholePicture(benchmark::State& state)
{
    const QImage source = picture();
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    for (auto _ : state) {
        DrawingContext ctx(target);
        ctx.setShadow(QSizeF(0, -24), 60);
        // Source and target rectangle have the same size, so no scaling enters the figure.
        ctx.drawImage(QRectF(0, 0, kWidth, kHeight), source);
    }
}
BENCHMARK(BM_ShadowedWholePicture)->Unit(benchmark::kMillisecond);

} // namespace

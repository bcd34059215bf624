// A design around a 24-megapixel photo (6000 x 4000):
//  - taking a render snapshot (layer parameters copied, pixels shared), which
//    the main thread pays for every off-screen render;
//  - rendering the snapshot at full quality into a 3000 x 2000 bitmap;
//  - a screen draw at 1200 x 800 from the caches, the cheap stage of the
//    two-stage redraw.
#include "BenchMain.h"
#include "DrawingContext.h"
#include "GMImageLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<GMTemplate> design()
{
    QImage pixels(6000, 4000, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = qRgba(x % 256, y % 256, (x + y) % 256, 255);
    }
    auto photo = std::make_shared<GMImageLayer>();
    photo->setImage(QMImage::initWithBitmapContext(pixels));
    auto result = GMTemplate::create();
    result->insertLayer(photo, 0);
    photo->setCropLeft(0.05);
    return result;
}

void BM_RenderSnapshot(benchmark::State& state)
{
    auto live = design();
    for (auto _ : state) {
        auto snapshot = live->renderSnapshot();
        benchmark::DoNotOptimize(snapshot.get());
    }
}
BENCHMARK(BM_RenderSnapshot)->Unit(benchmark::kMicrosecond);

void BM_SnapshotFullQualityRender(benchmark::State& state)
{
    auto live = design();
    for (auto _ : state) {
        auto snapshot = live->renderSnapshot();
        QImage bitmap(3000, 2000, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        DrawingContext context(bitmap);
        snapshot->drawSnapshotToRect(context, QRectF(0, 0, 3000, 2000), GMRenderOptions{});
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_SnapshotFullQualityRender)->Unit(benchmark::kMillisecond);

void BM_ScreenDrawFromCaches(benchmark::State& state)
{
    auto live = design();
    QImage screen(1200, 800, QImage::Format_ARGB32_Premultiplied);
    DrawingContext context(screen);
    live->drawToRect(context, QRectF(0, 0, 1200, 800), true, false); // builds the cache
    for (auto _ : state)
        live->drawToRect(context, QRectF(0, 0, 1200, 800), false, false);
}
BENCHMARK(BM_ScreenDrawFromCaches)->Unit(benchmark::kMillisecond);

} // namespace

// Export speed and memory on a 24-megapixel photo made here (6000 x 4000),
// framed with a colour mat and a moulding (default settings, drop shadow on)
// and exported at full size with the band renderer:
//  - the whole export (snapshot, bands drawn on the thread pool and streamed
//    to the encoder, metadata, file written) for JPEG at quality 0.9, PNG
//    and TIFF: time and bytes;
//  - libjpeg-turbo alone compressing the same output bitmap at quality 90 in
//    the same run, in one piece and in 8 parallel strips (the export of an
//    open design: at most 1.5 times the strips);
//  - the encoders alone on that bitmap;
//  - peak memory of an export beyond the photo, as a fraction of the photo's
//    pixels (the photo counted in);
//  - a full-quality redraw of the design into 1200 x 800 with the band
//    renderer, as the canvas draws it (target: under 60 ms).
// bench/compare-export.sh times whole programs against djpeg | cjpeg.
#include "BenchMain.h"
#include "DataProvidedImage.h"
#include "GMImageLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"

#include <QApplication>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "BenchLibraryFrame.h"
#include "BenchPictures.h"
#include "LibjpegCompressor.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
    QTemporaryDir dir;
    GMTemplatePtr design;
    QSizeF exportSize;
    QImage output; // the rendered output bitmap, for the encoder-only runs
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* made = new Fixture;
        auto photo = std::make_shared<GMImageLayer>();
        photo->setImage(QMImage::initWithBitmapContext(photoLikePicture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)));
        made->design = GMTemplate::create();
        made->design->insertLayer(photo, 0);
        BenchLibraryFrame::frameWithMatAndMoulding(*made->design, made->dir.path());
        made->design->setMetadataValue(300, ImageProperties::kDPIWidth);
        made->design->setMetadataValue(300, ImageProperties::kDPIHeight);
        made->design->setExportQuality(0.9);
        made->exportSize = made->design->sizeFromOriginal();
        return made;
    }();
    return *f;
}

const QImage& bitmap()
{
    Fixture& f = fixture();
    if (f.output.isNull())
        f.output = f.design->imageWithSize(f.exportSize);
    return f.output;
}

const char* typeIdentifier(int format)
{
    static const char* names[] = {"public.jpeg", "public.png", "public.tiff"};
    return names[format];
}

// Resident memory figures from /proc; writing 5 to clear_refs resets the peak.
long procStatusKB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

bool export1(int format, const QString& path, double* lastProgress = nullptr)
{
    Fixture& f = fixture();
    double progress = 0;
    auto image = f.design->newDataProvidedCGImageOfSize(
        f.exportSize, [&](GMTemplate*, double p) { progress = p; }, [](GMTemplate*) { return false; });
    const bool ok = image && f.design->writeToURL(QUrl::fromLocalFile(path), typeIdentifier(format), *image);
    if (lastProgress)
        *lastProgress = progress;
    return ok;
}

// The draw alone: snapshot and layers into the output bitmap.
void BM_RenderFramedPhoto(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QImage image = f.design->imageWithSize(f.exportSize);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RenderFramedPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole export, as the save path runs it, into a file.
void BM_ExportFramedPhoto(benchmark::State& state)
{
    const int format = int(state.range(0));
    const QString path = fixture().dir.filePath(QStringLiteral("framed-%1").arg(format));
    for (auto _ : state) {
        double progress = 0;
        if (!export1(format, path, &progress) || progress != 100) {
            state.SkipWithError("export failed");
            break;
        }
    }
    const QSizeF size = fixture().exportSize;
    state.counters["bytes"] = double(QFile(path).size());
    state.counters["megapixels"] = std::floor(size.width()) * std::floor(size.height()) / 1e6;
    state.SetLabel(typeIdentifier(format));
}
BENCHMARK(BM_ExportFramedPhoto)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory of one export beyond what was resident before (the
// photo is), with the photo counted in, as a fraction of the photo's pixels:
// target at most 1.25.
void BM_ExportPeakMemory(benchmark::State& state)
{
    const int format = int(state.range(0));
    const QString path = fixture().dir.filePath(QStringLiteral("peak-%1").arg(format));
    const double photoBytes = double(kWidth) * kHeight * 4;
    double fraction = 0;
    for (auto _ : state) {
        const long before = procStatusKB("VmRSS");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("cannot reset the peak resident size");
            break;
        }
        reset.close();
        if (!export1(format, path)) {
            state.SkipWithError("export failed");
            break;
        }
        const double extra = double(procStatusKB("VmHWM") - before) * 1024.0;
        fraction = (photoBytes + extra) / photoBytes;
    }
    state.counters["peak_over_photo"] = fraction;
    state.SetLabel(typeIdentifier(format));
}
BENCHMARK(BM_ExportPeakMemory)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

QVariantMap exportProperties()
{
    return {{ImageProperties::kOrientation, 1},
            {ImageProperties::kDPIWidth, 300},
            {ImageProperties::kDPIHeight, 300},
            {ImageProperties::kTIFFDictionary,
             QVariantMap{{ImageProperties::kTIFFSoftware, QStringLiteral("Gildmark 3.0")},
                         {ImageProperties::kTIFFXResolution, 300},
                         {ImageProperties::kTIFFYResolution, 300},
                         {ImageProperties::kTIFFOrientation, 1}}}};
}

// libjpeg-turbo alone: the bitmap's rows straight into the compressor.
size_t compressWithLibjpegAlone(const QImage& pixels)
{
    return size_t(LibjpegCompressor::compress(pixels, {.quality = 90}).size());
}

void BM_LibjpegTurboAloneQuality90(benchmark::State& state)
{
    const QImage& pixels = bitmap();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = compressWithLibjpegAlone(pixels);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_LibjpegTurboAloneQuality90)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export encoder with progress reporting and the metadata written.
void BM_EncodeWithMetadata(benchmark::State& state)
{
    const auto format = ImageFormat(state.range(0));
    qsizetype bytes = 0;
    for (auto _ : state) {
        double progress = 0;
        DataProvidedImage image(bitmap(), [&](double p) { progress = p; }, [] { return false; });
        auto data = EncodeImage(image, format, {.quality = 0.9, .dpi = 300.0, .iccProfile = {}});
        if (!data || !ImageMetadataWriter::write(*data, exportProperties(), image.size())) {
            state.SkipWithError("encoding failed");
            break;
        }
        bytes = data->size();
        benchmark::DoNotOptimize(progress);
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel(TypeIdentifierForImageFormat(format).toStdString());
}
BENCHMARK(BM_EncodeWithMetadata)
    ->Arg(int(ImageFormat::JPEG))
    ->Arg(int(ImageFormat::PNG))
    ->Arg(int(ImageFormat::TIFF))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libjpeg-turbo alone compressing the bitmap in `strips` horizontal strips
// on as many threads (each strip a stream of its own): the best an encoder
// of this output can do on this machine.
size_t compressInParallelStrips(const QImage& pixels, int strips)
{
    const int rows = ((pixels.height() + strips - 1) / strips + 15) / 16 * 16;
    std::vector<size_t> sizes(size_t(strips), 0);
    std::vector<std::thread> threads;
    for (int s = 0; s < strips; ++s) {
        threads.emplace_back([&, s] {
            const int first = s * rows, last = std::min(pixels.height(), first + rows);
            if (first >= last)
                return;
            const QImage strip(pixels.constScanLine(first), pixels.width(), last - first, pixels.bytesPerLine(),
                               pixels.format());
            sizes[size_t(s)] = compressWithLibjpegAlone(strip);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return std::accumulate(sizes.begin(), sizes.end(), size_t(0));
}

// The target for an open design in one figure: the whole export (photo
// already decoded, frames drawn in bands, encoded in parallel, file written)
// and libjpeg-turbo encoding the same output in 8 parallel strips alone,
// timed in turn so a busy machine slows both alike (target: at most 1.5).
void BM_JpegExportOverParallelStrips(benchmark::State& state)
{
    const QImage& pixels = bitmap();
    fixture().design->setDrawShadows(state.range(0) != 0);
    const QString path = fixture().dir.filePath(QStringLiteral("strips.jpg"));
    double exportSeconds = 0;
    double stripSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!export1(0, path)) {
            state.SkipWithError("export failed");
            break;
        }
        exportSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(compressInParallelStrips(pixels, 8));
        stripSeconds += timer.nsecsElapsed() / 1e9;
    }
    state.counters["export_over_strips"] = stripSeconds > 0 ? exportSeconds / stripSeconds : 0;
    state.SetLabel(state.range(0) ? "frame shadows on" : "frame shadows off");
    fixture().design->setDrawShadows(true);
}
BENCHMARK(BM_JpegExportOverParallelStrips)->Arg(1)->Arg(0)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JPEG target in one figure: the whole export and libjpeg-turbo alone
// timed in turn, so a busy machine slows both alike.
void BM_JpegExportOverLibjpegAlone(benchmark::State& state)
{
    const QImage& pixels = bitmap();
    fixture().design->setDrawShadows(state.range(0) != 0);
    const QString path = fixture().dir.filePath(QStringLiteral("ratio.jpg"));
    double exportSeconds = 0;
    double aloneSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!export1(0, path)) {
            state.SkipWithError("export failed");
            break;
        }
        exportSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        benchmark::DoNotOptimize(compressWithLibjpegAlone(pixels));
        aloneSeconds += timer.nsecsElapsed() / 1e9;
    }
    state.counters["export_over_libjpeg"] = aloneSeconds > 0 ? exportSeconds / aloneSeconds : 0;
    state.SetLabel(state.range(0) ? "frame shadows on" : "frame shadows off");
    fixture().design->setDrawShadows(true);
}
BENCHMARK(BM_JpegExportOverLibjpegAlone)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The canvas's full-quality redraw: a snapshot of the design drawn into
// 1200 x 800 by the band renderer, bands in parallel.
void BM_CanvasFullQualityRedraw(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto snapshot = f.design->renderSnapshot();
        QImage canvas(1200, 800, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
        if (!snapshot->drawSnapshotInBands(canvas)) {
            state.SkipWithError("draw failed");
            break;
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_CanvasFullQualityRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

const BenchMain preparation([] {
    fixture();
    std::fprintf(stderr, "Export size %.0f x %.0f, %d cores\n", fixture().exportSize.width(),
                 fixture().exportSize.height(), QThread::idealThreadCount());
});

// Image engine speed and memory on one 24-megapixel JPEG made here:
//  - loading it upright with metadata, against libjpeg-turbo alone decoding the
//    same file (target: at most 1.3 times);
//  - drawing it at 1200 x 800 the first time and from the cache (target for the
//    cached draw: under 5 ms);
//  - peak memory while loading, in full-size ARGB buffers (target: at most 2).
#include "BenchMain.h"
#include "DrawingContext.h"
#include "QMImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "BenchPictures.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>

namespace {

// At 6000 x 4000 a full-size ARGB buffer takes 96,000,000 bytes, the unit in which the memory
// benchmark counts.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Both paths lie inside dir, which removes its folder when destroyed, so they hold only as long as
// the fixture does.
struct Fixture {
    QTemporaryDir dir;
    QString upright;  // orientation 1
    QString turned;   // orientation 6 (stored on its side)
};

// Works in place on a JPEG already saved. The Exif and IPTC sets start empty and replace those in
// the file; the compressed picture is not encoded again.
void writeMetadata(const QString& path, int orientation)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Camera";
    // The cast picks the unsigned 16-bit value type, the one Exif uses for the orientation tag.
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2013:07:04 18:30:00";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Headline"] = "Benchmark";
    image->setExifData(exif);
    image->setIptcData(iptc);
    image->writeMetadata();
}

Fixture& fixture()
{
    // The first call writes both files and later calls return the same fixture. The benchmarks
    // call it ahead of their loops, so encoding is never timed.
    static Fixture* f = [] {
        auto* made = new Fixture;
        made->upright = made->dir.filePath("photo24.jpg");
        made->turned = made->dir.filePath("photo24-turned.jpg");
        const QImage picture = photoLikePicture(kWidth, kHeight);
        picture.save(made->upright, "JPEG", 90);
        writeMetadata(made->upright, 1);
        // Turning a quarter counter-clockwise stores the picture 4000 wide and 6000 high.
        // Orientation 6 asks for a quarter turn clockwise, which brings it back to 6000 x 4000.
        picture.transformed(QTransform().rotate(-90)).save(made->turned, "JPEG", 90);
        writeMetadata(made->turned, 6);
        return made;
    }();
    return *f;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// libjpeg-turbo alone: file bytes to 32-bit BGRA rows (Qt's ARGB32 order on little-endian).
QImage decodeWithLibjpegTurbo(const QString& path)
{
    // jpeg_mem_src keeps a pointer and copies nothing, so data has to live until decoding ends.
    // Reading the file counts in the decode time, as the loader is also given a path.
    const QByteArray data = readFile(path);
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error handler goes in before jpeg_create_decompress, which already reports through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    jpeg_read_header(&info, TRUE);
    // This has to stand between the header, whose reading sets a default colour space, and the
    // start of decompression, which fixes the output format and size.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The decoder fills the fourth byte with 255. Opaque pixels are the same premultiplied or not,
    // so the rows need no second pass.
    QImage pixels(int(info.output_width), int(info.output_height), QImage::Format_ARGB32_Premultiplied);
    while (info.output_scanline < info.output_height) {
        // Each call advances output_scanline by the row it read, so the row pointer is taken anew
        // and pixels land directly in the image.
        JSAMPROW row = pixels.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

void BM_LibjpegTurboDecode(benchmark::State& state)
{
    const QString path = fixture().upright;
    for (auto _ : state) {
        QImage pixels = decodeWithLibjpegTurbo(path);
        benchmark::DoNotOptimize(pixels.constBits());
    }
}
BENCHMARK(BM_LibjpegTurboDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadUprightWithMetadata(benchmark::State& state)
{
    const QString path = state.range(0) == 1 ? fixture().upright : fixture().turned;
    for (auto _ : state) {
        auto image = QMImage::initWithContentsOfFile(path, true);
        if (!image)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.get());
    }
    state.SetLabel(state.range(0) == 1 ? "orientation 1" : "orientation 6");
}
BENCHMARK(BM_LoadUprightWithMetadata)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<QMImage> loadedPhoto()
{
    // Loaded once and shared by the drawing benchmarks; those that draw or set a crop work on a
    // copyForRender() of it.
    static std::shared_ptr<QMImage> image = QMImage::initWithContentsOfFile(fixture().upright, true);
    return image;
}

// Turn, crop and scale to 1200 x 800 without drawing (the rendition's pixels).
void BM_RenderRendition1200x800(benchmark::State& state)
{
    const auto image = loadedPhoto();
    for (auto _ : state) {
        // The source rectangle is the whole picture, so 6000 x 4000 shrinks by 5 both ways and
        // keeps its shape.
        QImage rendition = image->newCGImageOfSize({1200, 800}, QRectF(QPointF(0, 0), image->originalSize()));
        benchmark::DoNotOptimize(rendition.constBits());
    }
}
BENCHMARK(BM_RenderRendition1200x800)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing at 1200 x 800 into an ARGB target, as the canvas does.
struct DrawTarget {
    QImage pixels{1200, 800, QImage::Format_ARGB32_Premultiplied};
    // A new QImage holds undefined pixels, so the target gets a known background first.
    DrawTarget() { pixels.fill(Qt::gray); }
};

void BM_DrawFirstTime1200x800(benchmark::State& state)
{
    const auto image = loadedPhoto()->copyForRender();
    DrawTarget target;
    DrawingContext ctx(target.pixels);
    bool flip = false;
    for (auto _ : state) {
        // A crop too small to move a pixel still makes the next draw render anew.
        image->setCrop(flip ? QMCrop{1e-12, 0, 0, 0} : QMCrop{});
        // Alternating makes each crop differ from the one before: none, 1e-12, none and so on.
        // Setting the same value every time would give no change.
        flip = !flip;
        image->drawInRect(ctx, QRectF(0, 0, 1200, 800), false);
    }
    state.counters["renders"] = image->renderCount();
}
BENCHMARK(BM_DrawFirstTime1200x800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFromCache1200x800(benchmark::State& state)
{
    const auto image = loadedPhoto()->copyForRender();
    DrawTarget target;
    DrawingContext ctx(target.pixels);
    // This untimed draw comes first so that the timed ones have a rendition to reuse. A "renders"
    // counter growing with the iterations would mean they rendered again.
    image->drawInRect(ctx, QRectF(0, 0, 1200, 800), false);
    for (auto _ : state)
        image->drawCachedInRect(ctx, QRectF(0, 0, 1200, 800));
    state.counters["renders"] = image->renderCount();
}
BENCHMARK(BM_DrawFromCache1200x800)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both loads in turn within each iteration, so a busy machine slows both
// alike: the counter "ratio" is the loader's time over libjpeg-turbo's.
void BM_LoadAgainstDecodeRatio(benchmark::State& state)
{
    const QString path = state.range(0) == 1 ? fixture().upright : fixture().turned;
    double decodeSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QImage pixels = decodeWithLibjpegTurbo(path);
        benchmark::DoNotOptimize(pixels.constBits());
        decodeSeconds += double(timer.nsecsElapsed()) / 1e9;
        // Drops the decoded picture between the two timings, so freeing it counts in neither and
        // its buffer is gone before the load starts.
        pixels = QImage();
        timer.restart();
        auto image = QMImage::initWithContentsOfFile(path, true);
        benchmark::DoNotOptimize(image.get());
        loadSeconds += double(timer.nsecsElapsed()) / 1e9;
    }
    // The ratio is taken from the sums, so long passes weigh more. With 0.8 s of decoding and 1.0
    // s of loading over 8 passes it is 1.25, from 100 and 125 ms.
    state.counters["ratio"] = loadSeconds / decodeSeconds;
    state.counters["decode_ms"] = decodeSeconds * 1000 / double(state.iterations());
    state.counters["load_ms"] = loadSeconds * 1000 / double(state.iterations());
    state.SetLabel(state.range(0) == 1 ? "orientation 1" : "orientation 6");
}
BENCHMARK(BM_LoadAgainstDecodeRatio)->Arg(1)->Arg(6)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory figures from /proc; writing 5 to clear_refs resets the peak.
long procStatusKB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a field from matching a longer name. "VmRSS:   1234 kB" loses the prefix, is
    // trimmed to "1234 kB" and yields 1234.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

void BM_PeakMemoryWhileLoading(benchmark::State& state)
{
    const QString path = state.range(0) == 1 ? fixture().upright : fixture().turned;
    double buffers = 0;
    for (auto _ : state) {
        // The present size is read before the load, so the peak is measured as growth over what
        // the process already held.
        const long before = procStatusKB("VmRSS");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("cannot reset the peak resident size");
            break;
        }
        // QFile buffers the write; closing passes the "5" to the kernel before loading begins.
        reset.close();
        auto image = QMImage::initWithContentsOfFile(path, true);
        const long peak = procStatusKB("VmHWM");
        // Kilobytes become bytes and are divided by one full-size buffer: growth of 187,500 KB is
        // 192,000,000 bytes, or 2.0.
        buffers = double(peak - before) * 1024.0 / (double(kWidth) * kHeight * 4);
        benchmark::DoNotOptimize(image.get());
    }
    state.counters["ARGB_buffers_at_peak"] = buffers;
    state.SetLabel(state.range(0) == 1 ? "orientation 1" : "orientation 6");
}
// One pass only, since memory kept by the allocator after a first load would raise the starting
// size and hide part of the next growth.
BENCHMARK(BM_PeakMemoryWhileLoading)->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// Hands BenchMain the making of both JPEGs; once it has run, the benchmarks find them ready.
const BenchMain preparation([] {
    fixture();
});

// Export speed and memory on a 24-megapixel picture made here:
//  - libjpeg-turbo alone compressing the bitmap at quality 90 (the reference);
//  - the export encoders (rows pulled from the premultiplied bitmap, metadata
//    written with exiv2) for JPEG at quality 0.9, PNG and TIFF: time and bytes.
#include "DataProvidedImage.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients with detail and noise, so the encoders see realistic entropy.
QImage photoLikeBitmap(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24u));
            const int r = (x * 255 / width + n) & 0xff;
            const int g = (y * 255 / height + ((x / 37) % 7) * 9 + n) & 0xff;
            const int b = (((x ^ y) >> 4) & 0x7f) + n;
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

const QImage& bitmap()
{
    static const QImage image = photoLikeBitmap(kWidth, kHeight);
    return image;
}

QVariantMap exportProperties()
{
    return {{ImageProperties::kOrientation, 1},
            {ImageProperties::kDPIWidth, 300},
            {ImageProperties::kDPIHeight, 300},
            {ImageProperties::kTIFFDictionary,
             QVariantMap{{ImageProperties::kTIFFSoftware, QStringLiteral("Gildmark 3.0 for Mac")},
                         {ImageProperties::kTIFFXResolution, 300},
                         {ImageProperties::kTIFFYResolution, 300},
                         {ImageProperties::kTIFFOrientation, 1}}}};
}

void BM_LibjpegTurboAloneQuality90(benchmark::State& state)
{
    const QImage& pixels = bitmap();
    size_t bytes = 0;
    for (auto _ : state) {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = JDIMENSION(pixels.width());
        info.image_height = JDIMENSION(pixels.height());
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        bytes = size;
        free(out);
    }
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bitmap();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

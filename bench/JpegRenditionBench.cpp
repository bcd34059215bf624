// The eighth-size picture of a 24-megapixel (6000 x 4000) and a
// 100-megapixel (12248 x 8165) JPEG written here, plain and with a restart
// marker after every row of blocks, side by side in one run:
//  - libjpeg's eighth-size decode in one go (the picture data on one thread);
//  - the rendition read from the blocks' DC values in pieces at once
//    (JpegRendition), with how many pieces it read and how many it read
//    again because their own start never met the reading before.
// Both from the file's bytes in memory; the photo opened in a window adds
// reading the file and drawing (OpenPhotoBench).
#include "BenchMain.h"
#include "BenchPictures.h"
#include "JpegReader.h"
#include "JpegRendition.h"

#include <QBuffer>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <jpeglib.h>

namespace {

struct Photo {
    int width;
    int height;
    bool restarts;
};
constexpr Photo kPhotos[] = {{6000, 4000, false}, {12248, 8165, false}, {6000, 4000, true}, {12248, 8165, true}};
constexpr int kPhotoCount = int(std::size(kPhotos));

// Quality 90, as OpenPhotoBench writes them.
QByteArray jpegOf(const QImage& image, bool restarts)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (restarts)
        info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

QByteArray& photo(int index)
{
    static QByteArray photos[kPhotoCount];
    if (photos[index].isEmpty())
        photos[index] = jpegOf(photoLikePicture(kPhotos[index].width, kPhotos[index].height), kPhotos[index].restarts);
    return photos[index];
}

void label(benchmark::State& state, int index)
{
    state.SetLabel(QStringLiteral("%1 x %2%3, %4 MB")
                       .arg(kPhotos[index].width)
                       .arg(kPhotos[index].height)
                       .arg(kPhotos[index].restarts ? QStringLiteral(" with restart markers") : QString())
                       .arg(photo(index).size() / 1e6, 0, 'f', 1)
                       .toStdString());
}

void BM_LibjpegEighth(benchmark::State& state)
{
    const int index = int(state.range(0));
    const QByteArray& jpeg = photo(index);
    JpegReader::Options options;
    options.reduction = 8;
    for (auto _ : state) {
        QImage image;
        if (JpegReader::decode(jpeg, &image, 0, options) != JpegReader::Result::Decoded) {
            state.SkipWithError("libjpeg could not decode the photo");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    label(state, index);
}
BENCHMARK(BM_LibjpegEighth)->DenseRange(0, kPhotoCount - 1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenditionFromDC(benchmark::State& state)
{
    const int index = int(state.range(0));
    const QByteArray& jpeg = photo(index);
    JpegRendition::Report report;
    for (auto _ : state) {
        const QImage image = JpegRendition::decode(jpeg, {}, &report);
        if (image.isNull()) {
            state.SkipWithError("the rendition declined the photo");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["pieces"] = report.pieces;
    state.counters["read_again"] = report.readAgain;
    label(state, index);
}
BENCHMARK(BM_RenditionFromDC)->DenseRange(0, kPhotoCount - 1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

const BenchMain preparation([] {
    for (int i = 0; i < kPhotoCount; ++i)
        photo(i);
    std::fprintf(stderr, "%d cores\n", QThread::idealThreadCount());
});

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
#include "LibjpegCompressor.h"

#include <QBuffer>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <iterator>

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
    LibjpegCompressor::Options options;
    options.restartRows = restarts ? 1 : 0;
    return LibjpegCompressor::compress(image, options);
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
    options.eighths = 1;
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

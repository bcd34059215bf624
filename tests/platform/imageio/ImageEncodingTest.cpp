#include "DataProvidedImage.h"
#include "ImageEncoding.h"
#include "PixelBandSource.h"

#include "LibjpegCompressor.h"
#include "TestFiles.h"
#include "WorkerThreads.h"

#include <atomic>
#include <cstring>
#include <png.h>
#include <tiffio.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// A bitmap with an opaque gradient, a half-transparent band, a fully
// transparent margin on the left and a few nearly transparent pixels.
QImage sampleBitmap(int width = 61, int height = 37)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int alpha = 255;
            if (x < 5)
                alpha = 0;
            else if (y > height / 2)
                alpha = 128;
            else if (x == width - 1)
                alpha = 3 + y;
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x + y) % 256, alpha));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage readBack(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

TEST(DataProvidedImage, StraightValuesPremultiplyBackToTheSameValue)
{
    for (int a = 1; a < 256; ++a) {
        for (int c = 0; c <= a; ++c) {
            const int s = StraightFromPremultiplied(uchar(c), uchar(a));
            ASSERT_EQ(int(std::lround(s * a / 255.0)), c) << "alpha " << a << " value " << c;
        }
    }
    EXPECT_EQ(StraightFromPremultiplied(0, 0), 0);
    EXPECT_EQ(StraightFromPremultiplied(200, 255), 200);
    EXPECT_EQ(StraightFromPremultiplied(64, 128), 128);
}

TEST(ImageEncoding, TypeIdentifiersNameTheThreeFormats)
{
    EXPECT_EQ(ImageFormatForTypeIdentifier("public.jpeg"), ImageFormat::JPEG);
    EXPECT_EQ(ImageFormatForTypeIdentifier("public.png"), ImageFormat::PNG);
    EXPECT_EQ(ImageFormatForTypeIdentifier("public.tiff"), ImageFormat::TIFF);
    EXPECT_FALSE(ImageFormatForTypeIdentifier("com.adobe.pdf"));
    for (auto f : {ImageFormat::JPEG, ImageFormat::PNG, ImageFormat::TIFF})
        EXPECT_EQ(ImageFormatForTypeIdentifier(TypeIdentifierForImageFormat(f)), f);
}

// PNG and TIFF keep straight alpha: each pixel read back by Qt's own decoders
// is the straight form of the premultiplied source, transparent margins stay
// transparent, and both premultiplied layouts give the same file. Qt reads
// PNG's straight values as they are (compared exactly); its TIFF reader goes
// through libtiff's premultiplied RGBA path, so TIFF is compared premultiplied,
// within one level.
TEST(ImageEncoding, PngAndTiffReadBackAsThePixelsOfTheBitmap)
{
    const QImage source = sampleBitmap();
    for (auto format : {ImageFormat::PNG, ImageFormat::TIFF}) {
        std::optional<QByteArray> first;
        for (auto layout : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied}) {
            DataProvidedImage image(source.convertToFormat(layout));
            const auto data = EncodeImage(image, format, {.quality = {}, .dpi = 300.0});
            ASSERT_TRUE(data);
            if (first)
                EXPECT_EQ(*data, *first) << "layouts differ for format " << int(format);
            first = data;
            const QImage decoded = readBack(*data);
            ASSERT_EQ(decoded.size(), source.size());
            EXPECT_NEAR(decoded.dotsPerMeterX(), 300 / 0.0254, 1.0);
            EXPECT_NEAR(decoded.dotsPerMeterY(), 300 / 0.0254, 1.0);
            const QImage straight = decoded.convertToFormat(QImage::Format_ARGB32);
            const QImage premultiplied = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < source.height(); ++y) {
                for (int x = 0; x < source.width(); ++x) {
                    const QRgb s = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x];
                    const int a = qAlpha(s);
                    if (format == ImageFormat::PNG) {
                        const QRgb expected = qRgba(StraightFromPremultiplied(uchar(qRed(s)), uchar(a)),
                                                    StraightFromPremultiplied(uchar(qGreen(s)), uchar(a)),
                                                    StraightFromPremultiplied(uchar(qBlue(s)), uchar(a)), a);
                        ASSERT_EQ(straight.pixel(x, y), expected) << "at " << x << "," << y;
                    } else {
                        const QRgb got = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y))[x];
                        ASSERT_EQ(qAlpha(got), a);
                        ASSERT_NEAR(qRed(got), qRed(s), 1) << "at " << x << "," << y;
                        ASSERT_NEAR(qGreen(got), qGreen(s), 1) << "at " << x << "," << y;
                        ASSERT_NEAR(qBlue(got), qBlue(s), 1) << "at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// JPEG has no alpha: it carries the premultiplied colour (the image over
// black). Tolerance at quality 0.95 on this smooth picture: mean absolute
// error per channel at most 2, no channel off by more than 24.
TEST(ImageEncoding, JpegReadsBackAsTheImageOverBlackWithinTolerance)
{
    QImage source(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qPremultiply(qRgba(40 + x * 2, 200 - y * 2, 90 + x + y, y < 24 ? 255 : 160)));
    DataProvidedImage image(source);
    const auto data = EncodeImage(image, ImageFormat::JPEG, {.quality = 0.95, .dpi = 300.0});
    ASSERT_TRUE(data);
    const QImage back = readBack(*data).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), source.size());
    EXPECT_NEAR(back.dotsPerMeterX(), 300 / 0.0254, 1.0);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb s = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x];
            const QRgb b = back.pixel(x, y);
            for (int d : {qRed(s) - qRed(b), qGreen(s) - qGreen(b), qBlue(s) - qBlue(b)}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
    }
    EXPECT_LE(total / (source.width() * source.height() * 3), 2.0);
    EXPECT_LE(worst, 24);
}

TEST(ImageEncoding, JpegQualityChangesTheSize)
{
    DataProvidedImage low(sampleBitmap(200, 150)), high(sampleBitmap(200, 150));
    const auto small = EncodeImage(low, ImageFormat::JPEG, {.quality = 0.1, .dpi = {}});
    const auto large = EncodeImage(high, ImageFormat::JPEG, {.quality = 1.0, .dpi = {}});
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->size() * 2, large->size());
}

// Every format reads each row once, in order, reporting progress up to 100,
// and stops reading at the first refused row when cancelled.
TEST(ImageEncoding, ReadsRowsWithProgressAndStopsOnCancel)
{
    const QImage source = sampleBitmap(40, 20);
    for (auto format : {ImageFormat::JPEG, ImageFormat::PNG, ImageFormat::TIFF}) {
        std::vector<double> progress;
        DataProvidedImage image(source, [&](double p) { progress.push_back(p); });
        ASSERT_TRUE(EncodeImage(image, format, {}));
        ASSERT_EQ(progress.size(), 20u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_DOUBLE_EQ(progress.front(), 5.0);
        EXPECT_DOUBLE_EQ(progress.back(), 100.0);

        int asked = 0;
        std::vector<double> partial;
        DataProvidedImage cancelled(
            source, [&](double p) { partial.push_back(p); }, [&] { return ++asked > 7; });
        EXPECT_FALSE(EncodeImage(cancelled, format, {}));
        EXPECT_TRUE(cancelled.wasCancelled());
        EXPECT_EQ(partial.size(), 7u);
    }
}

TEST(ImageEncoding, EmptyImageGivesNoData)
{
    DataProvidedImage empty{QImage()};
    for (auto format : {ImageFormat::JPEG, ImageFormat::PNG, ImageFormat::TIFF})
        EXPECT_FALSE(EncodeImage(empty, format, {}));
}

namespace {

// Bands cut from one bitmap, drawn on the thread pool.
class BitmapBands : public PixelBandSource {
public:
    BitmapBands(QImage bitmap, int rows, int inFlight = 4)
        : m_bitmap(std::move(bitmap)), m_rows(rows), m_inFlight(inFlight)
    {
    }
    QSize size() const override { return m_bitmap.size(); }
    QColorSpace colorSpace() const override { return QColorSpace(QColorSpace::SRgb); }
    int bandHeight() const override { return m_rows; }
    int bandsInFlight() const override { return m_inFlight; }
    bool drawBand(int index, QImage& band) override
    {
        ++drawn;
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(band.scanLine(y), m_bitmap.constScanLine(index * m_rows + y), size_t(band.width()) * 4);
        return !m_stopped;
    }
    void stop() override { m_stopped = true; }
    void resume() override { m_stopped = false; }
    std::atomic<int> drawn = 0;

private:
    QImage m_bitmap;
    int m_rows;
    int m_inFlight;
    std::atomic<bool> m_stopped = false;
};

} // namespace

// Bands compressed in parallel and written in order make the very stream one
// compressor writes with one restart interval per band (the last band short).
TEST(ImageEncoding, JpegInBandsEqualsOneCompressorWithRestartIntervals)
{
    const QImage bitmap = sampleBitmap(333, 250);
    for (int rows : {16, 64}) {
        DataProvidedImage image(std::make_shared<BitmapBands>(bitmap, rows));
        const auto data = EncodeImage(image, ImageFormat::JPEG, {.quality = 0.9, .dpi = {}});
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, LibjpegCompressor::compress(bitmap, {.quality = 90, .restartRows = rows / 16}))
            << rows << " rows a band";
        EXPECT_EQ(readBack(*data).size(), bitmap.size());
    }
}

// Rows read from bands come out as the bitmap's, and a cancel stops the read
// within a band: far fewer bands drawn than the picture has.
TEST(ImageEncoding, BandsStreamToEveryEncoderAndStopOnCancel)
{
    const QImage bitmap = sampleBitmap(120, 640);
    for (ImageFormat format : {ImageFormat::PNG, ImageFormat::TIFF}) {
        DataProvidedImage whole(bitmap);
        DataProvidedImage banded(std::make_shared<BitmapBands>(bitmap, 16));
        EXPECT_EQ(EncodeImage(banded, format, {}), EncodeImage(whole, format, {}));
    }
    auto bands = std::make_shared<BitmapBands>(bitmap, 16);
    double last = 0;
    DataProvidedImage cancelled(bands, [&](double p) { last = p; }, [&] { return last >= 10; });
    EXPECT_FALSE(EncodeImage(cancelled, ImageFormat::PNG, {}));
    EXPECT_TRUE(cancelled.wasCancelled());
    EXPECT_LT(bands->drawn.load(), 40 / 2);
}

namespace {

// A picture decoded by the reference libraries themselves (libpng's and
// libtiff's own readers), as straight RGBA, with the number of channels the
// file stores.
struct Decoded {
    QImage straight; // ARGB32, straight alpha
    int channels = 0;
};

Decoded decodeWithLibpng(const QByteArray& data)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size())))
        return {};
    Decoded out;
    out.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    image.format = PNG_FORMAT_BGRA; // ARGB32 on little-endian hosts
    out.straight = QImage(int(image.width), int(image.height), QImage::Format_ARGB32);
    if (!png_image_finish_read(&image, nullptr, out.straight.bits(), out.straight.bytesPerLine(), nullptr))
        return {};
    return out;
}

// libtiff gives premultiplied values for unassociated alpha; they come back
// straight here through the same exact table the encoder uses.
Decoded decodeWithLibtiff(const QByteArray& data)
{
    const QString path = TestFiles::newFolder() + "/read.tif";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<uint32_t> raster(size_t(width) * height);
    Decoded out;
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        out.channels = samples;
        out.straight = QImage(int(width), int(height), QImage::Format_ARGB32);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = raster[size_t(y) * width + x];
                const auto a = uchar(TIFFGetA(p));
                out.straight.setPixel(int(x), int(y),
                                      qRgba(StraightFromPremultiplied(uchar(TIFFGetR(p)), a),
                                            StraightFromPremultiplied(uchar(TIFFGetG(p)), a),
                                            StraightFromPremultiplied(uchar(TIFFGetB(p)), a), a));
            }
    }
    TIFFClose(tif);
    return out;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// The straight form of a premultiplied bitmap, as the lossless files keep it.
QImage straightOf(const QImage& premultiplied)
{
    QImage out(premultiplied.size(), QImage::Format_ARGB32);
    for (int y = 0; y < premultiplied.height(); ++y)
        for (int x = 0; x < premultiplied.width(); ++x) {
            const QRgb s = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y))[x];
            const auto a = uchar(qAlpha(s));
            out.setPixel(x, y, qRgba(StraightFromPremultiplied(uchar(qRed(s)), a),
                                     StraightFromPremultiplied(uchar(qGreen(s)), a),
                                     StraightFromPremultiplied(uchar(qBlue(s)), a), a));
        }
    return out;
}

// An opaque photo-like bitmap, tall enough for many pieces of rows; with
// `hole`, one pixel near the bottom is half transparent.
QImage tallBitmap(bool hole)
{
    QImage image(301, 1400, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x ^ y) % 256, (y * 3) % 256));
    if (hole)
        image.setPixel(150, 1390, qPremultiply(qRgba(200, 100, 50, 128)));
    return image;
}

} // namespace

// PNG and TIFF of an opaque picture carry no alpha channel; a picture with a
// single pixel that is not opaque, even in the last band to arrive, keeps it
// (the encoder starts over with alpha and its progress never goes back).
// Every file reads back through libpng's and libtiff's own readers as the
// straight pixels of the picture, and a picture drawn in bands gives the
// same bytes as the bitmap.
TEST(ImageEncoding, LosslessFilesCarryAlphaOnlyWhenAPixelIsNotOpaque)
{
    struct Case {
        const char* name;
        bool hole;
        int channels;
    };
    for (const Case& c : {Case{"opaque", false, 3}, Case{"one pixel half transparent", true, 4}}) {
        const QImage bitmap = tallBitmap(c.hole);
        for (ImageFormat format : {ImageFormat::PNG, ImageFormat::TIFF}) {
            SCOPED_TRACE(std::string(c.name) + (format == ImageFormat::PNG ? " PNG" : " TIFF"));
            DataProvidedImage whole(bitmap);
            std::vector<double> progress;
            DataProvidedImage banded(std::make_shared<BitmapBands>(bitmap, 64),
                                     [&](double p) { progress.push_back(p); });
            const auto fromBitmap = EncodeImage(whole, format, {.quality = {}, .dpi = 300.0});
            const auto fromBands = EncodeImage(banded, format, {.quality = {}, .dpi = 300.0});
            ASSERT_TRUE(fromBitmap && fromBands);
            EXPECT_EQ(*fromBands, *fromBitmap);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            ASSERT_FALSE(progress.empty());
            EXPECT_DOUBLE_EQ(progress.back(), 100.0);
            const Decoded back = format == ImageFormat::PNG ? decodeWithLibpng(*fromBands) : decodeWithLibtiff(*fromBands);
            EXPECT_EQ(back.channels, c.channels);
            ASSERT_EQ(back.straight.size(), bitmap.size());
            // libtiff hands out premultiplied values: a level either way at alpha 128.
            EXPECT_LE(largestDifference(back.straight, straightOf(bitmap)), format == ImageFormat::PNG ? 0 : 2);
        }
    }
}

// Pieces of a wide picture are shorter than its bands: a band boundary cuts
// pieces anywhere, and a band completes pieces that earlier bands began. The
// file is the same whatever the band height (bands arriving in any order on
// the pool), the same as from the whole bitmap, and reads back as the
// picture through libpng and libtiff, opaque or not.
TEST(ImageEncoding, LosslessPiecesCutByBandsAnywhereGiveOneFile)
{
    for (bool hole : {false, true}) {
        QImage bitmap(2000, 200, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                bitmap.setPixel(x, y, qRgb((x * 5 + y * 3) % 256, (x / 7 ^ y) % 256, (x + y * y) % 256));
        if (hole)
            bitmap.setPixel(1000, 170, qPremultiply(qRgba(30, 60, 90, 64)));
        for (ImageFormat format : {ImageFormat::PNG, ImageFormat::TIFF}) {
            SCOPED_TRACE(std::string(hole ? "half transparent pixel" : "opaque") +
                         (format == ImageFormat::PNG ? " PNG" : " TIFF"));
            DataProvidedImage whole(bitmap);
            const auto fromBitmap = EncodeImage(whole, format, {});
            ASSERT_TRUE(fromBitmap);
            for (int rows : {16, 40, 112, 200}) {
                DataProvidedImage banded(std::make_shared<BitmapBands>(bitmap, rows));
                EXPECT_EQ(EncodeImage(banded, format, {}), fromBitmap) << rows << " rows a band";
            }
            const Decoded back =
                format == ImageFormat::PNG ? decodeWithLibpng(*fromBitmap) : decodeWithLibtiff(*fromBitmap);
            EXPECT_EQ(back.channels, hole ? 4 : 3);
            ASSERT_EQ(back.straight.size(), bitmap.size());
            EXPECT_LE(largestDifference(back.straight, straightOf(bitmap)), format == ImageFormat::PNG ? 0 : 2);
        }
    }
}

// Processing that holds bytes of its own for every band keeps fewer bands in
// flight: no more than fit, with their pixels, into what the source's bands
// alone would take (rows of 256 bytes; the source allows 8 bands).
TEST(DataProvidedImage, BandsInFlightKeepWithinTheBytesOfTheBandsAlone)
{
    struct Case {
        qint64 heldBytesPerRow;
        int inFlight;
    };
    const QImage bitmap = sampleBitmap(64, 640);
    for (const Case& c : {Case{0, 8}, Case{256, 4}, Case{3 * 256, 2}, Case{100 * 256, 2}}) {
        auto bands = std::make_shared<BitmapBands>(bitmap, 16, 8);
        DataProvidedImage image(bands);
        int drawnBeforeFirstHandedOver = -1;
        const bool done = image.processBandsInOrder(
            [](int, int, const QImage& band) -> std::any { return band.height(); },
            [&](int index, std::any&) {
                if (index == 0) {
                    // Whatever was started is drawn by now.
                    WorkerThreads::poolForCurrentThread()->waitForDone();
                    drawnBeforeFirstHandedOver = bands->drawn.load();
                }
                return true;
            },
            false, c.heldBytesPerRow);
        EXPECT_TRUE(done);
        EXPECT_EQ(drawnBeforeFirstHandedOver, c.inFlight) << c.heldBytesPerRow << " bytes held a row";
        EXPECT_EQ(bands->drawn.load(), 40);
    }
}

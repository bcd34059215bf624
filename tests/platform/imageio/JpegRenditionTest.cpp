#include "JpegRendition.h"

#include "GoldenImage.h"
#include "JpegReader.h"
#include "TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cstdlib>
#include <jpeglib.h>

namespace {

// How a test JPEG is written.
struct Coding {
    int h = 2; // the luma's sampling factors; the colour planes' are 1
    int v = 2;
    bool grey = false;
    int restartRows = 0;
    bool progressive = false;
};

QByteArray jpegOf(const QImage& image, const Coding& coding)
{
    const QImage pixels = coding.grey ? image.convertToFormat(QImage::Format_Grayscale8)
                                      : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(pixels.width());
    info.image_height = JDIMENSION(pixels.height());
    info.input_components = coding.grey ? 1 : 3;
    info.in_color_space = coding.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (!coding.grey) {
        info.comp_info[0].h_samp_factor = coding.h;
        info.comp_info[0].v_samp_factor = coding.v;
    }
    info.restart_in_rows = coding.restartRows;
    if (coding.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(pixels.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// Smooth shades with grain and some hard edges, as in a photo.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(20u));
            const int r = x * 200 / width + n + (((x / 53 + y / 41) % 3) == 0 ? 30 : 0);
            const int g = y * 180 / height + n + (x > width / 3 ? 40 : 0);
            const int b = 60 + ((x + y) % 97) + n;
            row[x] = qRgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
        }
    }
    return image;
}

// libjpeg's own eighth-size decode.
QImage libjpegEighth(const QByteArray& jpeg, int orientation = 1)
{
    JpegReader::Options options;
    options.eighths = 1;
    options.orientation = orientation;
    QImage image;
    EXPECT_EQ(JpegReader::decode(jpeg, &image, 0, options), JpegReader::Result::Decoded);
    return image;
}

// The first byte of the picture data.
qsizetype pictureData(const QByteArray& jpeg)
{
    return qsizetype(JpegReader::headerLength(jpeg));
}

} // namespace

// The eighth-size picture, the data read in pieces from arbitrary bytes or
// between restart markers, is libjpeg's eighth-size picture.
TEST(JpegRendition, GivesLibjpegsEighthSizePictureForEveryLayout)
{
    struct Case {
        const char* name;
        Coding coding;
        int width;
        int height;
        int pieces;
        int tolerance;
    };
    const Case cases[] = {
        {"420", {2, 2}, 1200, 800, 0, 1},
        {"420-odd-size-3-pieces", {2, 2}, 1001, 667, 3, 1},
        {"420-7-pieces", {2, 2}, 1203, 805, 7, 1},
        {"420-restarts", {2, 2, false, 1}, 1001, 667, 0, 1},
        {"422-5-pieces", {2, 1}, 999, 601, 5, 1},
        {"422-restarts-every-2-rows", {2, 1, false, 2}, 999, 601, 0, 1},
        {"444-9-pieces", {1, 1}, 803, 611, 9, 1},
        {"444-restarts", {1, 1, false, 1}, 803, 611, 0, 1},
        {"grey-4-pieces", {1, 1, true}, 1111, 703, 4, 1},
        {"grey-restarts", {1, 1, true, 3}, 1111, 703, 0, 1},
        {"one-piece", {2, 2}, 517, 301, 1, 1},
        {"tiny", {2, 2}, 9, 7, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = jpegOf(photoLike(c.width, c.height), c.coding);
        JpegRendition::Report report;
        const QImage fast = JpegRendition::decode(jpeg, {.pieces = c.pieces}, &report);
        ASSERT_FALSE(fast.isNull());
        EXPECT_EQ(report.restartMarkers, c.coding.restartRows > 0);
        if (c.pieces > 0)
            EXPECT_EQ(report.pieces, c.pieces);
        const QImage expected = libjpegEighth(jpeg);
        ASSERT_EQ(fast.size(), expected.size());
        EXPECT_EQ(fast.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(GoldenImage::matches(fast, expected, QString::fromLatin1(c.name), {.channel = c.tolerance}));
    }
}

// A screen decode at an eighth of the size takes that road, turned upright
// by the EXIF orientation, in the colour space of the file.
TEST(JpegRendition, IsTheReadersEighthSizeDecodeForTheScreen)
{
    QImage picture = photoLike(640, 480);
    picture.setColorSpace(QColorSpace::AdobeRgb);
    const QByteArray qtJpeg = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 92);
        return bytes;
    }();
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        JpegReader::Options options;
        options.eighths = 1;
        options.orientation = orientation;
        options.inBands = true;
        QImage screen;
        ASSERT_EQ(JpegReader::decode(qtJpeg, &screen, 100, options), JpegReader::Result::Decoded);
        const QImage expected = libjpegEighth(qtJpeg, orientation);
        ASSERT_EQ(screen.size(), expected.size());
        EXPECT_TRUE(GoldenImage::matches(screen, expected, QStringLiteral("orientation-%1").arg(orientation),
                                         {.channel = 1}));
        EXPECT_EQ(screen.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    }
    EXPECT_FALSE(JpegRendition::decode(qtJpeg).isNull());
}

// What it does not read, or data that is damaged or ends early, gives no
// picture; the reader's screen decode then gives libjpeg's picture or its
// failure (libjpeg reads through some damage without a word).
TEST(JpegRendition, LeavesToLibjpegWhatItDoesNotRead)
{
    const QImage picture = photoLike(700, 500);
    const QByteArray progressive = jpegOf(picture, {2, 2, false, 0, true});
    QByteArray truncated = jpegOf(picture, {2, 2});
    truncated.chop(truncated.size() / 3);
    // A run of one bits is no Huffman code: once near the start of a piece
    // read from an arbitrary byte, once in the middle of the data, once
    // between restart markers.
    const auto damaged = [](QByteArray jpeg, double where) {
        const qsizetype data = pictureData(jpeg);
        const qsizetype at = data + qsizetype(double(jpeg.size() - data) * where);
        jpeg.replace(at, 40, QByteArray("\xFF\x00", 2).repeated(20));
        return jpeg;
    };
    struct Case {
        const char* name;
        QByteArray jpeg;
    };
    const Case cases[] = {
        {"progressive", progressive},
        {"truncated", truncated},
        {"damaged-near-a-piece-start", damaged(jpegOf(picture, {2, 2}), 1.0 / 3 + 0.01)},
        {"damaged-in-the-middle", damaged(jpegOf(picture, {2, 2}), 0.55)},
        {"damaged-between-restarts", damaged(jpegOf(picture, {2, 2, false, 1}), 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(JpegRendition::decode(c.jpeg, {.pieces = 3}).isNull());
        JpegReader::Options options;
        options.eighths = 1;
        QImage plain;
        const JpegReader::Result libjpeg = JpegReader::decode(c.jpeg, &plain, 100, options);
        options.inBands = true;
        QImage screen;
        ASSERT_EQ(JpegReader::decode(c.jpeg, &screen, 100, options), libjpeg);
        if (libjpeg == JpegReader::Result::Decoded)
            EXPECT_TRUE(GoldenImage::matches(screen, plain, QString::fromLatin1(c.name)));
    }
    QImage image;
    JpegReader::Options options;
    options.eighths = 1;
    EXPECT_EQ(JpegReader::decode(progressive, &image, 100, options), JpegReader::Result::Decoded);
    EXPECT_EQ(JpegReader::decode(truncated, &image, 100, options), JpegReader::Result::Failed);
}

// Data whose codes repeat with the MCU's length never falls into step from
// an arbitrary byte: the pieces are read again from where the piece before
// ended, and the picture is still right.
TEST(JpegRendition, ReadsAPieceAgainWhenItsStartNeverMeetsTheReadingBefore)
{
    QImage flat(1600, 1200, QImage::Format_RGB32);
    flat.fill(qRgb(120, 90, 200));
    const QByteArray jpeg = jpegOf(flat, {2, 2});
    const QImage expected = libjpegEighth(jpeg);
    int readAgain = 0;
    for (int pieces : {2, 3, 5, 8}) {
        SCOPED_TRACE(pieces);
        JpegRendition::Report report;
        const QImage fast = JpegRendition::decode(jpeg, {.pieces = pieces}, &report);
        ASSERT_FALSE(fast.isNull());
        EXPECT_TRUE(GoldenImage::matches(fast, expected, QStringLiteral("flat-%1").arg(pieces), {.channel = 1}));
        readAgain += report.readAgain;
    }
    EXPECT_GT(readAgain, 0);
}

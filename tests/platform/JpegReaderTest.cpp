/*
 * Decodes JPEG pictures from files and from memory and compares the pixels with those of Qt's own
 * reader. For the failures, pictures are encoded on the spot, and helpers find marker segments in
 * the bytes in order to cut, overwrite or relabel them. The reader then has to answer with the
 * right Result, a reason and a null image, and not with part of a picture. The numeric limit
 * passed along bounds the size of the decoded pixels in megabytes.
 */
#include "JpegReader.h"

#include "TestFiles.h"
#include "TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

// The largest gap in any channel over the whole picture, 0 for equal ones. The second picture is
// read at the coordinates of the first, so the sizes must be compared beforehand. The formats may
// differ, as pixel() gives unpremultiplied values for both.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(JpegReader, DecodesTheSamePixelsAsQtsReaderIntoPremultipliedArgb)
{
    const QString folder = TestFiles::newFolder();
    // Neither 37 nor 23 is a multiple of 8, the side of a JPEG block, so the blocks at the right
    // and lower edges are only partly used.
    QImage colour = TestImages::quadrants(37, 23);
    colour.setColorSpace(QColorSpace::AdobeRgb);
    // Gray input has to come out as 32-bit colour pixels too.
    QImage gray = TestImages::quadrants(16, 9).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/c.jpg", colour));
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/g.jpg", gray));

    for (const QString name : {"c.jpg", "g.jpg"}) {
        QImage decoded;
        ASSERT_EQ(JpegReader::read(folder + "/" + name, &decoded, 100), JpegReader::Result::Decoded) << name.toStdString();
        EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        QImageReader reference(folder + "/" + name);
        const QImage expected = reference.read();
        ASSERT_EQ(decoded.size(), expected.size());
        // Two decoders may round differently in the transform and in the colour conversion, so a
        // gap of up to 2 of 255 levels is accepted.
        EXPECT_LE(maxChannelDifference(decoded, expected), 2) << name.toStdString();
    }
    QImage decoded;
    // A limit of 0 does not refuse the picture, although its pixels take 37 x 23 x 4 = 3404 bytes.
    JpegReader::read(folder + "/c.jpg", &decoded, 0);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

TEST(JpegReader, SortsOutWhatItCannotDecode)
{
    const QString folder = TestFiles::newFolder();
    QImage image;
    EXPECT_EQ(JpegReader::read(folder + "/missing.jpg", &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::quadrants(8, 8).save(folder + "/p.png"));
    EXPECT_EQ(JpegReader::read(folder + "/p.png", &image, 0), JpegReader::Result::NotJpeg);

    QFile broken(folder + "/broken.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // FF D8 opens the data as a JPEG, so the answer is Failed and not NotJpeg. The table segment
    // FF DB then claims a length of 2, which covers nothing but the length field itself.
    broken.write(QByteArray("\xFF\xD8\xFF\xDB\x00\x02garbage", 13));
    broken.close();
    EXPECT_EQ(JpegReader::read(broken.fileName(), &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::writeJpeg(folder + "/big.jpg", TestImages::quadrants(1024, 1024)));
    EXPECT_EQ(JpegReader::read(folder + "/big.jpg", &image, 3), JpegReader::Result::TooLarge); // 4 MB of pixels
    // None of the four refusals has left a picture behind.
    EXPECT_TRUE(image.isNull());
}

namespace {

QByteArray jpegBytes(const QImage& image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Where the coded picture data starts: just after the start-of-scan segment.
qsizetype scanDataStart(const QByteArray& jpeg)
{
    // The two bytes after the marker give the segment's length, high byte first, counting
    // themselves but not the marker. With the marker at 600 and the length 00 0C, the data starts
    // at 600 + 2 + 12 = 614. Without a marker the answer is -1.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return sos < 0 ? -1 : sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// The frame header's height and width set to the given size.
QByteArray claimingSize(QByteArray jpeg, int width, int height)
{
    // FF C0 opens the header of a baseline frame, so the picture must be coded that way. Two
    // length bytes and one for the precision follow, which puts the height at offset 5 and the
    // width at 7. 27000 becomes the bytes 105 and 120, as 105 x 256 + 120 = 27000.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

} // namespace

TEST(JpegReader, DataThatEndsEarlyOrIsCorruptFailsWithAReason)
{
    // Noise compresses badly, so the picture data is long and the cuts and the overwritten places
    // below fall well inside it.
    const QByteArray good = jpegBytes(TestImages::noise(200, 160));
    const qsizetype data = scanDataStart(good);
    ASSERT_GT(data, 0);
    const qsizetype end = good.size() - 2; // the end marker
    // Overwrites as many bytes as it is given, so the total length and the offsets of everything
    // behind stay the same.
    auto corrupted = [&](qsizetype at, const QByteArray& bytes) {
        QByteArray damaged = good;
        damaged.replace(at, bytes.size(), bytes);
        return damaged;
    };
    struct Case {
        const char* name;
        QByteArray jpeg;
        JpegReader::Result result;
        const char* reason; // words the reason holds, for a failure
    };
    // Three groups: stray bytes around complete picture data are forgiven, missing data "ends
    // early", and bytes that contradict the format are "damaged". Even a cut 200 bytes before the
    // end is a failure, although nearly the whole picture could be shown.
    const Case cases[] = {
        {"whole", good, JpegReader::Result::Decoded, ""},
        {"junk after the end", good + QByteArray(64, '\x55'), JpegReader::Result::Decoded, ""},
        {"junk before the end marker", good.left(end) + QByteArray(3, '\0') + good.mid(end),
         JpegReader::Result::Decoded, ""},
        {"cut in the headers", good.left(data - 40), JpegReader::Result::Failed, "ends early"},
        {"cut at the picture data", good.left(data), JpegReader::Result::Failed, "ends early"},
        {"cut after a tenth", good.left(data + (end - data) / 10), JpegReader::Result::Failed, "ends early"},
        {"cut halfway", good.left(data + (end - data) / 2), JpegReader::Result::Failed, "ends early"},
        {"cut near the end", good.left(end - 200), JpegReader::Result::Failed, "ends early"},
        {"an end marker in the picture data", corrupted(data + (end - data) / 3, QByteArray("\xFF\xD9\xFF\xD9", 4)),
         JpegReader::Result::Failed, "damaged"},
        {"a restart marker out of place", corrupted(data + (end - data) / 3, QByteArray("\xFF\xD3", 2)),
         JpegReader::Result::Failed, "damaged"},
        {"a broken segment length", corrupted(good.indexOf(QByteArray("\xFF\xDB", 2)) + 2, QByteArray("\x00\x01", 2)),
         JpegReader::Result::Failed, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        QString reason;
        EXPECT_EQ(JpegReader::readData(c.jpeg, &image, 100, 1, &reason), c.result) << reason.toStdString();
        if (c.result == JpegReader::Result::Decoded) {
            EXPECT_EQ(image.size(), QSize(200, 160));
            continue;
        }
        EXPECT_TRUE(image.isNull());
        // Looks for the telling words only, so the rest of the sentence may change freely.
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
}

TEST(JpegReader, AFileFarTooSmallForItsClaimedSizeFailsBeforeItsPixelsAreMade)
{
    // A few hundred bytes claiming 27000 x 27000 pixels (2.9 GB of them),
    // within the limit: refused from the header, as no such file can hold
    // that many pixels coded with Huffman tables.
    const QByteArray tiny = claimingSize(jpegBytes(TestImages::quadrants(16, 16), 50), 27000, 27000);
    ASSERT_LT(tiny.size(), 1000);
    QImage image;
    QString reason;
    // 27000 x 27000 x 4 bytes make 2916 million, below the limit of 3000, so the refusal has to
    // come from the file's size and not as TooLarge.
    EXPECT_EQ(JpegReader::readData(tiny, &image, 3000, 1, &reason), JpegReader::Result::Failed);
    EXPECT_TRUE(reason.contains(QLatin1String("far too small"))) << reason.toStdString();
    EXPECT_TRUE(image.isNull());

    // A real picture of plain colour is far smaller than its pixels, yet within the bound.
    QImage plain(2400, 1600, QImage::Format_RGB32);
    // One colour at low quality costs very little for each of the 300 x 200 blocks, which makes
    // this a hard test for the bound on the file's size.
    plain.fill(Qt::darkCyan);
    EXPECT_EQ(JpegReader::readData(jpegBytes(plain, 10), &image, 3000), JpegReader::Result::Decoded);
    EXPECT_EQ(image.size(), QSize(2400, 1600));
}

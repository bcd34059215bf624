/*
 * Tests JpegReader against Qt's decoder, against itself and against damaged data. Pictures are
 * made in memory or in a new folder, encoded, sometimes altered at a computed byte offset, and
 * then passed to read, readData, decode, readHeader or headerLength. The result code tells
 * success, failure, foreign format, excess size and cancelling apart, and the failure tests expect
 * the image to stay null. Options steer decode: orientation, scale in eighths, a cancel flag and
 * decoding in bands. Byte offsets come from scanDataStart, which separates the headers from the
 * coded picture.
 */
#include "JpegReader.h"

#include "GoldenImage.h"
#include "LibjpegCompressor.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <gtest/gtest.h>


TEST(JpegReader, DecodesTheSamePixelsAsQtsReaderIntoPremultipliedArgb)
{
    const QString folder = TestFiles::newFolder();
    // Neither 37 nor 23 is a multiple of 8, so the last blocks are only partly used and the
    // cropping at the right and bottom edges is tested too.
    QImage colour = TestImages::quadrants(37, 23);
    colour.setColorSpace(QColorSpace::AdobeRgb);
    QImage gray = TestImages::quadrants(16, 9).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/c.jpg", colour));
    ASSERT_TRUE(TestImages::writeJpeg(folder + "/g.jpg", gray));

    for (const QString name : {"c.jpg", "g.jpg"}) {
        QImage decoded;
        ASSERT_EQ(JpegReader::read(folder + "/" + name, &decoded, 100), JpegReader::Result::Decoded) << name.toStdString();
        // The gray file has to come out in this format as well, so callers deal with a single
        // pixel layout.
        EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        QImageReader reference(folder + "/" + name);
        const QImage expected = reference.read();
        ASSERT_EQ(decoded.size(), expected.size());
        // Decoders may round differently, so each channel may be off by 2; a swapped channel or a
        // shifted row would be far beyond that.
        EXPECT_TRUE(GoldenImage::matches(decoded, expected, name, {.channel = 2}));
    }
    QImage decoded;
    // The picture is still expected with a limit of 0, so 0 does not mean that nothing may be
    // decoded.
    JpegReader::read(folder + "/c.jpg", &decoded, 0);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

TEST(JpegReader, SortsOutWhatItCannotDecode)
{
    const QString folder = TestFiles::newFolder();
    QImage image;
    EXPECT_EQ(JpegReader::read(folder + "/missing.jpg", &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::quadrants(8, 8).save(folder + "/p.png"));
    // A readable file of another format gets its own answer, so a caller can pass it on to another
    // reader instead of reporting an error.
    EXPECT_EQ(JpegReader::read(folder + "/p.png", &image, 0), JpegReader::Result::NotJpeg);

    QFile broken(folder + "/broken.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Begins like a JPEG, so the answer is Failed and not NotJpeg. The table segment has length 2,
    // which covers only the length field, and text follows where a marker is due: 6 + 7 = 13
    // bytes.
    broken.write(QByteArray("\xFF\xD8\xFF\xDB\x00\x02garbage", 13));
    broken.close();
    EXPECT_EQ(JpegReader::read(broken.fileName(), &image, 0), JpegReader::Result::Failed);

    ASSERT_TRUE(TestImages::writeJpeg(folder + "/big.jpg", TestImages::quadrants(1024, 1024)));
    // 1024 * 1024 pixels of 4 bytes are 4 MB, above the limit of 3.
    EXPECT_EQ(JpegReader::read(folder + "/big.jpg", &image, 3), JpegReader::Result::TooLarge); // 4 MB of pixels
    // The same image was passed to the four calls above, so none of them left pixels behind.
    EXPECT_TRUE(image.isNull());
}

namespace {

// Encodes through Qt into memory. The band test relies on these files having no restart markers.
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
    // Finds the first start-of-scan marker and skips its segment. The length field counts its own
    // two bytes but not the marker, hence the extra 2: a marker at 600 with length 12 gives 600 +
    // 2 + 12 = 614. Answers -1 when there is no such marker.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    // The casts matter where char is signed: a byte above 0x7F would otherwise turn negative and
    // spoil the sum.
    return sos < 0 ? -1 : sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
}

// The frame header's height and width set to the given size.
QByteArray claimingSize(QByteArray jpeg, int width, int height)
{
    // Behind the marker come two bytes of length and one of precision, so height starts at 5 and
    // width at 7, high byte first. 27000 is 0x6978 and is stored as 0x69, 0x78. Only a baseline
    // frame header is looked for, and the coded data stays that of the small picture.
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
    // Noise compresses badly, which leaves enough coded data to cut or overwrite at many places.
    const QByteArray good = jpegBytes(TestImages::noise(200, 160));
    const qsizetype data = scanDataStart(good);
    ASSERT_GT(data, 0);
    const qsizetype end = good.size() - 2; // the end marker
    // Overwrites as many bytes as it is given, so the length and later offsets stay the same and
    // only the content is wrong.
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
    // Two kinds of failure are told apart by their reason: data that stops (ends early) and data
    // that is there but wrong (damaged). Junk around the end marker is harmless, as the picture is
    // complete by then, so it still decodes. The broken length case writes 1 into the first table
    // segment, less than the two bytes the length field itself takes.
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
            // A decoded case has no reason to check, and its image is meant to be there.
            continue;
        }
        // Rows decoded before the damage must not be handed out as if they were a picture.
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
}

TEST(JpegReader, AFileFarTooSmallForItsClaimedSizeFailsBeforeItsPixelsAreMade)
{
    // A few hundred bytes claiming 27000 x 27000 pixels (2.9 GB of them),
    // within the limit: refused from the header, as no such file can hold
    // that many pixels coded with Huffman tables.
    const QByteArray tiny = claimingSize(jpegBytes(TestImages::quadrants(16, 16), 50), 27000, 27000);
    // Makes sure the premise holds: if the encoder wrote much more, the size check would not be
    // what is tested.
    ASSERT_LT(tiny.size(), 1000);
    QImage image;
    QString reason;
    // Failed and not TooLarge: 27000 * 27000 * 4 bytes are 2916 MB, under the limit of 3000, so
    // only the comparison with the file's length can refuse it.
    EXPECT_EQ(JpegReader::readData(tiny, &image, 3000, 1, &reason), JpegReader::Result::Failed);
    EXPECT_TRUE(reason.contains(QLatin1String("far too small"))) << reason.toStdString();
    EXPECT_TRUE(image.isNull());

    // A real picture of plain colour is far smaller than its pixels, yet within the bound.
    QImage plain(2400, 1600, QImage::Format_RGB32);
    // Plain colour at quality 10 is close to the least data a real picture needs, so it guards
    // against a bound that is too strict.
    plain.fill(Qt::darkCyan);
    EXPECT_EQ(JpegReader::readData(jpegBytes(plain, 10), &image, 3000), JpegReader::Result::Decoded);
    EXPECT_EQ(image.size(), QSize(2400, 1600));
}

TEST(JpegReader, ReducesWhileDecodingToEighthsOfTheSidesRoundedUp)
{
    // 101 x 61 stored pixels, turned upright by the orientation while decoding.
    const QImage upright = TestImages::quadrants(101, 61);
    struct Case {
        int orientation;
        int eighths;
        QSize size; // upright
    };
    // A side is multiplied by the eighths, divided by 8 and rounded up: for 4, 101 * 4 / 8 = 50.5
    // gives 51 and 61 * 4 / 8 = 30.5 gives 31; for 1, 12.6 gives 13 and 7.6 gives 8. Sizes are
    // those after turning, so orientation 6 expects the same as 1.
    const Case cases[] = {
        {1, 8, {101, 61}}, {1, 4, {51, 31}}, {1, 2, {26, 16}}, {1, 1, {13, 8}},
        {6, 4, {51, 31}},  {6, 1, {13, 8}},  {3, 2, {26, 16}}, {5, 2, {26, 16}},
        {1, 3, {38, 23}},  {1, 5, {64, 39}}, {1, 7, {89, 54}}, {6, 3, {38, 23}}, {8, 5, {64, 39}},
        {1, 0, {101, 61}}, {1, 9, {101, 61}}, // not a scale the decoder makes: the whole picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", eighths " << c.eighths);
        // Orientations 5 to 8 include a quarter turn or a mirroring across a diagonal, so the
        // stored width is the upright height.
        const bool swaps = c.orientation >= 5;
        // Applies the reverse of what the orientation asks for. Orientation 6 is shown by turning
        // 90 degrees clockwise, so the stored picture is turned 90 degrees the other way; 3 and 5
        // undo themselves.
        QImage stored = upright;
        if (c.orientation == 6)
            stored = upright.transformed(QTransform().rotate(-90));
        else if (c.orientation == 3)
            stored = upright.transformed(QTransform().rotate(180));
        else if (c.orientation == 5)
            stored = upright.transformed(QTransform(0, 1, 1, 0, 0, 0));
        else if (c.orientation == 8)
            stored = upright.transformed(QTransform().rotate(90));
        // Checks the test's own setup, so that a wrong turn here is not mistaken for a fault of
        // the decoder.
        ASSERT_EQ(stored.size(), swaps ? upright.size().transposed() : upright.size());
        JpegReader::Options options;
        options.orientation = c.orientation;
        options.eighths = c.eighths;
        QImage image;
        ASSERT_EQ(JpegReader::decode(jpegBytes(stored, 95), &image, 100, options), JpegReader::Result::Decoded);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Upright: red top-left, green top-right, blue bottom-left, white bottom-right.
        const int w = image.width(), h = image.height();
        // The wide tolerance of 50 allows for compression and scaling, yet still separates the
        // four colours, which differ by far more in at least one channel.
        auto near = [](QRgb p, QColor q) {
            return std::abs(qRed(p) - q.red()) < 50 && std::abs(qGreen(p) - q.green()) < 50
                   && std::abs(qBlue(p) - q.blue()) < 50;
        };
        // The quarter points lie in the middle of the quadrants, away from the borders where
        // scaling mixes colours. A wrong turn or mirroring puts a different colour at one of them.
        EXPECT_TRUE(near(image.pixel(w / 4, h / 4), Qt::red));
        EXPECT_TRUE(near(image.pixel(3 * w / 4, h / 4), Qt::green));
        EXPECT_TRUE(near(image.pixel(w / 4, 3 * h / 4), Qt::blue));
        EXPECT_TRUE(near(image.pixel(3 * w / 4, 3 * h / 4), Qt::white));
    }
}

TEST(JpegReader, ReadsTheHeaderFromTheBytesBeforeThePictureData)
{
    QImage picture = TestImages::noise(37, 23);
    picture.setColorSpace(QColorSpace::AdobeRgb);
    const QByteArray jpeg = jpegBytes(picture);
    const qsizetype data = scanDataStart(jpeg);
    ASSERT_GT(data, 0);
    // The answer has three forms: a positive length up to the picture data, -1 when more bytes are
    // needed, and 0 when there is no usable JPEG header. Whether picture data follows makes no
    // difference.
    EXPECT_EQ(JpegReader::headerLength(jpeg), data);
    EXPECT_EQ(JpegReader::headerLength(jpeg.left(data)), data);
    // Bytes that end inside the header ask for more; what is no JPEG, or has
    // a broken marker, has none.
    for (const qsizetype cut : {qsizetype(2), qsizetype(21), data - 1})
        EXPECT_EQ(JpegReader::headerLength(jpeg.left(cut)), -1) << cut;
    EXPECT_EQ(JpegReader::headerLength(QByteArray("\x89PNG\r\n\x1a\n", 8)), 0);
    QByteArray brokenLength = jpeg;
    brokenLength[3] = char(0x01);
    brokenLength[4] = char(0x00);
    brokenLength[5] = char(0x01); // a segment length below its own two bytes
    EXPECT_EQ(JpegReader::headerLength(brokenLength), 0);

    JpegReader::Header header;
    // Decoded here means that the header was read; the bytes passed hold no picture data at all.
    ASSERT_EQ(JpegReader::readHeader(jpeg.left(data), &header), JpegReader::Result::Decoded);
    EXPECT_EQ(header.storedSize, QSize(37, 23));
    EXPECT_EQ(header.colorSpace, QColorSpace(QColorSpace::AdobeRgb));

    QString reason;
    // One byte short is already a failure, so a caller reading in pieces should wait until
    // headerLength gives a positive answer.
    EXPECT_EQ(JpegReader::readHeader(jpeg.left(data - 1), &header, &reason), JpegReader::Result::Failed);
    EXPECT_TRUE(reason.contains(QLatin1String("ends early"))) << reason.toStdString();
    EXPECT_EQ(JpegReader::readHeader(QByteArray("\x89PNG\r\n\x1a\n", 8), &header), JpegReader::Result::NotJpeg);
}

TEST(JpegReader, StopsDecodingWhenAskedTo)
{
    const QByteArray jpeg = jpegBytes(TestImages::noise(300, 400));
    // Set before decoding begins, so the outcome does not depend on timing. The options hold only
    // a pointer, so the flag has to outlive each decode that uses them.
    std::atomic<bool> cancel = true;
    JpegReader::Options options;
    options.cancel = &cancel;
    for (const int orientation : {1, 6}) {
        options.orientation = orientation;
        QImage image;
        EXPECT_EQ(JpegReader::decode(jpeg, &image, 100, options), JpegReader::Result::Cancelled);
        EXPECT_TRUE(image.isNull());
    }
    // The options still point to the flag and keep orientation 6 from the loop. Clearing the flag
    // is enough to let the same call finish.
    cancel = false;
    QImage image;
    EXPECT_EQ(JpegReader::decode(jpeg, &image, 100, options), JpegReader::Result::Decoded);
}

// A reduced decode for the screen of a file with restart markers decodes
// bands of rows between them at once; it gives the picture a decode in one
// go gives.
TEST(JpegReader, DecodesBandsBetweenRestartMarkersAtOnceForTheScreen)
{
    const QImage upright = TestImages::quadrants(816, 600);
    struct Case {
        int restartRows;
        int orientation;
        int eighths;
    };
    const Case cases[] = {{1, 1, 4}, {1, 1, 1}, {3, 1, 2}, {1, 6, 2}, {2, 8, 1}, {1, 1, 3}, {2, 6, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "restarts every " << c.restartRows << " rows, orientation "
                                        << c.orientation << ", eighths " << c.eighths);
        // Turned against the orientation, as in the test above, so that the decoded picture is
        // upright again.
        const QImage stored = c.orientation == 6   ? upright.transformed(QTransform().rotate(-90))
                              : c.orientation == 8 ? upright.transformed(QTransform().rotate(90))
                                                   : upright;
        const QByteArray jpeg = LibjpegCompressor::compress(stored, {.restartRows = c.restartRows});
        JpegReader::Options options;
        options.orientation = c.orientation;
        options.eighths = c.eighths;
        QImage whole;
        // The decode in one go serves as the reference and has to run before inBands is set on the
        // same options.
        ASSERT_EQ(JpegReader::decode(jpeg, &whole, 100, options), JpegReader::Result::Decoded);
        options.inBands = true;
        // With a single processor there may be just one band, so the count is checked only when
        // there are more. Without this check the comparison below could pass although no bands
        // were used.
        if (QThread::idealThreadCount() > 1)
            EXPECT_GT(JpegReader::bandCount(jpeg, options), 1);
        QImage banded;
        ASSERT_EQ(JpegReader::decode(jpeg, &banded, 100, options), JpegReader::Result::Decoded);
        ASSERT_EQ(banded.size(), whole.size());
        // The name is built from the case's three numbers, so each case has its own.
        EXPECT_TRUE(GoldenImage::matches(banded, whole,
                                         QStringLiteral("restarts-%1-orientation-%2-eighths-%3")
                                             .arg(c.restartRows).arg(c.orientation).arg(c.eighths),
                                         {.channel = 2}));
    }
    // Without restart markers, or for the whole picture: one go.
    JpegReader::Options options;
    options.inBands = true;
    options.eighths = 2;
    // Both conditions are tried with inBands set: here the scale would allow bands but the file
    // has no restart markers.
    EXPECT_EQ(JpegReader::bandCount(jpegBytes(upright), options), 1);
    options.eighths = 8;
    // Here the markers are present, but 8 eighths is the full picture.
    EXPECT_EQ(JpegReader::bandCount(LibjpegCompressor::compress(upright, {.restartRows = 1}), options), 1);
}

// Damage in one band fails the whole decode, with the reason.
TEST(JpegReader, DamageInOneBandFailsTheDecodeInBands)
{
    // A restart marker after each row of blocks gives the decoder many places to split, and noise
    // keeps enough data between them to damage.
    QByteArray jpeg = LibjpegCompressor::compress(TestImages::noise(640, 480), {.restartRows = 1});
    const qsizetype data = scanDataStart(jpeg);
    // A run of one bits (stuffed 0xFF bytes) is no Huffman code; the
    // restart markers stay where they were.
    const qsizetype middle = data + (jpeg.size() - data) / 2;
    // Looks for the first of the restart markers in the second half of the picture data, so that
    // good bands come before the damage.
    const qsizetype marker = jpeg.indexOf(QByteArray("\xFF\xD0", 2), middle);
    // Starts 100 bytes before the marker but not before the middle. When the 100 bytes fit, a run
    // of 60 ends 40 bytes ahead of the marker.
    const qsizetype at = std::max(middle, marker - 100);
    // Also catches a search that found nothing, since the marker would then be -1.
    ASSERT_GT(marker, at);
    // 30 pairs make 60 bytes, as many as are replaced, so what follows keeps its offset. The zero
    // after 0xFF marks it as data and not as the start of a marker.
    jpeg.replace(at, 60, QByteArray("\xFF\x00", 2).repeated(30));
    JpegReader::Options options;
    options.eighths = 2;
    options.inBands = true;
    if (QThread::idealThreadCount() > 1)
        EXPECT_GT(JpegReader::bandCount(jpeg, options), 1);
    QImage image;
    QString reason;
    // One bad band is enough: the good bands' rows are not handed out, and the reason has to reach
    // the caller from wherever the band was decoded.
    EXPECT_EQ(JpegReader::decode(jpeg, &image, 100, options, &reason), JpegReader::Result::Failed);
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(reason.isEmpty());
}

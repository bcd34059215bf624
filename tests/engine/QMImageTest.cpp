#include "QMImage.h"
#include "ColorFilter.h"
#include "DrawingContext.h"
#include "QMRPixelFunctions.h"

#include "GoldenImage.h"
#include "TestEventLoop.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QImageReader>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <jpeglib.h>
#include <vector>

namespace {

// Upright quadrants (y down): red top-left, green top-right, blue bottom-left,
// white bottom-right. Checks the colour at the centre of each quadrant.
void expectUprightQuadrants(const QImage& image, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(image.isNull());
    const int w = image.width();
    const int h = image.height();
    const auto near = [](QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40
            && std::abs(qBlue(a) - b.blue()) < 40;
    };
    EXPECT_TRUE(near(image.pixel(w / 4, h / 4), Qt::red));
    EXPECT_TRUE(near(image.pixel(3 * w / 4, h / 4), Qt::green));
    EXPECT_TRUE(near(image.pixel(w / 4, 3 * h / 4), Qt::blue));
    EXPECT_TRUE(near(image.pixel(3 * w / 4, 3 * h / 4), Qt::white));
}

// The stored pixels a camera writes for an upright picture with this EXIF
// orientation (the inverse of what a reader applies), made with plain matrices.
QImage storedForOrientation(const QImage& upright, int orientation)
{
    // Matrices map upright to stored; QImage::transformed drops the translation.
    static const QTransform matrices[] = {
        QTransform(),                     // 1
        QTransform(-1, 0, 0, 1, 0, 0),    // 2 mirrored left-right
        QTransform(-1, 0, 0, -1, 0, 0),   // 3 half turn
        QTransform(1, 0, 0, -1, 0, 0),    // 4 mirrored top-bottom
        QTransform(0, 1, 1, 0, 0, 0),     // 5 transposed
        QTransform(0, -1, 1, 0, 0, 0),    // 6 stored a quarter turn anticlockwise
        QTransform(0, -1, -1, 0, 0, 0),   // 7 transversed
        QTransform(0, 1, -1, 0, 0, 0),    // 8 stored a quarter turn clockwise
    };
    return upright.transformed(matrices[orientation - 1]);
}

// The upright picture from its stored pixels: the inverse of the above.
QImage uprightFromStored(const QImage& stored, int orientation)
{
    static const QTransform matrices[] = {
        QTransform(),                  QTransform(-1, 0, 0, 1, 0, 0), QTransform(-1, 0, 0, -1, 0, 0),
        QTransform(1, 0, 0, -1, 0, 0), QTransform(0, 1, 1, 0, 0, 0),  QTransform(0, -1, 1, 0, 0, 0),
        QTransform(0, -1, -1, 0, 0, 0), QTransform(0, 1, -1, 0, 0, 0),
    };
    return stored.transformed(matrices[orientation - 1].inverted());
}

QString makePdf(const QString& path, QSizeF points)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    painter.fillRect(page, Qt::white);
    painter.fillRect(QRect(page.x(), page.y(), page.width() / 2, page.height()), Qt::red);
    painter.end();
    return path;
}

// Writes a JPEG of the picture (Qt's writer) and answers its bytes; empty
// when it could not be written.
QByteArray writtenJpeg(const QString& path, const QImage& picture, int quality = 95)
{
    QFile file(path);
    if (!TestImages::writeJpeg(path, picture, quality) || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

// A JPEG with a marker that does not belong there in the middle of its
// picture data.
QByteArray damagedInTheMiddle(const QByteArray& jpeg)
{
    return jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD5", 2) + jpeg.mid(jpeg.size() / 2 + 2);
}

// Waits until the photo of openPhoto has loaded or failed; answers how it ended.
struct LoadOutcome {
    bool finished = false;
    bool loaded = false;
    QString error;
    int pixelsArrived = 0;
};

LoadOutcome waitForLoad(const std::shared_ptr<QMImage>& image)
{
    LoadOutcome outcome;
    QObject context;
    QObject::connect(image.get(), &QMImage::pixelsArrived, &context, [&] { ++outcome.pixelsArrived; });
    QObject::connect(image.get(), &QMImage::loadFinished, &context, [&](bool loaded, const QString& error) {
        outcome.finished = true;
        outcome.loaded = loaded;
        outcome.error = error;
    });
    TestEventLoop::waitFor([&] { return outcome.finished; });
    return outcome;
}

// The two ways a photo is opened: with its pixels at once, and from its
// header with its pixels decoded on workers (openPhoto, for a screen of
// 100 x 100).
enum class Opening { AtOnce, FromHeader };

// A photo opened one way and, when it opened, the wait for its pixels over.
struct Opened {
    std::shared_ptr<QMImage> image; // null when it did not open
    bool finished = false;          // the wait for the pixels ended
    bool pixelsArrived = false;     // they all arrived
    QString error;                  // why it did not open, or why its pixels did not arrive
};

Opened openAndWait(const QString& path, Opening how)
{
    Opened opened;
    switch (how) {
    case Opening::AtOnce:
        opened.image = QMImage::initWithContentsOfFile(path, true, &opened.error);
        opened.finished = opened.pixelsArrived = bool(opened.image);
        break;
    case Opening::FromHeader:
        opened.image = QMImage::openPhoto(path, QSize(100, 100), &opened.error);
        if (opened.image) {
            const LoadOutcome outcome = waitForLoad(opened.image);
            opened.finished = outcome.finished;
            opened.pixelsArrived = outcome.loaded;
            opened.error = outcome.error;
        }
        break;
    }
    return opened;
}

} // namespace

TEST(QMImage, AppliesEveryExifOrientationSoPixelsEndUpright)
{
    const QString folder = TestFiles::newFolder();
    const QImage upright = TestImages::quadrants(64, 48);
    // JPEGs are turned while decoding, other formats after it.
    for (const bool png : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString path = folder + QStringLiteral("/o%1.%2").arg(orientation).arg(png ? "png" : "jpg");
            const QImage stored = storedForOrientation(upright, orientation);
            ASSERT_TRUE(png ? stored.save(path, "PNG") : TestImages::writeJpeg(path, stored));
            ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Image.Orientation", QString::number(orientation)}}));

            const auto image = QMImage::initWithContentsOfFile(path, true);
            ASSERT_TRUE(image) << path.toStdString();
            EXPECT_EQ(image->originalSize(), QSizeF(64, 48)) << path.toStdString();
            EXPECT_EQ(image->rotation(), 0u);
            EXPECT_EQ(image->metadata().value("Orientation").toInt(), orientation);
            expectUprightQuadrants(image->bitmap(), qPrintable(path));
        }
    }
}

TEST(QMImage, TurnsPhotosTallerThanADecoderStripPixelByPixel)
{
    // The decoder turns a photo a strip of rows at a time; these photos span
    // several strips, one of them partly filled. Every pixel must land where
    // an independent reader, turned by plain matrices, puts it.
    const QString folder = TestFiles::newFolder();
    const QImage upright = TestImages::noise(180, 300);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = folder + QStringLiteral("/tall%1.jpg").arg(orientation);
        const QImage stored = storedForOrientation(upright, orientation);
        ASSERT_GT(stored.height(), 128);
        ASSERT_TRUE(TestImages::writeJpeg(path, stored));
        ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Image.Orientation", QString::number(orientation)}}));

        QImageReader reader(path);
        reader.setAutoTransform(false);
        const QImage expected = uprightFromStored(reader.read(), orientation);
        const auto image = QMImage::initWithContentsOfFile(path);
        ASSERT_TRUE(image);
        const QImage& bitmap = image->bitmap();
        ASSERT_EQ(bitmap.size(), expected.size());
        int worst = 0;
        QPoint where;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const QRgb p = bitmap.pixel(x, y);
                const QRgb q = expected.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
                if (d > worst) {
                    worst = d;
                    where = QPoint(x, y);
                }
            }
        EXPECT_LE(worst, 2) << "at " << where.x() << ", " << where.y();
    }
}

TEST(QMImage, KeepsFileEntriesOnlyWhenAskedForMetadata)
{
    const QString path = TestFiles::newFolder() + "/IMG_1234.JPG";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(8, 6)));

    const auto with = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->metadata().value("File name").toString(), "IMG_1234.JPG");
    EXPECT_EQ(with->metadata().value("File size").toString(), QString::number(QFile(path).size()));
    EXPECT_TRUE(with->metadata().value("File date").toDateTime().isValid());
    EXPECT_EQ(with->bitmap().format(), QImage::Format_ARGB32_Premultiplied);

    const auto without = QMImage::initWithContentsOfFile(path);
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->metadata().isEmpty());
}

TEST(QMImage, UnreadableSourcesGiveNoImage)
{
    const QString folder = TestFiles::newFolder();
    EXPECT_FALSE(QMImage::initWithContentsOfFile(QString()));
    EXPECT_FALSE(QMImage::initWithContentsOfFile(folder + "/missing.jpg"));
    QFile junk(folder + "/junk.jpg");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no picture");
    junk.close();
    EXPECT_FALSE(QMImage::initWithContentsOfFile(junk.fileName()));
    QFile notPdf(folder + "/broken.pdf");
    ASSERT_TRUE(notPdf.open(QIODevice::WriteOnly));
    notPdf.write("%PDF-1.4\nbroken");
    notPdf.close();
    EXPECT_FALSE(QMImage::initWithContentsOfFile(notPdf.fileName(), true));
    EXPECT_FALSE(QMImage::initWithPDFDocument(nullptr));
    EXPECT_FALSE(QMImage::initWithNSImage(QImage(), 0));
    EXPECT_FALSE(QMImage::initWithBitmapContext(QImage()));
}

TEST(QMImage, TellsTheTypeByContentNotByName)
{
    const QString folder = TestFiles::newFolder();
    const QString jpeg = folder + "/photo.jpg";
    const QString png = folder + "/picture.png";
    ASSERT_TRUE(TestImages::writeJpeg(jpeg, TestImages::quadrants(40, 30)));
    ASSERT_TRUE(TestImages::quadrants(40, 30).save(png, "PNG"));
    const QString pdf = makePdf(folder + "/page.pdf", {200, 100});
    struct Case {
        const char* name;
        QString source;
        QString renamed;
        bool isPDF;
    };
    const Case cases[] = {
        {"JPEG named as a PDF", jpeg, "photo.pdf", false},
        {"PDF named as a JPEG", pdf, "page.jpg", true},
        {"PNG named as a JPEG", png, "picture.jpeg", false},
        {"JPEG without an extension", jpeg, "photo", false},
        {"PDF named as a TIFF", pdf, "page.TIF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.renamed;
        ASSERT_TRUE(QFile::copy(c.source, path));
        QString error;
        const auto image = QMImage::initWithContentsOfFile(path, true, &error);
        ASSERT_TRUE(image) << error.toStdString();
        EXPECT_EQ(image->isPDF(), c.isPDF);
        if (!c.isPDF) {
            EXPECT_EQ(image->originalSize(), QSizeF(40, 30));
            EXPECT_EQ(image->metadata().value("File name").toString(), c.renamed);
        }
    }
}

TEST(QMImage, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const QString folder = TestFiles::newFolder();
    const QString pipe = folder + "/photo.jpg";
    ASSERT_TRUE(TestFiles::makeNamedPipe(pipe));
    QDir(folder).mkdir("folder.jpg");
    for (const QString& path : {pipe, folder + "/folder.jpg", QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        std::shared_ptr<QMImage> image;
        QString error;
        EXPECT_TRUE(TestFiles::endsWithin(
            5000, [&] { image = QMImage::initWithContentsOfFile(path, true, &error); },
            [&] { TestFiles::releasePipeReader(path); }));
        EXPECT_FALSE(image);
        EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    }
    EXPECT_TRUE(TestFiles::endsWithin(5000, [&] { EXPECT_FALSE(QMImage::initWithPDF(pipe)); },
                                      [&] { TestFiles::releasePipeReader(pipe); }));
}

TEST(QMImage, APhotoThatShrinksWhileItIsReadNeverEndsTheProcess)
{
    // Another program truncates and rewrites the photo over and over while it
    // is opened: each load either gives the photo or fails with a reason.
    const QString path = TestFiles::newFolder() + "/changing.jpg";
    const QByteArray bytes = writtenJpeg(path, TestImages::noise(1200, 800), 90);
    ASSERT_FALSE(bytes.isEmpty());

    std::atomic<bool> stop = false;
    std::thread writer([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return;
        while (!stop) {
            file.resize(512);
            file.seek(0);
            file.write(bytes);
            file.flush();
        }
    });
    int loaded = 0;
    int failed = 0;
    for (int i = 0; i < 30; ++i) {
        QString error;
        const auto image = QMImage::initWithContentsOfFile(path, true, &error);
        if (image) {
            EXPECT_EQ(image->originalSize(), QSizeF(1200, 800));
            ++loaded;
        } else {
            EXPECT_FALSE(error.isEmpty());
            ++failed;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(loaded + failed, 30);
}

TEST(QMImage, DamagedPhotosFailWithAMessageThatSaysSo)
{
    const QString folder = TestFiles::newFolder();
    const QByteArray bytes = writtenJpeg(folder + "/good.jpg", TestImages::noise(300, 200));
    ASSERT_FALSE(bytes.isEmpty());
    QByteArray tiny;
    {
        // A few hundred bytes whose header claims 27000 x 27000 pixels.
        tiny = writtenJpeg(folder + "/small.jpg", TestImages::quadrants(16, 16), 50);
        const qsizetype sof = tiny.indexOf(QByteArray("\xFF\xC0", 2));
        ASSERT_GT(sof, 0);
        tiny.replace(sof + 5, 4, QByteArray("\x69\x78\x69\x78", 4));
    }
    struct Case {
        const char* name;
        QByteArray data;
        const char* reason;
    };
    const Case cases[] = {
        {"cut.jpg", bytes.left(bytes.size() / 2), "ends early"},
        {"damaged.jpg", damagedInTheMiddle(bytes), "damaged"},
        {"claims.jpg", tiny, "far too small"},
        {"empty.jpg", QByteArray(), "empty"},
        {"text.jpg", QByteArray("no picture here"), "neither a picture nor a PDF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(writeFile(path, c.data));
        const Opened opened = openAndWait(path, Opening::AtOnce);
        EXPECT_FALSE(opened.image);
        EXPECT_TRUE(opened.error.contains(QLatin1String(c.name))) << opened.error.toStdString();
        EXPECT_TRUE(opened.error.contains(QLatin1String(c.reason))) << opened.error.toStdString();
    }
    QString error;
    EXPECT_FALSE(QMImage::initWithContentsOfFile(folder + "/missing.jpg", false, &error));
    EXPECT_TRUE(error.contains("missing.jpg")) << error.toStdString();
}

// Opened from its header, a photo has the same size, metadata and (once
// they have arrived) pixels as opened at once, for rows that stay rows and
// for a turned one, JPEG or not.
TEST(QMImage, OpenedFromItsHeaderItIsTheSamePhoto)
{
    const QString folder = TestFiles::newFolder();
    struct Case {
        const char* name;
        int orientation;
        bool png;
    };
    for (const Case& c : {Case{"upright.jpg", 1, false}, Case{"turned.jpg", 6, false}, Case{"picture.png", 1, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        const QImage stored = storedForOrientation(TestImages::noise(300, 700, 7), c.orientation);
        ASSERT_TRUE(c.png ? stored.save(path, "PNG") : TestImages::writeJpeg(path, stored));
        ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Image.Orientation", QString::number(c.orientation)},
                                                     {"Xmp.dc.title", "Harbour"}}));
        const auto atOnce = QMImage::initWithContentsOfFile(path, true);
        QString error;
        const auto arriving = QMImage::openPhoto(path, QSize(100, 100), &error);
        ASSERT_TRUE(atOnce && arriving) << error.toStdString();
        EXPECT_EQ(arriving->originalSize(), atOnce->originalSize());
        EXPECT_EQ(arriving->metadata(), atOnce->metadata());
        EXPECT_EQ(arriving->colorSpace(), atOnce->colorSpace());
        ASSERT_TRUE(waitForLoad(arriving).loaded);
        EXPECT_EQ(arriving->bitmap(), atOnce->bitmap());
        // A render copy shares the pixels.
        EXPECT_EQ(arriving->copyForRender()->bitmap().constBits(), arriving->bitmap().constBits());
    }
}

TEST(QMImage, APhotoTooLargeToAllocateFailsCleanly)
{
    // A valid small JPEG whose frame header claims 60000 x 60000 pixels.
    const QString path = TestFiles::newFolder() + "/huge.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(16, 16)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    bytes[sof + 5] = char(0xEA); // height 0xEA60
    bytes[sof + 6] = char(0x60);
    bytes[sof + 7] = char(0xEA); // width 0xEA60
    bytes[sof + 8] = char(0x60);
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_FALSE(QMImage::initWithContentsOfFile(path));
}

TEST(QMImage, LoadsAHundredMegapixelPhoto)
{
    const QString path = TestFiles::newFolder() + "/big.jpg";
    {
        QImage big(12000, 8400, QImage::Format_RGB32);
        ASSERT_FALSE(big.isNull());
        big.fill(Qt::darkCyan);
        ASSERT_TRUE(TestImages::writeJpeg(path, big, 50));
    }
    ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Image.Orientation", "6"}}));
    const auto image = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalSize(), QSizeF(8400, 12000));
}

TEST(QMImage, CroppedSizeRoundsEachSideHalvesToEven)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(4, 4));
    ASSERT_TRUE(image);
    image->setCrop({0.1, 0.2, 0.1, 0.0});
    EXPECT_EQ(image->croppedSizeFromSize({3000, 2000}), QSizeF(2400, 1600));
    image->setCrop({0.25, 0, 0.25, 0});
    EXPECT_EQ(image->croppedSizeFromSize({5, 5}), QSizeF(2, 5)); // rint(2.5) is 2
}

TEST(QMImage, CropRectangleNeverOverrunsTheImage)
{
    struct Case { int w, h; double l, t, r, b; QRect expected; };
    const Case cases[] = {
        {3003, 2000, 0.5, 0, 0, 0, QRect(1502, 0, 1501, 2000)}, // separate rounding would give 1502 + 1502
        {3003, 3003, 0, 0.5, 0, 0, QRect(0, 1502, 3003, 1501)},
        {3000, 2000, 0.1, 0.2, 0.1, 0.0, QRect(300, 400, 2400, 1600)},
        {100, 100, 0, 0, 0, 0, QRect(0, 0, 100, 100)},
        {100, 100, 1.2, 0, -0.5, 0, QRect(100, 0, 0, 100)},
        {100, 100, std::nan(""), 0.1, 0, std::numeric_limits<double>::infinity(), QRect(0, 10, 100, 90)},
    };
    for (const Case& c : cases) {
        const QRect r = QMR_CropRectForFractions(c.w, c.h, c.l, c.t, c.r, c.b);
        EXPECT_EQ(r, c.expected) << c.w << " " << c.l << " " << c.t;
        EXPECT_LE(r.x() + r.width(), c.w);
        EXPECT_LE(r.y() + r.height(), c.h);
    }
}

TEST(QMImage, TurnsAndRendersPartsOfTheUprightImage)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rotatedOriginalSize(), QSizeF(40, 30));

    // y-up source rectangle: the lower-left quadrant is blue.
    const QImage lowerLeft = image->newCGImageOfSize({10, 10}, QRectF(0, 0, 20, 15));
    ASSERT_EQ(lowerLeft.size(), QSize(10, 10));
    EXPECT_EQ(QColor(lowerLeft.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(image->crop(), QMCrop{}); // the image's own crop is left as it was

    const auto turned = image->imageRotatedBy(1);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->originalSize(), QSizeF(30, 40));
    EXPECT_EQ(QColor(turned->bitmap().pixel(25, 5)), QColor(Qt::red)); // top-left went to top-right

    image->setRotation(3);
    EXPECT_EQ(image->rotatedOriginalSize(), QSizeF(30, 40));
    const QImage whole = image->newCGImageOfSize({30, 40}, QRectF(0, 0, 40, 30));
    ASSERT_EQ(whole.size(), QSize(30, 40));
    EXPECT_EQ(QColor(whole.pixel(5, 35)), QColor(Qt::red)); // a quarter turn anticlockwise
}

TEST(QMImage, LoadsTheFirstPageOfAPdfWithoutMetadata)
{
    const QString path = makePdf(TestFiles::newFolder() + "/page.pdf", {200, 100});
    const auto image = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isPDF());
    EXPECT_TRUE(image->metadata().isEmpty());
    EXPECT_NEAR(image->originalSize().width(), 200, 0.5);
    EXPECT_NEAR(image->originalSize().height(), 100, 0.5);
    EXPECT_EQ(image->copyColorSpaceForExport(), QColorSpace(QColorSpace::SRgb));

    const QImage page = image->newCGImageOfSize({200, 100}, QRectF(0, 0, 200, 100));
    ASSERT_EQ(page.size(), QSize(200, 100));
    EXPECT_EQ(QColor(page.pixel(50, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(page.pixel(150, 50)), QColor(Qt::white));

    image->setRotation(1); // a quarter turn clockwise: the red left half goes to the top
    const QImage turned = image->newCGImageOfSize({100, 200}, QRectF(0, 0, 200, 100));
    ASSERT_EQ(turned.size(), QSize(100, 200));
    EXPECT_EQ(QColor(turned.pixel(50, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(turned.pixel(50, 150)), QColor(Qt::white));

    const auto side = image->imageRotatedBy(1);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->PDFRotationDegrees(), 90);
    EXPECT_NEAR(side->originalSize().width(), 100, 0.5);
    EXPECT_EQ(image->imageRotatedBy(5)->PDFRotationDegrees(), 0);
}

TEST(QMImage, PdfPagesHonourTheCropOnTheTurnedPage)
{
    const auto image = QMImage::initWithPDF(makePdf(TestFiles::newFolder() + "/page.pdf", {200, 100}));
    ASSERT_TRUE(image);
    const auto draw = [&] {
        QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        DrawingContext ctx(target);
        image->drawInRect(ctx, QRectF(0, 0, 100, 100), true);
        return target;
    };
    image->setCrop({0, 0, 0.5, 0}); // keep the red left half
    EXPECT_EQ(image->croppedSizeFromSize(image->originalSize()), QSizeF(100, 100));
    const QImage left = draw();
    EXPECT_EQ(QColor(left.pixel(10, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(left.pixel(90, 50)), QColor(Qt::red));

    image->setRotation(1); // turned clockwise the red half is on top; keep the white bottom
    image->setCrop({0, 0.5, 0, 0});
    const QImage bottom = draw();
    EXPECT_EQ(QColor(bottom.pixel(50, 10)), QColor(Qt::white));
    EXPECT_EQ(QColor(bottom.pixel(50, 90)), QColor(Qt::white));
    image->setCrop({0, 0, 0, 0.5});
    const QImage top = draw();
    EXPECT_EQ(QColor(top.pixel(50, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(top.pixel(50, 90)), QColor(Qt::red));
}

TEST(QMImage, PdfRotationDerivesTheSizeFromThePageEachTime)
{
    const auto image = QMImage::initWithPDF(makePdf(TestFiles::newFolder() + "/page.pdf", {200, 100}));
    ASSERT_TRUE(image);
    const QSizeF page = image->originalSize();

    image->setPDFRotationDegrees(-90);
    EXPECT_EQ(image->PDFRotationDegrees(), 270);
    EXPECT_EQ(image->originalSize(), page.transposed());
    image->setPDFRotationDegrees(-90); // a second call does not swap back
    EXPECT_EQ(image->originalSize(), page.transposed());
    image->setPDFRotationDegrees(180);
    EXPECT_EQ(image->originalSize(), page);
    image->setPDFRotationDegrees(450); // above 359 stays as given
    EXPECT_EQ(image->PDFRotationDegrees(), 450);
    EXPECT_EQ(image->originalSize(), page.transposed());
}

namespace {
QStringList* capturedLog = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLog)
        capturedLog->append(message);
}
} // namespace

TEST(QMImage, PixelFunctionsReportFailuresWithoutAnImage)
{
    QStringList log;
    capturedLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const QImage source = TestImages::quadrants(8, 8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(QMR_CreateScaledBitmapContext(source, false, 0.5, 10).isNull());
    EXPECT_TRUE(QMR_CreateRotatedBitmapContext(source, 9).isNull());
    EXPECT_TRUE(QMR_CreateBitmapContextWithSize(QColorSpace(), 2'000'000'000, 2'000'000'000).isNull());
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    EXPECT_EQ(log, (QStringList{"Scale ERROR: -21773", "ROTATE ERROR: -21773", "INIT ERROR: -21771"}));

    EXPECT_EQ(QMR_CreateRotatedBitmapContext(source, 0).constBits(), source.constBits());
    EXPECT_EQ(QMR_CreateScaledBitmapContext(source, true, 4.9, 2.2).size(), QSize(4, 2));

    QMRBuffer buffer;
    ASSERT_EQ(QMR_vImageBuffer_Init(&buffer, 3, 5, 32), 0);
    EXPECT_EQ(reinterpret_cast<quintptr>(buffer.data) % 4096, 0u);
    EXPECT_EQ(buffer.rowBytes, 20);
    std::ptrdiff_t error = 1;
    const QImage owned = QMR_vImageCreateBitmapContext(&buffer, QColorSpace(), &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(owned.size(), QSize(5, 3));
    QMRBuffer empty;
    EXPECT_TRUE(QMR_vImageCreateBitmapContext(&empty, QColorSpace(), &error).isNull());
    EXPECT_EQ(error, kQMRInvalidImageFormatError);
}

TEST(QMImage, RendersOnceForTheSameSizeRotationAndCrop)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    ASSERT_TRUE(image);
    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    DrawingContext ctx(target);

    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    EXPECT_EQ(image->renderCount(), 1);
    image->drawInRect(ctx, QRectF(50, 60, 40, 30), false); // moved, same size
    EXPECT_EQ(image->renderCount(), 1);
    image->drawCachedInRect(ctx, QRectF(0, 0, 80, 60));      // the cache, scaled
    EXPECT_EQ(image->renderCount(), 1);

    image->updateCropWithPercentageLeft(0.1, 0, 0, 0);
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    EXPECT_EQ(image->renderCount(), 2);
    image->setRotation(2);
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    EXPECT_EQ(image->renderCount(), 3);
    image->drawInRect(ctx, QRectF(0, 0, 40, 31), false);
    EXPECT_EQ(image->renderCount(), 4);
    ctx.save();
    ctx.scale(2, 2); // same rect, twice the device pixels
    image->drawInRect(ctx, QRectF(0, 0, 40, 31), false);
    ctx.restore();
    EXPECT_EQ(image->renderCount(), 5);
    EXPECT_EQ(image->cachedRendition().size(), QSize(80, 62));
    image->drawInRect(ctx, QRectF(0, 0, 40, 31), false);
    EXPECT_EQ(image->renderCount(), 6);
    image->drawInRect(ctx, QRectF(0, 0, 40, 31), true); // bypassing the cache always renders
    EXPECT_EQ(image->renderCount(), 7);
    image->drawInRect(ctx, QRectF(0, 0, 40, 31), false); // ...and the next cached draw rebuilds
    EXPECT_EQ(image->renderCount(), 8);
}

TEST(QMImage, DrawsUprightAtDevicePixelsWithItsOpacity)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    ASSERT_TRUE(image);
    QImage target(100, 80, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::transparent);
    {
        DrawingContext ctx(target);
        EXPECT_EQ(QMImage::scaleSize(&ctx, {40, 30}), QSizeF(80, 60));
        EXPECT_EQ(QMImage::scaleSize(nullptr, {40, 30}), QSizeF(40, 30));
        image->drawInRect(ctx, QRectF(0, 0, 40, 30), false); // y-up: the bottom-left of the target
    }
    EXPECT_EQ(image->cachedRendition().size(), QSize(80, 60));
    EXPECT_EQ(image->lastSize(), QSizeF(40, 30));
    EXPECT_EQ(QColor(target.pixel(10, 30)), QColor(Qt::red));   // the picture's top-left, 20 px below the top
    EXPECT_EQ(QColor(target.pixel(70, 70)), QColor(Qt::white));
    EXPECT_EQ(qAlpha(target.pixel(90, 10)), 0);

    QImage faint(40, 30, QImage::Format_ARGB32_Premultiplied);
    faint.fill(Qt::transparent);
    image->setOpacity(0.5);
    {
        DrawingContext ctx(faint);
        image->drawInRect(ctx, QRectF(0, 0, 40, 30), true);
    }
    EXPECT_NEAR(qAlpha(faint.pixel(5, 5)), 128, 2);
}

TEST(QMImage, AFailedRenderDrawsNothing)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    ASSERT_TRUE(image);
    QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    DrawingContext ctx(target);
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    ASSERT_FALSE(image->cachedRendition().isNull());

    target.fill(Qt::transparent);
    image->drawInRect(ctx, QRectF(0, 0, 0.5, 30), false); // no whole pixel to scale to: "Scale ERROR"
    EXPECT_TRUE(image->cachedRendition().isNull());
    image->drawCachedInRect(ctx, QRectF(0, 0, 40, 30)); // renders again at the drawable size
    EXPECT_FALSE(image->cachedRendition().isNull());
}

TEST(QMImage, ImageWithSideKeepsTheAspectOnTheLongerEdge)
{
    const auto landscape = QMImage::initWithBitmapContext(QImage(3000, 2000, QImage::Format_RGB32));
    const auto portrait = QMImage::initWithBitmapContext(QImage(2000, 3000, QImage::Format_RGB32));
    ASSERT_TRUE(landscape && portrait);
    EXPECT_EQ(landscape->nsimageWithSide(72).size(), QSize(72, 48));
    EXPECT_EQ(portrait->nsimageWithSide(72).size(), QSize(48, 72));

    const auto quadrants = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    const QImage small = quadrants->nsimageWithSide(20);
    ASSERT_EQ(small.size(), QSize(20, 15));
    EXPECT_EQ(QColor(small.pixel(2, 2)), QColor(Qt::red));
    EXPECT_TRUE(quadrants->debugDescription().contains("[40x30] lastSize:20x15"));
}

TEST(QMImage, KeepsFiltersNewestFirstAndAppliesThemInArrayOrder)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->addFilter("CIExposureAdjust"));
    ASSERT_TRUE(image->addFilter("CIColorControls"));
    EXPECT_FALSE(image->addFilter("CINoSuchFilter"));
    ASSERT_EQ(image->filters().size(), 2u);
    EXPECT_EQ(image->filters()[0]->name(), "CIColorControls");
    EXPECT_EQ(image->getFilter("CIExposureAdjust"), image->filters()[1]);
    EXPECT_FALSE(image->getFilter("CIColorMonochrome"));

    QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
    DrawingContext ctx(target);
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    EXPECT_FALSE(image->filtersDirty());
    image->removeFilter("CIColorMonochrome"); // not there: both stay, the list is dirty anyway
    EXPECT_EQ(image->filters().size(), 2u);
    EXPECT_TRUE(image->filtersDirty());

    image->setValue(0.5, "inputContrast", "CIColorControls");
    image->setValue(1.0, "inputEV", "CIExposureAdjust");
    image->drawInRect(ctx, QRectF(0, 0, 40, 30), false);
    EXPECT_EQ(image->renderCount(), 2);

    // Contrast then exposure, as the array says (the other order differs).
    QImage expected = image->newCGImageOfSize({40, 30}, QRectF(0, 0, 40, 30));
    const auto controls = image->getFilter("CIColorControls");
    const auto exposure = image->getFilter("CIExposureAdjust");
    image->removeFilter("CIColorControls");
    image->removeFilter("CIExposureAdjust");
    QImage plain = image->newCGImageOfSize({40, 30}, QRectF(0, 0, 40, 30));
    QImage reversed = plain;
    controls->apply(plain);
    exposure->apply(plain);
    exposure->apply(reversed);
    controls->apply(reversed);
    EXPECT_EQ(expected.pixel(35, 25), plain.pixel(35, 25));
    EXPECT_NE(expected.pixel(5, 25), reversed.pixel(5, 25));

    image->setValue(0.0, "inputSaturation", "CIColorControls"); // added when missing
    ASSERT_EQ(image->filters().size(), 1u);
    const QImage grey = image->newCGImageOfSize({40, 30}, QRectF(0, 0, 40, 30));
    const QRgb red = grey.pixel(5, 5);
    EXPECT_NEAR(qRed(red), qGreen(red), 2);
    EXPECT_NEAR(qGreen(red), qBlue(red), 2);
}

TEST(QMImage, ARenderCopySharesPixelsButNotRenderStateOrFilters)
{
    const auto image = QMImage::initWithBitmapContext(TestImages::quadrants(40, 30));
    image->setValue(0.0, "inputSaturation", "CIColorControls");
    image->setCrop({0.1, 0, 0, 0});
    const auto copy = image->copyForRender();
    EXPECT_EQ(copy->bitmap().constBits(), image->bitmap().constBits());
    EXPECT_EQ(copy->crop(), image->crop());
    ASSERT_EQ(copy->filters().size(), 1u);
    EXPECT_NE(copy->filters()[0], image->filters()[0]);
    copy->newCGImageOfSize({10, 10}, QRectF(0, 0, 40, 30));
    EXPECT_EQ(image->renderCount(), 0);
}

TEST(QMImage, LoadsACmykJpegThroughTheGeneralReader)
{
    // A 16 x 8 CMYK JPEG (Adobe inverted, as print workflows write them): left half cyan.
    const QString path = TestFiles::newFolder() + "/cmyk.jpg";
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_TRUE(file);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16 * 4);
    for (int x = 0; x < 16; ++x) {
        const bool cyan = x < 8;
        row[x * 4 + 0] = cyan ? 0 : 255; // inverted: 0 is full ink
        row[x * 4 + 1] = 255;
        row[x * 4 + 2] = 255;
        row[x * 4 + 3] = 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);

    const auto image = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalSize(), QSizeF(16, 8));
    EXPECT_EQ(image->metadata().value("ColorModel").toString(), "CMYK");
    const QColor left(image->bitmap().pixel(2, 4));
    const QColor right(image->bitmap().pixel(13, 4));
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(left.blue(), 200);
    EXPECT_GT(right.red(), 200);
}

TEST(QMImage, OpensAPhotoFromItsHeaderAndDecodesItsPixelsOnWorkers)
{
    // Stored 2000 x 1200, turned upright by its orientation: 1200 x 2000.
    const QString path = TestFiles::newFolder() + "/IMG_2000.JPG";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::noise(2000, 1200)));
    ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Image.Orientation", "6"}, {"Exif.Image.Make", "Gildmark"}}));
    const auto whole = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(whole);

    QString error;
    const auto image = QMImage::openPhoto(path, QSize(400, 300), &error);
    ASSERT_TRUE(image) << error.toStdString();
    // What the header says is there at once.
    EXPECT_EQ(image->originalSize(), QSizeF(1200, 2000));
    EXPECT_EQ(image->metadata().value("Orientation").toInt(), 6);
    EXPECT_EQ(image->metadata().value("File name").toString(), "IMG_2000.JPG");
    EXPECT_EQ(image->metadata().value("{TIFF}").toMap().value("Make").toString(), "Gildmark");
    EXPECT_EQ(image->metadata(), whole->metadata());
    EXPECT_EQ(image->colorSpace(), whole->colorSpace());

    const LoadOutcome outcome = waitForLoad(image);
    ASSERT_TRUE(outcome.loaded) << outcome.error.toStdString();
    EXPECT_GE(outcome.pixelsArrived, 1);
    EXPECT_FALSE(image->isLoading());
    // The whole photo is the very photo the plain loader makes.
    EXPECT_EQ(image->bitmap(), whole->bitmap());
    // The screen's rendition: the photo fitted into 400 x 300 is 180 x 300;
    // a quarter (300 x 500) is the smallest reduction that still covers it.
    TestEventLoop::waitFor([&] { return !image->screenRendition().isNull(); });
    EXPECT_EQ(image->screenRendition().size(), QSize(300, 500));
}

// The screen's rendition is decoded at the fewest eighths of the photo's
// sides that still cover the photo fitted into the largest the window shows
// it at (device pixels); no rendition where half the sides do not.
TEST(QMImage, TheScreensRenditionIsTheFewestEighthsThatCoverThePhotoFitted)
{
    struct Case {
        QSize photo;
        QSize screen;
        int eighths;
    };
    const Case cases[] = {
        {{6000, 4000}, {1920, 1080}, 3},   // fitted 1620 x 1080: 2250 x 1500 (a half before)
        {{6000, 4000}, {1650, 1015}, 3},   // a canvas filling a 1920 x 1080 screen
        {{4000, 6000}, {1920, 1080}, 2},   // upright: fitted 720 x 1080
        {{6000, 4000}, {2560, 1440}, 3},
        {{12240, 8160}, {1920, 1080}, 2},  // fitted 1620 x 1080: 3060 x 2040
        {{12240, 8160}, {1650, 1015}, 1},  // fitted 1523 x 1015: 1530 x 1020
        {{8656, 5770}, {1650, 1015}, 2},   // fitted 1523 x 1015: 2164 x 1443
        {{12240, 8160}, {3300, 2030}, 2},  // the same canvas at twice the pixels: 3060 x 2040
        {{6000, 4000}, {3840, 2160}, 8},   // it would take five eighths: the whole photo only
        {{800, 600}, {1920, 1080}, 8},     // smaller than the screen
        {{1200, 2000}, {400, 300}, 2},
        {{6000, 4000}, {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << " x " << c.photo.height() << " on "
                                        << c.screen.width() << " x " << c.screen.height());
        const int eighths = QMImage::screenRenditionEighths(c.photo, c.screen);
        EXPECT_EQ(eighths, c.eighths);
        if (eighths < 8 && !c.screen.isEmpty()) {
            // It covers the photo fitted into the screen; one eighth fewer does not.
            const QSize fitted = c.photo.scaled(c.screen, Qt::KeepAspectRatio);
            const auto side = [](int length, int m) { return (length * m + 7) / 8; };
            EXPECT_GE(side(c.photo.width(), eighths), fitted.width());
            EXPECT_GE(side(c.photo.height(), eighths), fitted.height());
            if (eighths > 1)
                EXPECT_TRUE(side(c.photo.width(), eighths - 1) < fitted.width()
                            || side(c.photo.height(), eighths - 1) < fitted.height());
        }
    }
}

// A JPEG's rendition comes from the decoder at three eighths where a half
// was the smallest before, and still covers the photo fitted into the screen.
TEST(QMImage, OpensAPhotoWithARenditionAtThreeEighthsThatCoversTheFittedView)
{
    const QString path = TestFiles::newFolder() + "/IMG_1600.JPG";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(1600, 1200)));
    const auto whole = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(whole);
    // Fitted into 640 x 400: 533 x 400; a quarter (400 x 300) is short of it.
    const auto image = QMImage::openPhoto(path, QSize(640, 400));
    ASSERT_TRUE(image);
    const LoadOutcome outcome = waitForLoad(image);
    ASSERT_TRUE(outcome.loaded) << outcome.error.toStdString();
    EXPECT_EQ(image->bitmap(), whole->bitmap());
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !image->screenRendition().isNull(); }));
    EXPECT_EQ(image->screenRendition().size(), QSize(600, 450));
    // The rendition is the photo: close to the whole photo shrunk to its size.
    const QImage shrunk = whole->bitmap().scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const GoldenImage::Difference difference = GoldenImage::measure(image->screenRendition(), shrunk, 255);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LT(difference.meanColour, 2); // the shrinks' filters differ at the quadrants' edges only
}

// The canvas draws a photo at its fitted size from the rendition of three
// eighths as sharply as from one of half the photo's sides (what it was
// before), and close to the whole photo drawn at that size.
TEST(QMImage, AFittedPhotoDrawnFromItsRenditionLooksAsDrawnFromTheWholePhoto)
{
    QImage picture(2400, 1600, QImage::Format_RGB32);
    picture.fill(QColor(200, 190, 170));
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 60; ++i) {
            painter.setPen(QPen(QColor::fromHsv((i * 37) % 360, 200, 120), 1 + i % 5));
            painter.drawLine(QPointF(i * 40, 0), QPointF(2400 - i * 23, 1600));
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int row = 0; row < 30; ++row)
            painter.drawText(QPointF(20, 50 + row * 52), QStringLiteral("Sharp letters on the canvas %1").arg(row));
    }
    const QString path = TestFiles::newFolder() + "/detail.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, picture));
    const auto drawn = [](QMImage& image) {
        QImage target(900, 600, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        DrawingContext ctx(target);
        image.drawInRect(ctx, QRectF(0, 0, 900, 600), false);
        return image.cachedRendition();
    };
    const auto whole = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(whole);
    const QImage fromWhole = drawn(*whole);
    // Fitted into 900 x 600 three eighths is exactly that; fitted into
    // 1200 x 800, a half.
    // Sharpness: the mean difference of neighbouring pixels' grey levels.
    const auto edges = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y + 1 < image.height(); ++y)
            for (int x = 0; x + 1 < image.width(); ++x) {
                const int here = qGray(image.pixel(x, y));
                sum += std::abs(qGray(image.pixel(x + 1, y)) - here) + std::abs(qGray(image.pixel(x, y + 1)) - here);
            }
        return sum / (double(image.width() - 1) * (image.height() - 1));
    };
    double sharpness[2] = {};
    const QSize screens[2] = {{900, 600}, {1200, 800}};
    for (int i = 0; i < 2; ++i) {
        const auto opened = QMImage::openPhoto(path, screens[i]);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(waitForLoad(opened).loaded);
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return !opened->screenRendition().isNull(); }));
        ASSERT_EQ(opened->screenRendition().size(), screens[i]);
        const QImage fromRendition = drawn(*opened);
        ASSERT_EQ(fromRendition.size(), QSize(900, 600));
        sharpness[i] = edges(fromRendition);
        EXPECT_LT(GoldenImage::measure(fromRendition, fromWhole).meanColour, 4.0) << i;
    }
    EXPECT_GE(sharpness[0], sharpness[1] * 0.97);
    EXPECT_GE(sharpness[0], edges(fromWhole) * 0.97);
}

TEST(QMImage, OtherFormatsOpenFromTheReadersLookAtTheirHeader)
{
    // Qt's PNG reader shrinks while it reads; its BMP reader cannot, and the
    // rendition is then made from the whole photo. Either way it has the
    // size the screen shows the photo at.
    for (const char* format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        const QString path = TestFiles::newFolder() + "/photo." + QString::fromLatin1(format).toLower();
        ASSERT_TRUE(TestImages::noise(800, 600).save(path, format));
        const auto whole = QMImage::initWithContentsOfFile(path, true);
        const auto image = QMImage::openPhoto(path, QSize(200, 200));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->originalSize(), QSizeF(800, 600));
        const LoadOutcome outcome = waitForLoad(image);
        ASSERT_TRUE(outcome.loaded) << outcome.error.toStdString();
        EXPECT_EQ(image->bitmap(), whole->bitmap());
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return !image->screenRendition().isNull(); }));
        EXPECT_EQ(image->screenRendition().size(), QSize(200, 150));
    }
}

TEST(QMImage, APhotoWhosePixelsCannotBeDecodedFailsAfterItsHeader)
{
    const QString folder = TestFiles::newFolder();
    const QByteArray bytes = writtenJpeg(folder + "/good.jpg", TestImages::noise(600, 400));
    ASSERT_FALSE(bytes.isEmpty());
    // The same photo whose frame header claims 30000 x 30000 pixels.
    QByteArray huge = bytes;
    const qsizetype frame = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    for (qsizetype at : {frame + 5, frame + 7}) {
        huge[at] = char(30000 >> 8);
        huge[at + 1] = char(30000 & 0xFF);
    }
    struct Case {
        const char* name;
        QByteArray data;
        bool opens;         // the header can be read
        const char* reason; // why it fails (then or later)
    };
    const Case cases[] = {
        {"cut.jpg", bytes.left(bytes.size() / 2), true, "ends early"},
        {"damaged.jpg", damagedInTheMiddle(bytes), true, "damaged"},
        {"header.jpg", bytes.left(300), false, "ends early"},
        {"empty.jpg", QByteArray(), false, "empty"},
        {"text.jpg", QByteArray("no picture here"), false, "neither a picture nor a PDF"},
        {"huge.jpg", huge, false, "30000 pixels need more memory than a photo may take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(writeFile(path, c.data));
        const Opened opened = openAndWait(path, Opening::FromHeader);
        if (c.opens) {
            ASSERT_TRUE(opened.image) << opened.error.toStdString();
            EXPECT_EQ(opened.image->originalSize(), QSizeF(600, 400));
            EXPECT_TRUE(opened.finished);
            EXPECT_FALSE(opened.pixelsArrived);
            EXPECT_TRUE(opened.image->bitmap().isNull());
        } else {
            EXPECT_FALSE(opened.image);
        }
        EXPECT_TRUE(opened.error.contains(QLatin1String(c.name))) << opened.error.toStdString();
        EXPECT_TRUE(opened.error.contains(QLatin1String(c.reason))) << opened.error.toStdString();
    }
}

TEST(QMImage, ARenderCopyMadeWhileThePhotoLoadsDrawsTheWholePhoto)
{
    const QString path = TestFiles::newFolder() + "/photo.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::noise(1600, 1200)));
    const auto whole = QMImage::initWithContentsOfFile(path);
    const auto image = QMImage::openPhoto(path, QSize(100, 100));
    ASSERT_TRUE(image);
    const auto copy = image->copyForRender();
    // On a worker, as exports run: the copy waits for the whole photo.
    bool waited = false;
    std::thread worker([&] { waited = copy->waitForPhotoPixels(); });
    worker.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(copy->bitmap(), whole->bitmap());
    // The live image gets it on its own thread.
    waitForLoad(image);
    EXPECT_EQ(image->bitmap(), whole->bitmap());
}

// A save right after opening a JPEG draws while the photo is decoded: a
// render copy takes the whole photo's pixels as their rows arrive and draws
// the rows already there, without waiting for the rest. A photo whose data
// ends halfway still gives its top rows; the rows that never come fail with
// the reason.
TEST(QMImage, ARenderCopyDrawsThePhotosRowsAsTheyArrive)
{
    const QString folder = TestFiles::newFolder();
    const QByteArray bytes = writtenJpeg(folder + "/whole.jpg", TestImages::noise(1600, 1200));
    ASSERT_FALSE(bytes.isEmpty());
    const QString cut = folder + "/cut.jpg";
    ASSERT_TRUE(writeFile(cut, bytes.left(bytes.size() / 2)));
    const auto whole = QMImage::initWithContentsOfFile(folder + "/whole.jpg");
    const auto image = QMImage::openPhoto(cut, QSize(100, 100));
    ASSERT_TRUE(whole && image);
    const auto copy = image->copyForRender();
    // The top band of the photo drawn at its own size, as an export's first band is.
    QImage band(1600, 64, QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    band.setColorSpace(whole->colorSpace());
    bool pixels = false;
    bool allRows = true;
    QString error;
    std::thread worker([&] {
        pixels = copy->waitForPhotoPixels();
        DrawingContext context(band, QPoint(0, 0), 1200);
        copy->drawInRect(context, QRectF(0, 0, 1600, 1200), true);
        allRows = copy->waitForRows(1200, &error);
    });
    worker.join();
    EXPECT_TRUE(pixels);
    EXPECT_EQ(band, whole->bitmap().copy(0, 0, 1600, 64));
    EXPECT_FALSE(allRows);
    EXPECT_TRUE(error.contains("ends early")) << error.toStdString();
    EXPECT_FALSE(waitForLoad(image).loaded);
}

// Export faults mended: a draw that runs out of memory fails the export with
// a memory failure (shown by no alert of the engine's) and writes nothing;
// frames keep their colours around a wide-gamut photo; an XMP packet exiv2
// cannot parse is kept; a failed write says where and why; the memory
// failure counts bytes truthfully; TIFF strips hold many rows.
#include "GMTemplate.h"

#include "DataProvidedImage.h"
#include "ExifTool.h"
#include "GMColorMatLayer.h"
#include "GMExportResult.h"
#include "GMFrameLayer.h"
#include "GMImageLayer.h"
#include "ImageEncoding.h"
#include "QMImage.h"
#include "StubLayers.h"
#include "TestFiles.h"
#include "TestImages.h"

#include "FakeLibraryFrame.h"
#include "WorkerThreads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>


namespace {

std::shared_ptr<DataProvidedImage> render(const GMTemplatePtr& design, QSizeF size, GMExportResult* result = nullptr)
{
    return design->newDataProvidedCGImageOfSize(
        size, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; }, result);
}

GMLayerPtr goldMat()
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat);
    frame->setColor(GMFrameAttribute::MatColor, QColor(212, 175, 55));
    auto mat = GMFrameLayer::frameLayerFromFrame(frame);
    mat->setDropShadow(false);
    return mat;
}

GMTemplatePtr photoWithMat(const QColorSpace& space)
{
    QImage pixels(200, 150, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(120, 120, 120));
    pixels.setColorSpace(space);
    auto photo = std::make_shared<GMImageLayer>();
    photo->setImage(QMImage::initWithBitmapContext(pixels));
    auto design = GMTemplate::create();
    design->insertLayer(photo, 0);
    design->addTopmostFrameLayer(goldMat());
    return design;
}

long virtualMemoryKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLong();
    return -1;
}

// In a child process: exports a photo with a mat at a size whose shrunk
// photo cannot be allocated under a tight address-space limit.
// Exits 0 when the export failed for memory and wrote nothing (it shows no
// alert: the engine links none, telling the user is the application's).
[[noreturn]] void exportUnderMemoryLimit()
{
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    WorkerThreads::pool(WorkerThreads::Kind::Screen)->setMaxThreadCount(2);
    WorkerThreads::pool(WorkerThreads::Kind::Background)->setMaxThreadCount(2);
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(3000, 2000, QColor(30, 90, 160)), 0);
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::ColorMat);
    frame->setColor(GMFrameAttribute::MatColor, QColor(230, 220, 200));
    design->addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(frame));
    const QString folder = TestFiles::newFolder();
    // Warm up: threads and libraries in place before the limit.
    auto warm = render(design, {600, 400});
    if (!warm || !design->writeToURL(QUrl::fromLocalFile(folder + "/warm.jpg"), "public.jpeg", *warm))
        std::_Exit(2);
    const rlim_t limit = rlim_t(virtualMemoryKB() + 10 * 1024) * 1024;
    const rlimit tight{limit, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &tight);
    const QString target = folder + "/framed.jpg";
    // Refused at the first band or while the encoder reads: either way no file.
    GMExportResult rendered;
    auto image = render(design, {2400, 1600}, &rendered); // the photo shrunk for it needs some 13 MB
    QString error;
    const bool written = image && design->writeToURL(QUrl::fromLocalFile(target), "public.jpeg", *image, &error);
    const rlimit loose{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &loose);
    QCoreApplication::processEvents();
    const bool forMemory = image ? error.contains(QStringLiteral("not enough memory")) : rendered.isMemoryFailure();
    std::_Exit(!written && !QFile::exists(target) && forMemory ? 0 : 1);
}

} // namespace

TEST(GMExportFaultsDeathTest, DrawThatRunsOutOfMemoryFailsForMemoryAndWritesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exportUnderMemoryLimit(), testing::ExitedWithCode(0), "");
}

// A gold mat around an sRGB photo and around an Adobe RGB photo looks the
// same once each file is read through its own profile.
TEST(GMExportFaults, FramesKeepTheirColoursAroundAWideGamutPhoto)
{
    QList<QColor> seen;
    for (const QColorSpace& space : {QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::AdobeRgb)}) {
        auto design = photoWithMat(space);
        auto image = render(design, design->sizeFromOriginal());
        ASSERT_TRUE(image);
        const auto data = design->newDataOfUti("public.png", *image);
        ASSERT_TRUE(data);
        QImage back = QImage::fromData(*data);
        ASSERT_FALSE(back.isNull());
        // The profile goes with the pixels (none for sRGB, which readers assume).
        if (space != QColorSpace(QColorSpace::SRgb))
            EXPECT_EQ(back.colorSpace(), space);
        back.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        seen.append(back.pixelColor(2, back.height() / 2)); // on the mat
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_NEAR(seen[0].red(), 212, 1);
    EXPECT_NEAR(seen[1].red(), seen[0].red(), 2);
    EXPECT_NEAR(seen[1].green(), seen[0].green(), 2);
    EXPECT_NEAR(seen[1].blue(), seen[0].blue(), 2);
}

// An XMP packet exiv2 cannot parse goes out unchanged instead of vanishing.
TEST(GMExportFaults, UnparseableXmpPacketIsKept)
{
    const QString folder = TestFiles::newFolder();
    const QString path = folder + "/photo.jpg";
    {
        // A JPEG whose XMP segment holds a packet with an unclosed element.
        QImage pixels(40, 30, QImage::Format_RGB32);
        pixels.fill(QColor(90, 140, 60));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pixels.save(&buffer, "JPEG"));
        const QByteArray packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                  "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
                                  "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Harbour at dusk"
                                  "</rdf:Description></x:xmpmeta><?xpacket end='w'?>";
        const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
        QByteArray segment("\xFF\xE1");
        segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
        jpeg.insert(2, segment);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(path));
    for (const char* uti : {"public.jpeg", "public.png", "public.tiff"}) {
        auto image = render(design, {40, 30});
        const QString target = folder + "/framed-" + QString::fromLatin1(uti).section('.', 1);
        ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(target), uti, *image)) << uti;
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("Harbour at dusk")) << uti;
    }
}

// A write that fails names the file and the cause.
TEST(GMExportFaults, FailedWriteSaysWhereAndWhy)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    const QString folder = TestFiles::newFolder();
    const QString notAFolder = folder + "/plain-file";
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    for (const char* uti : {"public.jpeg", "public.tiff"}) {
        auto image = render(design, {40, 30});
        QString error;
        const QString target = notAFolder + "/framed.jpg";
        EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(target), uti, *image, &error));
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        EXPECT_GT(error.size(), target.size() + 4) << error.toStdString(); // the cause follows
    }
}

// A write that stops on a full disk (here: a file size limit, which fails
// the same way) tells the system's reason for every format, and leaves no file.
TEST(GMExportFaults, WriteThatRunsOutOfSpaceSaysWhy)
{
    auto design = GMTemplate::create();
    auto photo = std::make_shared<GMImageLayer>();
    photo->setImage(QMImage::initWithBitmapContext(TestImages::noise(400, 300)));
    design->insertLayer(photo, 0);
    const QString folder = TestFiles::newFolder();
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const char* uti : {"public.jpeg", "public.png", "public.tiff"}) {
        auto image = render(design, {400, 300});
        const QString target = folder + "/framed-" + QString::fromLatin1(uti).section('.', 1);
        QString error;
        {
            const TestFiles::FileSizeLimit limit(16 * 1024);
            EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(target), uti, *image, &error)) << uti;
        }
        EXPECT_TRUE(error.endsWith(reason)) << uti << ": " << error.toStdString();
        EXPECT_FALSE(QFile::exists(target)) << uti;
    }
}

// The byte count of a memory failure is the real one, however large.
TEST(GMExportFaults, MemoryFailureCountsTheRealBytes)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    GMExportResult result;
    EXPECT_FALSE(render(design, {1e12, 1e12}, &result));
    EXPECT_TRUE(result.isMemoryFailure());
    EXPECT_TRUE(result.reason().contains("4000000000000000000000000 bytes")) << result.reason().toStdString();
}

// TIFF strips hold half a mebibyte of pixels, not one row each.
TEST(GMExportFaults, TiffStripsHoldManyRows)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(400, 300), 0);
    const QString target = TestFiles::newFolder() + "/framed.tif";
    auto image = render(design, {400, 300});
    ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(target), "public.tiff", *image));
    const QJsonObject tags = ExifTool::readFile(target);
    EXPECT_EQ(tags["IFD0:RowsPerStrip"].toInt(), 300); // 400 x 3 bytes a row (opaque): all 300 rows in 512 KiB
    EXPECT_EQ(tags["IFD0:Software"].toString().left(8), "Gildmark");
}

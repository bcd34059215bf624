/*
 * Exports designs that hold a small synthetic photo and checks the encoded result: metadata,
 * resolution, quality, size limits, cancelling, progress and use from a worker thread. The usual
 * path builds a design by importing a file or inserting a layer, renders it with
 * newDataProvidedCGImageOfSize, then encodes that image with newDataOfUti or writeToURL and reads
 * the tags back through ExifTool. Rendering and encoding are separate steps joined by the image:
 * the progress and cancel callbacks given at render time are called again while the encoder reads,
 * so whatever they capture must outlive the encoding.
 */
#include "GMTemplate.h"

#include "DataProvidedImage.h"
#include "ExifTool.h"
#include "GMExportResult.h"
#include "GMImageLayer.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "StubLayers.h"
#include "TestFiles.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QJsonArray>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace {

// Follows the version the build defines, so a version change needs no edit in the tests that
// compare it with IFD0:Software.
const QString kSoftware = QStringLiteral("Gildmark %1").arg(GILDMARK_VERSION_SHORT);

// Encodes one flat opaque colour. An empty dpi goes to the encoder as it is, which is how the
// thumbnail and the photo of PhotoWithoutDpiExportsAt72 are made without a resolution. The result
// is dereferenced unchecked, so call it only with sizes and formats that encode.
QByteArray encodedPicture(int width, int height, ImageFormat format, std::optional<double> dpi)
{
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(200, 120, 40));
    DataProvidedImage image(pixels);
    return *EncodeImage(image, format, {.quality = 0.9, .dpi = dpi, .iccProfile = {}});
}

// True only if the file opens and takes the whole of the data. An existing file is truncated, and
// the destructor closes the file before the caller goes on.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file that is missing and one that is empty both give an empty array, so a comparison with
// known content fails in either case.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A camera JPEG stored on its side (40 x 30 pixels, orientation 6) at 300 DPI,
// with Exif, a thumbnail, IPTC, XMP and an Adobe RGB profile.
QString cameraPhoto(const QString& folder)
{
    const QString path = folder + "/camera.jpg";
    // The picture has to be on disk first, as Exiv2 opens it by path and adds the metadata to the
    // existing JPEG.
    writeFile(path, encodedPicture(40, 30, ImageFormat::JPEG, 300.0));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Acme";
    // The orientation is written twice, here and as Xmp.tiff.Orientation below, so that a test can
    // tell whether an export resets both.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    // 1/125 s, which the format test expects back as 0.008.
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.DateTimeOriginal"] = "2013:07:04 10:00:00";
    // The stored width. An export has to replace it with its own, so 40 turning up in an 800 pixel
    // wide file would be a value carried over by mistake.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(40);
    // A real small JPEG for the thumbnail directory (IFD1), so that its absence after an export
    // means something.
    const QByteArray thumb = encodedPicture(8, 6, ImageFormat::JPEG, {});
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                            long(thumb.size()));
    Exiv2::StringValue keyword("harbour");
    image->iptcData().add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &keyword);
    image->xmpData()["Xmp.dc.title"] = "Harbour";
    image->xmpData()["Xmp.tiff.Orientation"] = "6";
    const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(profile.constData()), long(profile.size()));
    image->setIccProfile(icc);
    // The edits above live in memory until this call; without it the file would stay a bare JPEG.
    image->writeMetadata();
    return path;
}

// The import's outcome is not looked at here: tests assert imageLayer() where a failed import
// would make later checks misleading.
GMTemplatePtr designWithPhoto(const QString& path)
{
    auto design = GMTemplate::create();
    design->importImage(path);
    return design;
}

// Renders with a progress callback that does nothing and a cancel callback that always answers no.
// A refused size gives a null pointer, so check the result before dereferencing it.
std::shared_ptr<DataProvidedImage> render(const GMTemplatePtr& design, QSizeF size)
{
    return design->newDataProvidedCGImageOfSize(size, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; });
}

// One export type: uti selects the encoder, while suffix goes to ExifTool, names the test instance
// and picks the checks that only one format can meet.
struct FormatCase {
    const char* uti;
    const char* suffix;
};

} // namespace

// Empty fixture that only ties the parameter type to the TEST_P below; the values come from
// INSTANTIATE_TEST_SUITE_P.
class GMTemplateExportFormats : public testing::TestWithParam<FormatCase> {};

// A JPEG photo with DPI 300 and orientation 6 exports with orientation 1 in
// both places, DPI and TIFF resolutions 300, the software text with the short
// version, its Exif, IPTC and XMP unchanged, the exported pixel size and no
// thumbnail or file entries.
TEST_P(GMTemplateExportFormats, CarriesThePhotoMetadataWithTheExportSettings)
{
    const FormatCase c = GetParam();
    auto design = designWithPhoto(cameraPhoto(TestFiles::newFolder()));
    ASSERT_TRUE(design->imageLayer());
    EXPECT_EQ(design->exportMetadataForKey(ImageProperties::kDPIWidth).toDouble(), 300);
    design->setExportQuality(0.8);
    const QVariantMap prepared = design->prepareMetadataForExport();
    EXPECT_EQ(prepared.value(ImageMetadataWriter::kLossyCompressionQuality).toDouble(), 0.8);

    // Fractional on purpose: 800.7 x 600.2 has to become 800 x 600, and the Exif pixel dimensions
    // below must show the rounded down numbers.
    const auto image = render(design, {800.7, 600.2});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(800, 600));
    EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::AdobeRgb)); // the photo's, carried by the bitmap
    const auto data = design->newDataOfUti(c.uti, *image);
    ASSERT_TRUE(data);
    const QJsonObject tags = ExifTool::readData(*data, c.suffix);
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["XMP-tiff:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:Software"].toString(), kSoftware);
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 300);
    EXPECT_EQ(tags["IFD0:YResolution"].toDouble(), 300);
    EXPECT_EQ(tags["IFD0:ResolutionUnit"].toInt(), 2);
    EXPECT_EQ(tags["IFD0:Make"].toString(), "Acme");
    EXPECT_DOUBLE_EQ(tags["ExifIFD:ExposureTime"].toDouble(), 0.008);
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"].toString(), "2013:07:04 10:00:00");
    EXPECT_EQ(tags["ExifIFD:ExifImageWidth"].toInt(), 800);
    EXPECT_EQ(tags["ExifIFD:ExifImageHeight"].toInt(), 600);
    EXPECT_EQ(tags["IPTC:Keywords"].toString(), "harbour");
    EXPECT_EQ(tags["XMP-dc:Title"].toString(), "Harbour");
    EXPECT_EQ(tags["ICC-header:ColorSpaceData"].toString().trimmed(), "RGB");
    EXPECT_EQ(tags["ICC_Profile:ProfileDescription"].toString(), "Adobe RGB");
    const QStringList keys = tags.keys();
    // IFD1 is where Exif keeps the thumbnail, so no key may begin with it. The second check looks
    // for the source file's name as the value of any tag.
    for (const QString& key : keys) {
        EXPECT_FALSE(key.startsWith("IFD1:")) << key.toStdString();
        EXPECT_NE(tags[key].toString(), "camera.jpg") << key.toStdString();
    }
    // Each format has its own place for the resolution. PNG's pHYs counts pixels per metre: 300 /
    // 0.0254 = 11811.02, stored as 11811. TIFF has only the IFD0 resolution already checked above,
    // so its width is checked instead.
    if (QString(c.suffix) == "jpg")
        EXPECT_EQ(tags["JFIF:XResolution"].toInt(), 300);
    else if (QString(c.suffix) == "png")
        EXPECT_EQ(tags["PNG-pHYs:PixelsPerUnitX"].toInt(), 11811);
    else
        EXPECT_EQ(tags["IFD0:ImageWidth"].toInt(), 800);
}

// The suffix serves as the instance name because GoogleTest wants unique names of letters and
// digits, which a uti with its dot is not.
INSTANTIATE_TEST_SUITE_P(AllFormats, GMTemplateExportFormats,
                         testing::Values(FormatCase{"public.jpeg", "jpg"}, FormatCase{"public.png", "png"},
                                         FormatCase{"public.tiff", "tif"}),
                         [](const auto& info) { return std::string(info.param.suffix); });

// With no resolution in the source, 72 has to appear in both the Exif and the JFIF header, so that
// readers of either agree.
TEST(GMTemplateExport, PhotoWithoutDpiExportsAt72)
{
    const QString path = TestFiles::newFolder() + "/plain.png";
    writeFile(path, encodedPicture(30, 20, ImageFormat::PNG, {}));
    auto design = designWithPhoto(path);
    ASSERT_TRUE(design->imageLayer());
    const auto image = render(design, {30, 20});
    ASSERT_TRUE(image);
    const auto data = design->newDataOfUti("public.jpeg", *image);
    ASSERT_TRUE(data);
    const QJsonObject tags = ExifTool::readData(*data, "jpg");
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 72);
    EXPECT_EQ(tags["JFIF:XResolution"].toInt(), 72);
}

// A photo without metadata (a PDF page) still exports with the resolution,
// orientation 1 and the software text.
TEST(GMTemplateExport, PhotoWithoutMetadataStillGetsTheExportSettings)
{
    // The layer is inserted, not imported, so no import sets a resolution and the test sets both
    // DPI keys itself.
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    design->setMetadataValue(150, ImageProperties::kDPIWidth);
    design->setMetadataValue(150, ImageProperties::kDPIHeight);
    EXPECT_TRUE(design->originalMetadata().isEmpty());
    const auto image = render(design, {40, 30});
    ASSERT_TRUE(image);
    const auto data = design->newDataOfUti("public.tiff", *image);
    ASSERT_TRUE(data);
    const QJsonObject tags = ExifTool::readData(*data, "tif");
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:Software"].toString(), kSoftware);
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 150);
    EXPECT_EQ(tags["IFD0:ResolutionUnit"].toInt(), 2);
}

// A PDF page has no metadata: its export still carries the resolution set at
// import (72), orientation 1 and the software text.
TEST(GMTemplateExport, PdfPhotoExportsWithTheExportSettings)
{
    const QString path = TestFiles::newFolder() + "/page.pdf";
    {
        // The inner block matters: the painter is destroyed before the writer, and both before the
        // import, so the PDF is finished on disk when it is read.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(100, 80), QPageSize::Point));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 200, 200), Qt::darkGreen);
    }
    auto design = designWithPhoto(path);
    ASSERT_TRUE(design->imageLayer());
    EXPECT_TRUE(design->originalMetadata().isEmpty());
    const auto image = render(design, {100, 80});
    ASSERT_TRUE(image);
    const auto data = design->newDataOfUti("public.jpeg", *image);
    ASSERT_TRUE(data);
    const QJsonObject tags = ExifTool::readData(*data, "jpg");
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["XMP-tiff:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:Software"].toString(), kSoftware);
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 72);
}

// The quality set on the design reaches the JPEG encoder.
TEST(GMTemplateExport, ExportQualityReachesTheJpegEncoder)
{
    // Neighbouring pixels differ strongly, so the quality has much to discard; a flat picture
    // would give nearly the same size at any quality. Pixel (3, 5), for example, is red 166, green
    // 15, blue 12.
    QImage noisy(120, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 2 % 256));
    auto photo = std::make_shared<GMImageLayer>();
    photo->setImage(QMImage::initWithBitmapContext(noisy));
    auto design = GMTemplate::create();
    design->insertLayer(photo, 0);
    // Renders anew for each quality. A failed encoding counts as size 0.
    auto sizeAt = [&](double quality) {
        design->setExportQuality(quality);
        const auto image = render(design, {120, 90});
        return design->newDataOfUti("public.jpeg", *image).value_or(QByteArray()).size();
    };
    const qsizetype low = sizeAt(0.1);
    const qsizetype high = sizeAt(1.0);
    // Needed beside the next check, which a failed low quality encoding of 0 bytes would otherwise
    // pass.
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 2 * low);
}

// The quality is an ordinary metadata entry under kLossyCompressionQuality, and setting an invalid
// QVariant removes the entry instead of storing an empty one.
TEST(GMTemplateExport, MetadataValuesAreSetReadAndRemoved)
{
    auto design = GMTemplate::create();
    design->setExportQuality(0.7);
    EXPECT_EQ(design->exportMetadataForKey(ImageMetadataWriter::kLossyCompressionQuality).toDouble(), 0.7);
    design->setMetadataValue(QVariant(), ImageMetadataWriter::kLossyCompressionQuality);
    EXPECT_FALSE(design->exportMetadataForKey(ImageMetadataWriter::kLossyCompressionQuality).isValid());
    // Without a resolution the resolution keys are absent.
    const QVariantMap m = design->prepareMetadataForExport();
    EXPECT_FALSE(m.contains(ImageProperties::kDPIWidth));
    EXPECT_FALSE(m.value(ImageProperties::kTIFFDictionary).toMap().contains(ImageProperties::kTIFFXResolution));
    // Orientation is written even for a design with no photo and no resolution.
    EXPECT_EQ(m.value(ImageProperties::kOrientation).toInt(), 1);
    EXPECT_FALSE(m.contains(ImageMetadataWriter::kLossyCompressionQuality));
}

// Sizes round down, and a photo of another aspect is fitted and centred, leaving the rest
// transparent.
TEST(GMTemplateExport, BitmapIsTheFlooredSizeTransparentInTheOutputColourSpace)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    const QImage bitmap = design->newCGBitmapContextOfSize({800.7, 600.2}, {});
    EXPECT_EQ(bitmap.size(), QSize(800, 600));
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.colorSpace(), design->copyColorSpaceForOutput());
    EXPECT_EQ(qAlpha(bitmap.pixel(400, 300)), 255);
    // The 40 x 30 photo fits by height: 300 / 30 = 10 times, so 400 pixels wide with 200 clear
    // columns on either side. Columns 0 and 799 lie in the margins, column 400 in the photo.
    const QImage wide = design->newCGBitmapContextOfSize({800.7, 300.2}, {});
    ASSERT_EQ(wide.size(), QSize(800, 300));
    EXPECT_EQ(qAlpha(wide.pixel(0, 150)), 0); // the margins left and right of the 4:3 photo
    EXPECT_EQ(qAlpha(wide.pixel(799, 150)), 0);
    EXPECT_EQ(qAlpha(wide.pixel(400, 150)), 255);
    // A width of 0.9 rounds down to 0, which gives a null image.
    EXPECT_TRUE(design->newCGBitmapContextOfSize({0.9, 100}, {}).isNull());
}

// Sizes beyond the limit are refused before anything is allocated, with a
// memory failure that says how many bytes it would take (the engine shows no
// alert), and never crash however large they are.
TEST(GMTemplateExport, RefusesBitmapsBeyondTheLimitWithAMemoryFailure)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    GMExportResult result;
    // 30000 x 20000 pixels at 4 bytes each are the 2400000000 bytes the reason must name.
    EXPECT_FALSE(design->newDataProvidedCGImageOfSize(
        {30000, 20000}, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; }, &result));
    EXPECT_EQ(result.failure(), GMExportResult::Failure::TooLarge);
    EXPECT_TRUE(result.reason().contains("2400000000 bytes")) << result.reason().toStdString();
    // Each side alone is beyond the range of int, so the limit has to be tested before any
    // conversion to whole pixels.
    EXPECT_FALSE(render(design, {1e12, 1e12}));
    // Cleared so that the TooLarge below can only come from imageWithSize.
    result = {};
    EXPECT_TRUE(design->imageWithSize({1e9, 3}, &result).isNull());
    EXPECT_EQ(result.failure(), GMExportResult::Failure::TooLarge);
}

// A cancel while the encoder reads leaves no file at the target and an
// existing file as it was; a failed write answers false too.
TEST(GMTemplateExport, CancelledOrFailedWritesLeaveNoFileAndKeepTheExistingOne)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    const QString folder = TestFiles::newFolder();
    const QString existing = folder + "/framed.png";
    ASSERT_TRUE(writeFile(existing, "original"));
    for (const char* uti : {"public.jpeg", "public.png", "public.tiff"}) {
        // Shared by both callbacks: progress stores it and cancel compares it. Drawing ends at 50,
        // so a threshold of 75 lets the render finish and stops the encoder about halfway through
        // its rows.
        double last = 0;
        auto image = design->newDataProvidedCGImageOfSize(
            {400, 300}, [&](GMTemplate*, double p) { last = p; }, [&](GMTemplate*) { return last >= 75; });
        ASSERT_TRUE(image);
        EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(existing), uti, *image));
        EXPECT_EQ(readFile(existing), "original");
        // 300 rows share the last 50 percent, about 0.17 each, so staying below 76 means the
        // encoder stopped within a few rows of the cancel.
        EXPECT_LT(last, 76);
        // Without the reset the value left by the first pass could cancel the second before it
        // reports any progress of its own.
        last = 0;
        auto again = design->newDataProvidedCGImageOfSize(
            {400, 300}, [&](GMTemplate*, double p) { last = p; }, [&](GMTemplate*) { return last >= 75; });
        EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(folder + "/new.png"), uti, *again));
        EXPECT_FALSE(QFile::exists(folder + "/new.png"));
    }
    auto image = render(design, {40, 30});
    // Targets that cannot be written: a path beneath a regular file, a URL that is not local, and
    // a folder that refuses new files. The image is never cancelled, so only the target can be the
    // cause.
    EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile(existing + "/inside.png"), "public.png", *image));
    EXPECT_FALSE(design->writeToURL(QUrl("http://127.0.0.1/framed.png"), "public.png", *image));
    EXPECT_FALSE(design->writeToURL(QUrl::fromLocalFile("/proc/gildmark-framed.png"), "public.png", *image));
    EXPECT_FALSE(design->newDataOfUti("com.adobe.pdf", *image));
    // The same image now succeeds and replaces the old content, which shows that the refusals
    // above were not due to the image.
    ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(existing), "public.png", *image));
    EXPECT_EQ(readFile(existing).left(8), QByteArray("\x89PNG\r\n\x1a\n"));
}

// Drawing fills the first half of the scale and encoding the second, through the one callback
// given at render time.
TEST(GMTemplateExport, EncodingProgressRunsFromFiftyToAHundred)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    std::vector<double> progress;
    auto image = design->newDataProvidedCGImageOfSize(
        {40, 30}, [&](GMTemplate* d, double p) {
            EXPECT_EQ(d, design.get());
            progress.push_back(p);
        },
        [](GMTemplate*) { return false; });
    // Taken before encoding, as the encoder appends to the same vector.
    const size_t drawn = progress.size();
    ASSERT_TRUE(design->newDataOfUti("public.png", *image));
    // One report for each of the 30 rows the encoder reads.
    ASSERT_EQ(progress.size(), drawn + 30);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress[drawn], 50);
    EXPECT_DOUBLE_EQ(progress.back(), 100);
}

// The save path renders and encodes on a worker while the main thread keeps
// serving events; the design is only read through its snapshot.
TEST(GMTemplateExport, ExportsFromAWorkerThread)
{
    auto design = designWithPhoto(cameraPhoto(TestFiles::newFolder()));
    const QString target = TestFiles::newFolder() + "/framed.jpg";
    // The lambda holds its own reference to the design and a copy of the path, so neither depends
    // on the test's locals while the worker runs.
    auto future = QtConcurrent::run([design, target] {
        auto image = design->newDataProvidedCGImageOfSize({300, 200}, [](GMTemplate*, double) {},
                                                          [](GMTemplate*) { return false; });
        // A failed render gives false here instead of dereferencing a null image.
        return image && design->writeToURL(QUrl::fromLocalFile(target), "public.jpeg", *image);
    });
    // Serves events in slices of at most about 10 ms instead of blocking on the future, so work
    // that the export might hand to the main thread can still run.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.result());
    EXPECT_EQ(ExifTool::readFile(target)["IFD0:Software"].toString(), kSoftware);
}

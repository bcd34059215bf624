/*
 * Checks ImageMetadataWriter::write from end to end by reading its result with an independent
 * tool, ExifTool. One helper builds the Exif, IPTC and XMP blocks of a pretend camera photo,
 * another wraps them in the properties an export passes, and a third encodes a plain 64 x 48
 * bitmap. A test hands those bytes to write, which edits them in place, and then looks up tags by
 * group and name. The photo's values differ from the export's in orientation (6 against 1) and
 * width (4000 against 64), so a tag shows which side it came from.
 */
#include "DataProvidedImage.h"
#include "ExifTool.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace {

// Gives the raw Exif block a real thumbnail, so that the later check for leftover IFD1 tags has
// something to catch.
QByteArray tinyJpeg()
{
    QImage thumb(8, 6, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::red);
    DataProvidedImage image(thumb);
    return *EncodeImage(image, ImageFormat::JPEG, {});
}

// The raw blocks a camera JPEG (4000 x 3000, orientation 6, 300 DPI, with a
// thumbnail) gives, as the property reader keeps them.
QVariantMap cameraRawBlocks()
{
    // Size and orientation describe the camera's own picture and no longer hold once it is
    // exported at 64 x 48. The tests expect them to be replaced, while make, model, exposure and
    // date must come through unchanged.
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Acme";
    exif["Exif.Image.Model"] = "Box 1";
    exif["Exif.Image.Software"] = "Camera firmware 1.0";
    exif["Exif.Image.ImageWidth"] = uint32_t(4000);
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    // Kept as fractions: 1/125 is read back as 0.008, and 28/10 below as 2.8.
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.DateTimeOriginal"] = "2013:07:04 10:00:00";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    const QByteArray thumb = tinyJpeg();
    // Exiv2 files the thumbnail under the second directory, IFD1. It has to be set before the
    // encode below, or the block would hold none.
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                            long(thumb.size()));
    Exiv2::Blob exifBlob;
    Exiv2::ExifParser::encode(exifBlob, Exiv2::littleEndian, exif);

    Exiv2::IptcData iptc;
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
    iptc["Iptc.Application2.Caption"] = "Harbour at dawn";
    Exiv2::IptcData keywords;
    // Keywords is a repeatable entry, so each word is added as its own datum. Assigning through
    // the index operator would overwrite the first word and leave a single keyword.
    for (const char* word : {"oak", "frame"}) {
        Exiv2::StringValue value(word);
        keywords.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    keywords["Iptc.Application2.Caption"] = "Harbour at dawn";
    const Exiv2::DataBuf iptcBlock = Exiv2::IptcParser::encode(keywords);

    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Harbour";
    // XMP holds a second copy of orientation and width. Updating Exif alone would leave the two in
    // conflict, so the test checks both.
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "4000";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);

    // The byte arrays copy the three blocks, because exifBlob, iptcBlock and packet end with this
    // function.
    return {
        {ImageProperties::kRawExif, QByteArray(reinterpret_cast<const char*>(exifBlob.data()), qsizetype(exifBlob.size()))},
        {ImageProperties::kRawIPTC, QByteArray(reinterpret_cast<const char*>(iptcBlock.pData_), qsizetype(iptcBlock.size_))},
        {ImageProperties::kRawXMP, QByteArray::fromStdString(packet)},
    };
}

// The properties an export hands the writer for that photo.
QVariantMap exportProperties()
{
    // Orientation 1 and the software text contradict the raw blocks, so the result shows whose
    // value won. File name and size are distinctive enough to be recognised if they leak into a
    // tag. Make equals the raw block's value, so only the test without raw blocks can tell that
    // the dictionary's Make is not used.
    return {
        {ImageProperties::kOrientation, 1},
        {ImageProperties::kDPIWidth, 300},
        {ImageProperties::kDPIHeight, 300},
        {ImageProperties::kFileName, QStringLiteral("harbour-photo.jpg")},
        {ImageProperties::kFileSize, QStringLiteral("987654")},
        {ImageProperties::kTIFFDictionary,
         QVariantMap{{ImageProperties::kTIFFSoftware, QStringLiteral("Gildmark 3.0")},
                     {ImageProperties::kTIFFXResolution, 300},
                     {ImageProperties::kTIFFYResolution, 300},
                     {ImageProperties::kTIFFOrientation, 1},
                     {QStringLiteral("Make"), QStringLiteral("Acme")}}},
        {ImageProperties::kRawDictionary, cameraRawBlocks()},
    };
}

// Keys come back as group and tag, such as IFD0:Orientation, so a value written to the wrong block
// does not satisfy a check.
QJsonObject exiftool(const QByteArray& data, const QString& suffix)
{
    return ExifTool::readData(data, suffix);
}

// The bitmap's 64 x 48 has to match the size the tests pass to write, because the pixel size tags
// and the decoded picture are compared with it.
QByteArray encoded(ImageFormat format, const QByteArray& iccProfile = {})
{
    QImage bitmap(64, 48, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(QColor(30, 120, 200));
    DataProvidedImage image(bitmap);
    return *EncodeImage(image, format, {.quality = 0.8, .dpi = 300.0, .iccProfile = iccProfile});
}

// The suffix serves twice: it is passed to ExifTool with the data, and it becomes the last part of
// the test's name, where GoogleTest accepts only letters, digits and underscores.
struct FormatCase {
    ImageFormat format;
    const char* suffix;
};

} // namespace

// Holds no state; it only carries the format parameter into the test body.
class ImageMetadataWriterFormats : public testing::TestWithParam<FormatCase> {};

// A camera photo's metadata exported at 64 x 48, 300 DPI: orientation 1 in
// the Exif IFD0 and in XMP, the software text, the resolution in the tags and
// in the format's own field, every Exif, IPTC and XMP entry of the photo, the
// new pixel size, and no thumbnail or file entries.
TEST_P(ImageMetadataWriterFormats, WritesThePhotoMetadataWithTheExportSettings)
{
    const FormatCase c = GetParam();
    // The encoder embeds the profile; the metadata writer must keep it.
    QByteArray data = encoded(c.format, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    QString error;
    ASSERT_TRUE(ImageMetadataWriter::write(data, exportProperties(), {64, 48}, &error))
        << error.toStdString();
    const QJsonObject tags = exiftool(data, c.suffix);
    // A missing key reads as 0 or as empty text from a QJsonObject, so without this stop one
    // failed read would show up as a long list of wrong values.
    ASSERT_FALSE(tags.isEmpty());

    // The raw blocks say 6 in both places. If either were left over, a viewer that honours it
    // would turn the exported picture by 90 degrees.
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["XMP-tiff:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:Software"].toString(), "Gildmark 3.0");
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 300);
    EXPECT_EQ(tags["IFD0:YResolution"].toDouble(), 300);
    // Unit 2 means inches in Exif, which makes the two values above dots per inch.
    EXPECT_EQ(tags["IFD0:ResolutionUnit"].toInt(), 2);
    EXPECT_EQ(tags["IFD0:Make"].toString(), "Acme");
    EXPECT_EQ(tags["IFD0:Model"].toString(), "Box 1");
    EXPECT_DOUBLE_EQ(tags["ExifIFD:ExposureTime"].toDouble(), 0.008);
    EXPECT_DOUBLE_EQ(tags["ExifIFD:FNumber"].toDouble(), 2.8);
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"].toString(), "2013:07:04 10:00:00");
    // ExifImageWidth is ExifTool's name for PixelXDimension. The photo's 4000 x 3000 gives way to
    // the size passed to write.
    EXPECT_EQ(tags["ExifIFD:ExifImageWidth"].toInt(), 64);
    EXPECT_EQ(tags["ExifIFD:ExifImageHeight"].toInt(), 48);
    EXPECT_EQ(tags["XMP-exif:ExifImageWidth"].toInt(), 64);
    EXPECT_EQ(tags["XMP-dc:Title"].toString(), "Harbour");
    EXPECT_EQ(tags["IPTC:Caption-Abstract"].toString(), "Harbour at dawn");
    EXPECT_EQ(tags["IPTC:Keywords"].toArray(), (QJsonArray{"oak", "frame"}));
    // The colour space field of an ICC header is four characters wide and padded with a space,
    // hence the trim.
    EXPECT_EQ(tags["ICC-header:ColorSpaceData"].toString().trimmed(), "RGB");
    // Either the description names the profile or the header at least has a class; one of the two
    // is enough.
    EXPECT_TRUE(tags["ICC_Profile:ProfileDescription"].toString().contains("Adobe")
                || tags.contains("ICC-header:ProfileClass"));

    const QStringList keys = tags.keys();
    // Goes over the whole result instead of a list of expected tags, so a leaked name, size or
    // thumbnail is caught under whatever key it appears.
    for (const QString& key : keys) {
        EXPECT_FALSE(key.startsWith("IFD1:")) << "thumbnail tag " << key.toStdString();
        EXPECT_NE(tags[key].toString(), "harbour-photo.jpg") << key.toStdString();
        EXPECT_NE(tags[key].toString(), "987654") << key.toStdString();
    }
    // The loop compares text, and toString answers an empty string for a JSON number, so the size
    // is compared as a number as well.
    EXPECT_NE(tags["File:FileSize"].toInt(), 987654);

    // Each container also has a resolution or size field of its own, outside the Exif tags, which
    // readers may use instead.
    switch (c.format) {
    case ImageFormat::JPEG:
        EXPECT_EQ(tags["JFIF:XResolution"].toInt(), 300);
        EXPECT_EQ(tags["JFIF:ResolutionUnit"].toInt(), 1);
        break;
    case ImageFormat::PNG:
        // PNG counts pixels per metre: 300 / 0.0254 = 11811.02, stored as 11811, with unit 1 for
        // metres.
        EXPECT_EQ(tags["PNG-pHYs:PixelsPerUnitX"].toInt(), 11811);
        EXPECT_EQ(tags["PNG-pHYs:PixelUnits"].toInt(), 1);
        break;
    case ImageFormat::TIFF:
        // In a TIFF these tags describe the stored pixels themselves. The photo's ImageWidth of
        // 4000 must not replace them, or the file could no longer be decoded properly.
        EXPECT_EQ(tags["IFD0:ImageWidth"].toInt(), 64);
        EXPECT_EQ(tags["IFD0:ImageHeight"].toInt(), 48);
        break;
    }

    // Still an image a second decoder reads, at the exported size, with its profile.
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(64, 48));
    EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

// The generator names the runs by suffix, so a failure reads as .../jpg, .../png or .../tif
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P(AllFormats, ImageMetadataWriterFormats,
                         testing::Values(FormatCase{ImageFormat::JPEG, "jpg"},
                                         FormatCase{ImageFormat::PNG, "png"},
                                         FormatCase{ImageFormat::TIFF, "tif"}),
                         [](const auto& info) { return std::string(info.param.suffix); });

// A photo without metadata (a PDF page) still gets orientation, software and
// resolution.
TEST(ImageMetadataWriter, WritesTheExportSettingsWithoutPhotoMetadata)
{
    QVariantMap properties = exportProperties();
    // Without the raw dictionary, whatever ends up in the file comes from the export's own
    // settings or from the encoder.
    properties.remove(ImageProperties::kRawDictionary);
    QByteArray data = encoded(ImageFormat::JPEG);
    ASSERT_TRUE(ImageMetadataWriter::write(data, properties, {64, 48}));
    const QJsonObject tags = exiftool(data, "jpg");
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:Software"].toString(), "Gildmark 3.0");
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 300);
    // No profile was passed to encoded, so none may appear.
    EXPECT_FALSE(tags.contains("ICC-header:ColorSpaceData"));
    EXPECT_FALSE(tags.contains("IFD0:Make")); // dictionary entries other than the export's are not written
}

TEST(ImageMetadataWriter, RefusesDataThatIsNoImage)
{
    QByteArray data("not an image at all");
    QString error;
    EXPECT_FALSE(ImageMetadataWriter::write(data, exportProperties(), {64, 48}, &error));
    // Since write edits its argument in place, a refusal has to leave the caller's bytes exactly
    // as they were.
    EXPECT_EQ(data, QByteArray("not an image at all"));
    EXPECT_FALSE(error.isEmpty());
}

// Resolution and orientation come from the export's settings only: the
// photo's 300 DPI and orientation 6 are not carried over when none are set.
TEST(ImageMetadataWriter, TakesResolutionAndOrientationOnlyFromTheSettings)
{
    QVariantMap properties = exportProperties();
    properties.remove(ImageProperties::kOrientation);
    // Replacing the dictionary with an empty one drops resolution, orientation and software
    // together. The top-level DPI of 300 stays in the map, so the test also pins down that it
    // alone brings no IFD0 resolution.
    properties.insert(ImageProperties::kTIFFDictionary, QVariantMap{});
    QByteArray data = encoded(ImageFormat::PNG);
    ASSERT_TRUE(ImageMetadataWriter::write(data, properties, {64, 48}));
    const QJsonObject tags = exiftool(data, "png");
    EXPECT_FALSE(tags.contains("IFD0:XResolution"));
    EXPECT_FALSE(tags.contains("IFD0:Orientation"));
    EXPECT_FALSE(tags.contains("XMP-tiff:Orientation"));
    // Shows that the raw blocks were written after all; otherwise the three missing tags above
    // would prove nothing.
    EXPECT_EQ(tags["IFD0:Make"].toString(), "Acme");
}

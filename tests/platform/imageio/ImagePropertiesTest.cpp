/*
 * Tests IP::readFromFile and IP::readFromData, which turn an image into a nested QVariantMap, with
 * basic facts at the top and sub-maps under keys such as {TIFF}, {Exif}, {GPS}, {IPTC} and {Raw}.
 * Several tests write a small picture, add metadata to that file, read it back and compare the
 * converted values: fractions as decimals, repeated entries as lists, dates in one spelling. The
 * others feed missing, cut or nonsensical input and expect keys to be absent instead of filled
 * with guesses. Pixels have to be written before the metadata, which is added to the existing
 * file.
 */
#include "ImageProperties.h"

#include "TestFiles.h"
#include "TestImages.h"

#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace IP = ImageProperties;

namespace {

// Writes a fresh 40 x 30 JPEG with Exif, GPS, IPTC and XMP entries and answers its path. Each call
// makes its own file in a new folder, so tests can't disturb one another. The expected values in
// the tests below are tied to this table.
QString photoWithMetadata()
{
    const QString path = TestFiles::newFolder() + "/IMG_1234.JPG";
    QImage pixels = TestImages::quadrants(40, 30);
    pixels.setDotsPerMeterX(11811); // 300 dpi in the JFIF header
    pixels.setDotsPerMeterY(11811);
    pixels.setColorSpace(QColorSpace::SRgb);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // can't be used in a function that returns a path. After a failure here the path is still
    // answered, and the caller's checks fail too.
    EXPECT_TRUE(TestImages::writeJpeg(path, pixels));
    // The Keywords key stands twice, which makes two entries in the file; the reader has to gather
    // them into one list in this order.
    EXPECT_TRUE(TestImages::writeMetadata(path, {
        {"Exif.Image.Make", "Maker"},
        {"Exif.Image.Model", "Camera X"},
        {"Exif.Image.Orientation", "6"},
        {"Exif.Image.XResolution", "300/1"},
        {"Exif.Image.YResolution", "300/1"},
        {"Exif.Image.ResolutionUnit", "2"},
        {"Exif.Image.Artist", "Ann Example"},
        {"Exif.Photo.DateTimeOriginal", "2013:07:04 18:30:00"},
        {"Exif.Photo.ExposureTime", "1/250"},
        {"Exif.Photo.FNumber", "28/10"},
        {"Exif.Photo.ISOSpeedRatings", "200"},
        {"Exif.Photo.FocalLength", "50/1"},
        {"Exif.Photo.LensModel", "Lens 50mm"},
        {"Exif.Photo.UserComment", "charset=Ascii A day out"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "48/1 30/1 0/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSLongitude", "2/1 15/1 36/1"},
        {"Iptc.Application2.Headline", "Summer"},
        {"Iptc.Application2.Caption", "Caf\xc3\xa9 by the river"},
        {"Iptc.Application2.SubLocation", "Old Town"},
        {"Iptc.Application2.City", "Paris"},
        {"Iptc.Application2.CountryName", "France"},
        {"Iptc.Application2.Keywords", "river"},
        {"Iptc.Application2.Keywords", "summer"},
        {"Iptc.Application2.Byline", "Ann Example"},
        {"Iptc.Application2.DateCreated", "2013-07-04"},
        {"Xmp.dc.title", "A title"},
    }));
    return path;
}

} // namespace

TEST(ImageProperties, ReadsTheTreeOfAJpegWithExifIptcAndGps)
{
    const QVariantMap p = IP::readFromFile(photoWithMetadata());

    // Orientation is reported but not applied: 6 asks for a quarter turn, yet the size below stays
    // the stored 40 x 30 and is not swapped to 30 x 40.
    EXPECT_EQ(p.value("Orientation").toInt(), 6);
    EXPECT_EQ(p.value("PixelWidth").toInt(), 40);
    EXPECT_EQ(p.value("PixelHeight").toInt(), 30);
    // The header holds whole pixels per metre, and 11811 * 0.0254 = 299.9994, so an exact 300
    // can't be asked for.
    EXPECT_NEAR(p.value("DPIWidth").toDouble(), 300.0, 0.5);
    EXPECT_NEAR(p.value("DPIHeight").toDouble(), 300.0, 0.5);
    EXPECT_EQ(p.value("ColorModel").toString(), "RGB");

    const QVariantMap tiff = p.value("{TIFF}").toMap();
    EXPECT_EQ(tiff.value("Make").toString(), "Maker");
    EXPECT_EQ(tiff.value("Model").toString(), "Camera X");
    EXPECT_EQ(tiff.value("Orientation").toInt(), 6);
    // Comes from the Exif fraction 300/1, so unlike the DPI above it is exact.
    EXPECT_EQ(tiff.value("XResolution").toDouble(), 300.0);
    EXPECT_EQ(tiff.value("ResolutionUnit").toInt(), 2);
    EXPECT_EQ(tiff.value("Artist").toString(), "Ann Example");

    const QVariantMap exif = p.value("{Exif}").toMap();
    EXPECT_EQ(exif.value("DateTimeOriginal").toString(), "2013:07:04 18:30:00");
    // Fractions are divided out: 1/250 gives 0.004, and 28/10 below gives 2.8.
    EXPECT_DOUBLE_EQ(exif.value("ExposureTime").toDouble(), 0.004);
    EXPECT_DOUBLE_EQ(exif.value("FNumber").toDouble(), 2.8);
    // The speed is a list even when the file holds a single value, so callers must not read it as
    // a plain number.
    EXPECT_EQ(exif.value("ISOSpeedRatings").toList(), QVariantList{200});
    EXPECT_DOUBLE_EQ(exif.value("FocalLength").toDouble(), 50.0);
    EXPECT_EQ(exif.value("LensModel").toString(), "Lens 50mm");
    // The charset prefix only tells Exiv2 how to store the comment; it must not show up in the
    // text.
    EXPECT_EQ(exif.value("UserComment").toString(), "A day out");
    EXPECT_FALSE(exif.contains("MakerNote"));

    const QVariantMap gps = p.value("{GPS}").toMap();
    EXPECT_EQ(gps.value("LatitudeRef").toString(), "N");
    // Degrees, minutes and seconds become decimal degrees: 48 + 30/60 + 0/3600 = 48.5. The
    // hemisphere stays apart in LatitudeRef.
    EXPECT_DOUBLE_EQ(gps.value("Latitude").toDouble(), 48.5);
    // 2 + 15/60 + 36/3600 = 2.26, which has no exact binary form, hence the small tolerance.
    EXPECT_NEAR(gps.value("Longitude").toDouble(), 2.26, 1e-9);

    const QVariantMap iptc = p.value("{IPTC}").toMap();
    EXPECT_EQ(iptc.value("Headline").toString(), "Summer");
    // The keys here differ from Exiv2's names: Caption is found under Caption/Abstract, and
    // CountryName and Byline below are renamed as well. The accented letter checks that the bytes
    // are read as UTF-8.
    EXPECT_EQ(iptc.value("Caption/Abstract").toString(), QString::fromUtf8("Caf\xc3\xa9 by the river"));
    EXPECT_EQ(iptc.value("SubLocation").toString(), "Old Town");
    EXPECT_EQ(iptc.value("City").toString(), "Paris");
    EXPECT_EQ(iptc.value("Country/PrimaryLocationName").toString(), "France");
    EXPECT_EQ(iptc.value("Keywords").toList(), (QVariantList{"river", "summer"}));
    // A list for one name too, because the entry may be repeated just as Keywords may.
    EXPECT_EQ(iptc.value("By-line").toList(), QVariantList{"Ann Example"});
    // The dashes of 2013-07-04 are gone: the tree gives the date as eight digits.
    EXPECT_EQ(iptc.value("DateCreated").toString(), "20130704");
}

TEST(ImageProperties, KeepsTheRawBlocksSoAnExportCanWriteThemBack)
{
    // The blocks are decoded again with Exiv2 instead of being compared byte by byte, so the test
    // asks only that they are complete and usable.
    const QVariantMap raw = IP::readFromFile(photoWithMetadata()).value("{Raw}").toMap();

    const QByteArray exifBlock = raw.value("Exif").toByteArray();
    ASSERT_FALSE(exifBlock.isEmpty());
    Exiv2::ExifData exif;
    // The parser expects data that begins with the TIFF header, so the kept block must not carry
    // the Exif prefix that a JPEG segment puts in front of it.
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(exifBlock.constData()),
                              uint32_t(exifBlock.size()));
    // The index operator adds a missing key with no value, so a lost tag shows as a mismatch with
    // an empty text and not as a crash.
    EXPECT_EQ(exif["Exif.Image.Model"].toString(), "Camera X");
    EXPECT_EQ(exif["Exif.GPSInfo.GPSLatitudeRef"].toString(), "N");

    const QByteArray iptcBlock = raw.value("IPTC").toByteArray();
    Exiv2::IptcData iptc;
    // Decode answers 0 for success; with any other answer the entries below would mean nothing.
    ASSERT_EQ(Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iptcBlock.constData()),
                                        uint32_t(iptcBlock.size())), 0);
    EXPECT_EQ(iptc["Iptc.Application2.Headline"].toString(), "Summer");

    // An XMP packet is XML text, so the title can be searched for in the bytes without parsing.
    EXPECT_TRUE(raw.value("XMP").toByteArray().contains("A title"));
}

TEST(ImageProperties, ReadsPngResolutionAndProfileName)
{
    const QString path = TestFiles::newFolder() + "/p.png";
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // PNG stores pixels per metre: 5906 * 0.0254 = 150.01 dpi, within the 0.1 allowed below.
    image.setDotsPerMeterX(5906); // 150 dpi
    image.setDotsPerMeterY(5906);
    image.setColorSpace(QColorSpace::DisplayP3);
    ASSERT_TRUE(image.save(path, "PNG"));

    const QVariantMap p = IP::readFromFile(path);
    EXPECT_EQ(p.value("PixelWidth").toInt(), 7);
    EXPECT_EQ(p.value("PixelHeight").toInt(), 5);
    EXPECT_NEAR(p.value("DPIWidth").toDouble(), 150.0, 0.1);
    EXPECT_TRUE(p.value("HasAlpha").toBool());
    // With no orientation in the file the key is left out, not set to 1, so a caller has to supply
    // its own default.
    EXPECT_FALSE(p.contains("Orientation"));
    // The whole profile is kept beside the other raw blocks, while its readable name sits at the
    // top level.
    EXPECT_FALSE(p.value("{Raw}").toMap().value("ICCProfile").toByteArray().isEmpty());
    EXPECT_FALSE(p.value("ProfileName").toString().isEmpty());
}

TEST(ImageProperties, TellsTheColourModelOfAGrayJpeg)
{
    const QString path = TestFiles::newFolder() + "/g.jpg";
    // The conversion to one channel comes before the encode, so the JPEG holds gray samples and
    // not colour ones that merely look gray.
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(8, 8).convertToFormat(QImage::Format_Grayscale8)));
    EXPECT_EQ(IP::readFromFile(path).value("ColorModel").toString(), "Gray");
}

TEST(ImageProperties, BadInputAnswersAnEmptyTreeWithoutThrowing)
{
    const QString folder = TestFiles::newFolder();
    QString error;
    // A file that can't be opened answers an empty map together with an error text, so a caller
    // can tell this from a picture that has few properties.
    EXPECT_TRUE(IP::readFromFile(folder + "/missing.jpg", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    QFile garbage(folder + "/garbage.jpg");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // An APP1 segment of 16 bytes whose Exif block points at a directory past
    // the end, then two stray bytes: 22 bytes, without the literal's NUL.
    static const char bytes[] = "\xFF\xD8\xFF\xE1\x00\x10" "Exif\0\0MM\0*\0\0\0\x08\xff\xff";
    // The literal is split before Exif because a hex escape takes every hex digit that follows,
    // and \x10E would swallow the E. Count: 2 bytes of start marker, 2 of segment marker, 16 of
    // segment (2 length, 6 prefix, 8 TIFF header) and 2 stray make 22. The directory offset of 8
    // points just behind that 8-byte header.
    static_assert(sizeof bytes - 1 == 22);
    // The length is given explicitly since the data holds NUL bytes, at which a plain C string
    // would end.
    garbage.write(QByteArray(bytes, sizeof bytes - 1));
    garbage.close();
    EXPECT_NO_THROW(IP::readFromFile(garbage.fileName()));
    // A key that isn't there reads as a null QVariant, so this asks that no Exif map is made for
    // bytes that are no image.
    EXPECT_TRUE(IP::readFromData(QByteArray("not an image")).value("{Exif}").isNull());
    EXPECT_TRUE(IP::readFromData(QByteArray()).isEmpty());
}

TEST(ImageProperties, FillsCaptionAndDatesFromXmpWhenTheFileHasNoIptcOrExif)
{
    const QString path = TestFiles::newFolder() + "/xmp.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(8, 8)));
    ASSERT_TRUE(TestImages::writeMetadata(path, {
        {"Xmp.photoshop.Headline", "Harbour"},
        {"Xmp.dc.description", "lang=x-default Boats at dusk"},
        {"Xmp.iptc.Location", "Quay"},
        {"Xmp.dc.subject", "boats"},
        {"Xmp.exif.DateTimeOriginal", "2013-07-04T18:30:00"},
    }));
    // Only XMP was written, yet the values are expected under the same {IPTC} and {Exif} keys as
    // in a file with those blocks, so callers need not look in two places.
    const QVariantMap p = IP::readFromFile(path);
    const QVariantMap iptc = p.value("{IPTC}").toMap();
    EXPECT_EQ(iptc.value("Headline").toString(), "Harbour");
    // The language qualifier of the description is not part of the caption.
    EXPECT_EQ(iptc.value("Caption/Abstract").toString(), "Boats at dusk");
    EXPECT_EQ(iptc.value("SubLocation").toString(), "Quay");
    EXPECT_EQ(iptc.value("Keywords").toList(), QVariantList{"boats"});
    // The XMP form 2013-07-04T18:30:00 is turned into Exif's spelling with colons and a space, so
    // both sources compare alike.
    EXPECT_EQ(p.value("{Exif}").toMap().value("DateTimeOriginal").toString(), "2013:07:04 18:30:00");

    // The file's own IPTC wins over XMP.
    ASSERT_TRUE(TestImages::writeMetadata(path, {{"Iptc.Application2.Headline", "Own headline"}}));
    EXPECT_EQ(IP::readFromFile(path).value("{IPTC}").toMap().value("Headline").toString(), "Own headline");
}

// Writing with ExifTool guards against a mistake that a round trip through one library would hide,
// where writing and reading are wrong in the same way.
TEST(ImageProperties, ReadsWhatAnIndependentWriterWrote)
{
    const QString path = TestFiles::newFolder() + "/exiftool.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(8, 8)));
    QProcess exiftool;
    // The # after Orientation makes ExifTool take 8 as the stored number and not as a description.
    // The coded character set marks the IPTC text as UTF-8, which the accented caption depends on,
    // and the two Keywords arguments make two entries.
    exiftool.start("exiftool", {"-q", "-overwrite_original", "-charset", "iptc=UTF8", "-codedcharacterset=utf8",
                                "-EXIF:Model=Body 2", "-EXIF:Orientation#=8", "-EXIF:DateTimeOriginal=2013:07:04 18:30:00",
                                "-IPTC:Headline=Sunset", "-IPTC:Caption-Abstract=Na\xc3\xafve caption",
                                "-IPTC:Sub-location=Pier", "-IPTC:Keywords=a", "-IPTC:Keywords=b", path});
    // Waits up to 30 seconds. It is also false when the program can't be started, so this test
    // needs exiftool on the search path.
    ASSERT_TRUE(exiftool.waitForFinished(30000));
    ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();

    const QVariantMap p = IP::readFromFile(path);
    EXPECT_EQ(p.value("Orientation").toInt(), 8);
    EXPECT_EQ(p.value("{TIFF}").toMap().value("Model").toString(), "Body 2");
    EXPECT_EQ(p.value("{Exif}").toMap().value("DateTimeOriginal").toString(), "2013:07:04 18:30:00");
    const QVariantMap iptc = p.value("{IPTC}").toMap();
    EXPECT_EQ(iptc.value("Headline").toString(), "Sunset");
    EXPECT_EQ(iptc.value("Caption/Abstract").toString(), QString::fromUtf8("Na\xc3\xafve caption"));
    EXPECT_EQ(iptc.value("SubLocation").toString(), "Pier");
    EXPECT_EQ(iptc.value("Keywords").toList(), (QVariantList{"a", "b"}));
}

TEST(ImageProperties, DamagedHeadersGiveNoPixelSizeOrAlpha)
{
    // Files whose header breaks off or holds nonsense: whatever a reader
    // answers for them, no size and no pixel format are made up.
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The lengths are passed explicitly here and in the cases below, as many of the pieces hold
    // NUL bytes.
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The cases either stop before the size is complete or state an impossible one. In the PNG of
    // zero size the chunk itself is whole: 8 bytes of length and type, 13 of content and 4 of
    // checksum make 25, so only the zeros can give it away.
    const Case cases[] = {
        {"JPEG frame header cut short", soi + QByteArray("\xFF\xC0\x00\x11\x08\x00", 6)},
        {"JPEG without a frame header", soi + QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)},
        {"JPEG of zero width", soi + QByteArray("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x00\x01\x01\x11\x00\xFF\xD9", 15)},
        {"PNG header cut short", png + QByteArray("\x00\x00\x00\x0DIHDR\x00\x00", 10)},
        {"PNG of zero size", png + QByteArray("\x00\x00\x00\x0DIHDR\x00\x00\x00\x00\x00\x00\x00\x00\x08\x06\x00\x00\x00"
                                              "\x00\x00\x00\x00", 25)},
        {"TIFF directory past the end", QByteArray("II*\x00\xFF\x00\x00\x00", 8)},
        {"GIF cut short", QByteArray("GIF89a\x10", 7)},
        {"BMP cut short", QByteArray("BM\x46\x00\x00\x00", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap properties = IP::readFromData(c.data);
        // Asks for the key and not its value: a width of 0 would also be an invented answer, and
        // value() could not tell it from a missing one.
        EXPECT_FALSE(properties.contains(IP::kPixelWidth));
        EXPECT_FALSE(properties.contains(IP::kPixelHeight));
        EXPECT_FALSE(properties.contains(IP::kHasAlpha));
    }
}

/*
 * Turns encoded image bytes into one property tree by passing a single QVariantMap through several
 * readers in a fixed order. exiv2 comes first and supplies the tag dictionaries, the raw blocks
 * and, where it knows it, the pixel size. The density in the JPEG or PNG header follows, then the
 * TIFF resolution tags as a fallback, then Qt's reader, and last the JPEG component count, which
 * overrides Qt's colour model. The order matters because some steps fill only keys that are still
 * absent while others overwrite. An exception from exiv2 ends only the first step, so a result can
 * hold entries even when an error text was set.
 */
#include "ImageProperties.h"

#include "Exiv2Setup.h"
#include "FileReading.h"
#include "ImageDecoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QStringDecoder>
#include <QtEndian>

// exiv2 0.27 still names std::auto_ptr in its headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <mutex>

namespace ImageProperties {
namespace {

// The TIFF (first image directory) tags the tree carries; the others are
// structure (strip offsets, pointers) or blocks kept raw.
const QSet<QString>& tiffTags()
{
    // Spelled as exiv2 names the tags. readExif drops an Image tag that is not in this set, so a
    // new "{TIFF}" entry has to be added here first.
    static const QSet<QString> tags = {
        "Compression", "PhotometricInterpretation", "DocumentName", "ImageDescription", "Make", "Model",
        "Orientation", "XResolution", "YResolution", "ResolutionUnit", "Software", "TransferFunction",
        "DateTime", "Artist", "HostComputer", "Copyright", "WhitePoint", "PrimaryChromaticities",
        "TileWidth", "TileLength"};
    return tags;
}

// Exif names that differ from exiv2's; tags that always come as a list.
const QHash<QString, QString>& exifRenames()
{
    // Keys are exiv2's spelling, values the tree's. The lookup falls back to the name itself, so
    // only names that differ need a row.
    static const QHash<QString, QString> names = {
        {"SubSecTime", "SubsecTime"},
        {"SubSecTimeOriginal", "SubsecTimeOriginal"},
        {"SubSecTimeDigitized", "SubsecTimeDigitized"},
        {"FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"},
    };
    return names;
}
// Matched after renaming, so these are the tree's spellings. A single ISO value of 200 comes out
// as the list [200], not as 200.
const QSet<QString> kExifListTags = {"ISOSpeedRatings", "SubjectArea", "LensSpecification"};

// IPTC dataset names as the property tree spells them, and which repeat.
const QHash<QString, QString>& iptcRenames()
{
    // Same lookup rule as exifRenames: a dataset without a row keeps exiv2's name.
    static const QHash<QString, QString> names = {
        {"SuppCategory", "SupplementalCategory"},
        {"FixtureId", "FixtureIdentifier"},
        {"LocationCode", "ContentLocationCode"},
        {"LocationName", "ContentLocationName"},
        {"DigitizationDate", "DigitalCreationDate"},
        {"DigitizationTime", "DigitalCreationTime"},
        {"Program", "OriginatingProgram"},
        {"Byline", "By-line"},
        {"BylineTitle", "By-lineTitle"},
        {"ProvinceState", "Province/State"},
        {"CountryCode", "Country/PrimaryLocationCode"},
        {"CountryName", "Country/PrimaryLocationName"},
        {"TransmissionReference", "OriginalTransmissionReference"},
        {"Copyright", "CopyrightNotice"},
        {"Caption", "Caption/Abstract"},
        {"Writer", "Writer/Editor"},
        {"Language", "LanguageIdentifier"},
    };
    return names;
}
// Holds the renamed keys, such as "By-line" and not "Byline", because readIptc tests the key after
// the rename.
const QSet<QString> kIptcListTags = {"Keywords", "SupplementalCategory", "By-line", "By-lineTitle", "Contact",
                                     "Writer/Editor", "SubjectReference", "ContentLocationCode",
                                     "ContentLocationName"};

// Decodes as UTF-8; bytes that are not valid UTF-8 turn into replacement characters. IPTC text
// goes through iptcText instead, for its Latin-1 fallback.
QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// IPTC text is UTF-8 when the file says so (and in practice mostly), else Latin-1.
QString iptcText(const std::string& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArray::fromStdString(bytes));
    // Asked only after the assignment to QString, which is what runs the decoder. A lone byte E9
    // fails as UTF-8 and is then read as Latin-1 "é".
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

// Component n as a double, or nothing when the denominator is zero, so callers decide what an
// undefined value means. 1/250 gives 0.004.
std::optional<double> rationalAt(const Exiv2::Value& value, long n)
{
    const Exiv2::Rational r = value.toRational(n);
    if (r.second == 0)
        return std::nullopt;
    return double(r.first) / double(r.second);
}

// The types that become double in the tree. Floats are included, and exifValue separates them
// again because they are read with toFloat, not as a fraction.
bool isRational(Exiv2::TypeId type)
{
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational || type == Exiv2::tiffFloat
        || type == Exiv2::tiffDouble;
}

// The types that become int in the tree. Exiv2::undefined is not among them, since its bytes need
// a treatment that depends on the tag.
bool isInteger(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong: case Exiv2::signedByte:
    case Exiv2::signedShort: case Exiv2::signedLong: case Exiv2::tiffIfd:
        return true;
    default:
        return false;
    }
}

// One Exif value in the tree's types; invalid for values the tree leaves out.
QVariant exifValue(const Exiv2::Exifdatum& datum, bool forceList)
{
    const Exiv2::Value& value = datum.value();
    const Exiv2::TypeId type = datum.typeId();
    const long count = value.count();
    if (type == Exiv2::asciiString || type == Exiv2::string) {
        QString text = fromStd(value.toString());
        // Exif text may end in NUL bytes, which trimmed() does not count as white space. They go
        // first so that blanks in front of them are trimmed too.
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return text.trimmed();
    }
    if (isRational(type) || isInteger(type)) {
        QVariantList list;
        for (long i = 0; i < count; ++i) {
            if (isInteger(type)) {
                list.append(int(value.toLong(i)));
            } else if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
                list.append(double(value.toFloat(i)));
            } else if (auto v = rationalAt(value, i)) {
                list.append(*v);
            } else {
                // A zero denominator keeps its place as 0.0, so the positions in a list still mean
                // the same: a lens of 50/1, 50/1, 0/0, 0/0 gives [50, 50, 0, 0].
                list.append(0.0);
            }
        }
        // No components means an invalid value, which readExif leaves out of the dictionary.
        if (list.isEmpty())
            return {};
        return (list.size() == 1 && !forceList) ? list.first() : QVariant(list);
    }
    if (type == Exiv2::comment) {
        const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value);
        return comment ? fromStd(comment->comment()).trimmed() : QVariant();
    }
    if (type == Exiv2::undefined) {
        const QString name = fromStd(datum.tagName());
        if (name == "UserComment") {
            Exiv2::CommentValue comment;
            if (comment.read(value.toString()) == 0)
                return fromStd(comment.comment()).trimmed();
            return {};
        }
        if (count > 16)
            return {}; // maker notes and other large private blocks stay in the raw Exif only
        // These values are single bytes, so the byte order passed to copy makes no difference.
        std::vector<Exiv2::byte> bytes(size_t(value.size()));
        value.copy(bytes.data(), Exiv2::littleEndian);
        QVariantList list;
        // Versions are ASCII digits ("0231" is version 2.3.1).
        if (name.endsWith("Version")) {
            // Only zeros before the first other digit are dropped: "0100" gives [1, 0, 0]. Bytes
            // that are not digits are skipped, and the result is a list even when it has one entry
            // or none.
            for (auto b : bytes)
                if (b >= '0' && b <= '9' && !(list.isEmpty() && b == '0'))
                    list.append(int(b - '0'));
            return list;
        }
        // Other short blocks become their byte values: one byte 1 gives the int 1, four bytes give
        // a list of four ints.
        for (auto b : bytes)
            list.append(int(b));
        return list.size() == 1 ? list.first() : QVariant(list);
    }
    return {};
}

// Degrees, minutes, seconds as decimal degrees.
QVariant gpsDegrees(const Exiv2::Value& value)
{
    // The result has no sign for the hemisphere; south and west are told only by the separate
    // LatitudeRef and LongitudeRef entries.
    double degrees = 0;
    double scale = 1;
    // The scale runs 1, 60, 3600, so 48/1, 51/1, 2952/100 gives 48 + 0.85 + 0.0082 = 48.8582.
    // Values with only degrees and minutes work too, as the loop stops at the count.
    for (long i = 0; i < value.count() && i < 3; ++i, scale *= 60) {
        auto v = rationalAt(value, i);
        // One undefined part drops the whole coordinate, since a partial sum would name another
        // place.
        if (!v)
            return {};
        degrees += *v / scale;
    }
    return degrees;
}

// Hours, minutes and seconds as text. Fewer than three parts, or a zero denominator in one of
// them, leaves the entry out.
QVariant gpsTimeStamp(const Exiv2::Value& value)
{
    if (value.count() < 3)
        return {};
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        auto v = rationalAt(value, i);
        if (!v)
            return {};
        parts[i] = *v;
    }
    // The width 5 counts the decimal point and both decimals, so 18/1, 5/1, 750/100 gives
    // "18:05:07.50".
    return QString::asprintf("%02d:%02d:%05.2f", int(parts[0]), int(parts[1]), parts[2]);
}

// Sorts the tags by exiv2 group into three dictionaries. Groups not named here, such as the
// thumbnail's directory or decoded maker notes, are passed over. A tag met twice keeps its last
// valid value.
void readExif(const Exiv2::ExifData& exif, QVariantMap& properties)
{
    QVariantMap tiff, photo, gps;
    for (const auto& datum : exif) {
        const std::string group = datum.groupName();
        const QString name = fromStd(datum.tagName());
        if (group == "Image") {
            if (!tiffTags().contains(name))
                continue;
            const QVariant v = exifValue(datum, false);
            if (v.isValid())
                tiff.insert(name, v);
        } else if (group == "Photo") {
            if (name == "MakerNote" || name == "InteroperabilityTag")
                continue; // a private block and a pointer: both stay in the raw Exif only
            // Rename first, then ask for the list rule, because kExifListTags holds renamed keys.
            const QString key = exifRenames().value(name, name);
            const QVariant v = exifValue(datum, kExifListTags.contains(key));
            if (v.isValid())
                photo.insert(key, v);
        } else if (group == "GPSInfo") {
            // The tree leaves out the prefix: "GPSLatitudeRef" becomes "LatitudeRef".
            QString key = name.startsWith("GPS") ? name.mid(3) : name;
            if (key == "VersionID")
                key = "Version";
            QVariant v;
            // Through exifValue these would come out as a list of three numbers instead of one
            // angle.
            if (key == "Latitude" || key == "Longitude" || key == "DestLatitude" || key == "DestLongitude")
                v = gpsDegrees(datum.value());
            else if (key == "TimeStamp")
                v = gpsTimeStamp(datum.value());
            else
                v = exifValue(datum, key == "Version");
            if (v.isValid())
                gps.insert(key, v);
        }
    }
    // A dictionary with no entries is left out of the tree altogether, so its presence means the
    // file had at least one usable tag.
    if (!tiff.isEmpty())
        properties.insert(kTIFFDictionary, tiff);
    if (!photo.isEmpty())
        properties.insert(kExifDictionary, photo);
    if (!gps.isEmpty())
        properties.insert(kGPSDictionary, gps);
}

// Collects the datasets of the application record under the tree's names. A repeated dataset grows
// a list if its key is in kIptcListTags; otherwise the last one wins.
void readIptc(const Exiv2::IptcData& iptc, QVariantMap& properties)
{
    QVariantMap dictionary;
    for (const auto& datum : iptc) {
        // Envelope datasets, such as the character set marker, belong to another record and are
        // skipped.
        if (datum.record() != Exiv2::IptcDataSets::application2)
            continue;
        const QString tag = fromStd(datum.tagName());
        if (tag == "RecordVersion")
            continue;
        const QString key = iptcRenames().value(tag, tag);
        QVariant value;
        const Exiv2::TypeId type = datum.typeId();
        if (type == Exiv2::date || type == Exiv2::time) {
            // The raw IIM forms CCYYMMDD and HHMMSS+HHMM.
            QString text = fromStd(datum.value().toString());
            text.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
            // Removing '-' above also took the sign of a zone west of Greenwich: "18:30:00-05:00"
            // became "1830000500". The last six characters of the untouched text bring it back,
            // giving "183000-0500".
            if (type == Exiv2::time && text.size() > 6)
                text = text.left(6) + fromStd(datum.value().toString()).right(6).remove(QLatin1Char(':'));
            value = text;
        } else if (type == Exiv2::unsignedShort) {
            value = int(datum.value().toLong());
        } else {
            // Copies the raw bytes so that iptcText can choose the encoding.
            std::string bytes(size_t(datum.size()), '\0');
            datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::bigEndian);
            value = iptcText(bytes);
        }
        if (kIptcListTags.contains(key)) {
            // An absent key reads as an empty list, so the first occurrence starts the list. This
            // is a copy and has to be inserted again after the append.
            QVariantList list = dictionary.value(key).toList();
            list.append(value);
            dictionary.insert(key, list);
        } else {
            dictionary.insert(key, value);
        }
    }
    if (!dictionary.isEmpty())
        properties.insert(kIPTCDictionary, dictionary);
}

// The text of an XMP property: the default language of a language
// alternative, the items of an array (as a list), else the plain text.
QVariant xmpValue(const Exiv2::Xmpdatum& datum)
{
    const Exiv2::Value& value = datum.value();
    if (const auto* alternatives = dynamic_cast<const Exiv2::LangAltValue*>(&value)) {
        // Without an "x-default" entry the first language in the map is used; with no entries the
        // text is empty, which fillFromXmp then ignores.
        const auto found = alternatives->value_.find("x-default");
        const std::string text = found != alternatives->value_.end()
            ? found->second : (alternatives->value_.empty() ? std::string() : alternatives->value_.begin()->second);
        return fromStd(text);
    }
    // An array stays a list even with one item.
    if (dynamic_cast<const Exiv2::XmpArrayValue*>(&value)) {
        QVariantList list;
        for (long i = 0; i < value.count(); ++i)
            list.append(fromStd(value.toString(i)));
        return list;
    }
    return fromStd(value.toString());
}

// Photos captioned by tools that write only XMP: the IPTC and Exif entries the
// program reads are filled from their XMP counterparts when the file has no
// IPTC or Exif value of its own.
void fillFromXmp(const Exiv2::XmpData& xmp, QVariantMap& properties)
{
    struct Mapping { const char* xmpKey; const char* dictionary; const char* key; bool list; };
    // Order counts where two rows share a target: Xmp.photoshop.DateCreated is used only if
    // Xmp.exif.DateTimeOriginal gave no usable date.
    static const Mapping mappings[] = {
        {"Xmp.photoshop.Headline", "{IPTC}", "Headline", false},
        {"Xmp.dc.description", "{IPTC}", "Caption/Abstract", false},
        {"Xmp.iptc.Location", "{IPTC}", "SubLocation", false},
        {"Xmp.photoshop.City", "{IPTC}", "City", false},
        {"Xmp.photoshop.State", "{IPTC}", "Province/State", false},
        {"Xmp.photoshop.Country", "{IPTC}", "Country/PrimaryLocationName", false},
        {"Xmp.dc.title", "{IPTC}", "ObjectName", false},
        {"Xmp.dc.subject", "{IPTC}", "Keywords", true},
        {"Xmp.dc.creator", "{IPTC}", "By-line", true},
        {"Xmp.dc.rights", "{IPTC}", "CopyrightNotice", false},
        {"Xmp.exif.DateTimeOriginal", "{Exif}", "DateTimeOriginal", false},
        {"Xmp.photoshop.DateCreated", "{Exif}", "DateTimeOriginal", false},
    };
    for (const Mapping& m : mappings) {
        // Read afresh for each row, because an earlier row may have added to the same dictionary.
        QVariantMap dictionary = properties.value(QLatin1String(m.dictionary)).toMap();
        if (dictionary.contains(QLatin1String(m.key)))
            continue;
        const auto found = xmp.findKey(Exiv2::XmpKey(m.xmpKey));
        if (found == xmp.end())
            continue;
        QVariant value = xmpValue(*found);
        if (QLatin1String(m.dictionary) == kExifDictionary) {
            // XMP dates are ISO 8601 ("2013-07-04T18:30:00+02:00"); Exif writes "2013:07:04 18:30:00".
            const QString iso = value.toString();
            // A date without a time, such as "2013-07-04", is too short and is skipped, which
            // leaves the key free for a later row.
            if (iso.size() < 19 || iso[10] != QLatin1Char('T'))
                continue;
            // Characters 11 to 18 are the time; fractions of a second and the zone are dropped.
            value = QString(iso.left(10)).replace(QLatin1Char('-'), QLatin1Char(':')) + QLatin1Char(' ') + iso.mid(11, 8);
        }
        // Readers of Keywords and By-line can count on a list, even if the XMP held plain text.
        if (m.list && value.typeId() != QMetaType::QVariantList)
            value = QVariantList{value};
        // Both tests are needed: a list has no string form and a string no list form, so each
        // alone would reject the other kind.
        if (value.toString().isEmpty() && value.toList().isEmpty())
            continue;
        dictionary.insert(QLatin1String(m.key), value);
        properties.insert(QLatin1String(m.dictionary), dictionary);
    }
}

// Resolution from a JPEG's JFIF header or a PNG's pHYs chunk, in dots per inch.
std::optional<std::pair<double, double>> densityFromHeader(const QByteArray& head)
{
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const qsizetype n = head.size();
    // Accepts JFIF only as the first segment after the start marker. The 18 bytes reach just past
    // the vertical density at offset 16, so the reads below stay inside the data. The explicit
    // length 5 keeps the NUL that ends the identifier.
    if (n >= 18 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0
        && head.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        const int units = p[13];
        const double x = qFromBigEndian<quint16>(p + 14);
        const double y = qFromBigEndian<quint16>(p + 16);
        if (units == 1 && x > 0 && y > 0)
            return std::pair{x, y};
        // Dots per centimetre: 118 becomes 299.72 dpi.
        if (units == 2 && x > 0 && y > 0)
            return std::pair{x * 2.54, y * 2.54};
        // With unit 0 the two numbers are only an aspect ratio. Answering nothing lets
        // resolutionFromTIFF try the tags.
        return std::nullopt;
    }
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (head.startsWith(pngSignature)) {
        qsizetype at = 8;
        // A chunk has 12 bytes besides its data: length, type and checksum.
        while (at + 12 <= n) {
            const quint32 length = qFromBigEndian<quint32>(p + at);
            const QByteArray type = head.mid(at + 4, 4);
            if (type == "pHYs" && length == 9 && at + 8 + 9 <= n) {
                const double x = qFromBigEndian<quint32>(p + at + 8);
                const double y = qFromBigEndian<quint32>(p + at + 12);
                // Unit 1 is pixels per metre: 2835 becomes about 72.01 dpi. Any other unit gives
                // only the pixel shape.
                if (p[at + 16] == 1 && x > 0 && y > 0)
                    return std::pair{x * 0.0254, y * 0.0254};
                return std::nullopt;
            }
            // pHYs has to come before the image data, so there is no point in looking further.
            if (type == "IDAT" || type == "IEND")
                break;
            // Widened before adding, so a huge length cannot wrap around in 32 bits; a chunk
            // reaching past the head just ends the loop.
            at += 12 + qsizetype(length);
        }
    }
    return std::nullopt;
}

// The number of colour components in a JPEG's frame header (1 gray, 3 YCbCr
// or RGB, 4 CMYK or YCCK), or 0 when the file is no JPEG or has no frame header.
int jpegComponents(QIODevice* device)
{
    device->seek(0);
    uchar marker[4];
    if (device->read(reinterpret_cast<char*>(marker), 2) != 2 || marker[0] != 0xFF || marker[1] != 0xD8)
        return 0;
    // The limit bounds the work on a file made of endless tiny segments.
    for (int segments = 0; segments < 1000; ++segments) {
        if (device->read(reinterpret_cast<char*>(marker), 4) != 4 || marker[0] != 0xFF)
            return 0;
        const int type = marker[1];
        const int length = (marker[2] << 8) | marker[3];
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning).
        const bool frame = type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC;
        if (frame) {
            uchar header[6];
            if (device->read(reinterpret_cast<char*>(header), 6) != 6)
                return 0;
            // The header holds one byte of precision, two of height and two of width, then the
            // component count.
            return header[5];
        }
        // Scan data or the end of the image means no frame header will follow. The length counts
        // its own two bytes, so a segment of length 16 has 14 left to skip, and less than 2 is
        // invalid.
        if (type == 0xDA || type == 0xD9 || length < 2 || !device->seek(device->pos() + length - 2))
            return 0;
    }
    return 0;
}

// Top-level entries Qt's reader can tell from the header: pixel size, colour model, alpha.
void readHeaderWithQt(QIODevice* device, QVariantMap& properties)
{
    QImageReader reader(device);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return;
    // A reader that could not parse a damaged header may answer a format it
    // never set (Qt's JPEG reader does): its answers count only with a size.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    // A size exiv2 already found is kept.
    if (!properties.contains(kPixelWidth)) {
        properties.insert(kPixelWidth, size.width());
        properties.insert(kPixelHeight, size.height());
    }
    const int formatNumber = int(reader.imageFormat());
    // Checked as a number, since only a real format may be used to make the QImage below.
    if (formatNumber > int(QImage::Format_Invalid) && formatNumber < int(QImage::NImageFormats)) {
        const auto format = QImage::Format(formatNumber);
        const bool gray = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16
            || format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Alpha8;
        properties.insert(kColorModel, gray ? QStringLiteral("Gray") : QStringLiteral("RGB"));
        // A one-pixel image tells whether the format has alpha without decoding the file.
        properties.insert(kHasAlpha, QImage(1, 1, format).hasAlphaChannel());
    }
}

// Fills the tree from one opened image. Exceptions pass to read(), and entries inserted before the
// throw stay.
void readWithExiv2(Exiv2::Image& image, QVariantMap& properties)
{
    image.readMetadata();
    // When exiv2 reports no size the keys stay absent, which lets readHeaderWithQt fill them.
    if (image.pixelWidth() > 0 && image.pixelHeight() > 0) {
        properties.insert(kPixelWidth, image.pixelWidth());
        properties.insert(kPixelHeight, image.pixelHeight());
    }
    QVariantMap raw;
    const Exiv2::ExifData& exif = image.exifData();
    if (!exif.empty()) {
        readExif(exif, properties);
        Exiv2::Blob blob;
        // Encoded from all the Exif data, including the tags readExif leaves out, and
        // little-endian whatever order the source used.
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        if (!blob.empty())
            raw.insert(kRawExif, QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size())));
    }
    const Exiv2::IptcData& iptc = image.iptcData();
    if (!iptc.empty()) {
        readIptc(iptc, properties);
        const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(iptc);
        if (buffer.size_ > 0)
            raw.insert(kRawIPTC, QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_));
    }
    // Tested apart from the parsed data, so a packet without any parsed properties is still kept.
    if (!image.xmpPacket().empty())
        raw.insert(kRawXMP, QByteArray::fromStdString(image.xmpPacket()));
    // Must come after readExif and readIptc, because it fills only keys they left empty.
    if (!image.xmpData().empty())
        fillFromXmp(image.xmpData(), properties);
    if (image.iccProfileDefined()) {
        const Exiv2::DataBuf* icc = image.iccProfile();
        const QByteArray bytes(reinterpret_cast<const char*>(icc->pData_), icc->size_);
        raw.insert(kRawICCProfile, bytes);
        // A profile Qt cannot use gives an empty description; its bytes are still kept in the raw
        // block.
        const QString description = QColorSpace::fromIccProfile(bytes).description();
        if (!description.isEmpty())
            properties.insert(kProfileName, description);
    }
    if (!raw.isEmpty())
        properties.insert(kRawDictionary, raw);

    const QVariantMap tiff = properties.value(kTIFFDictionary).toMap();
    if (tiff.contains(kTIFFOrientation)) {
        const int orientation = tiff.value(kTIFFOrientation).toInt();
        // Only valid orientations reach the top level; a 0 stays visible in "{TIFF}" alone.
        if (orientation >= 1 && orientation <= 8)
            properties.insert(kOrientation, orientation);
    }
}

// TIFF resolution tags as DPI, when the header gave none.
void resolutionFromTIFF(QVariantMap& properties)
{
    if (properties.contains(kDPIWidth))
        return;
    const QVariantMap tiff = properties.value(kTIFFDictionary).toMap();
    if (!tiff.contains(kTIFFXResolution) || !tiff.contains(kTIFFYResolution))
        return;
    // A missing unit counts as 2, inch, the TIFF default. 3 is centimetre, so 118.11 becomes 300
    // dpi. Unit 1 has no physical size: its factor 0 fails the test below and no DPI is written.
    const int unit = tiff.value(kTIFFResolutionUnit, 2).toInt();
    const double factor = unit == 3 ? 2.54 : unit == 2 ? 1.0 : 0.0;
    const double x = tiff.value(kTIFFXResolution).toDouble() * factor;
    const double y = tiff.value(kTIFFYResolution).toDouble() * factor;
    if (x > 0 && y > 0) {
        properties.insert(kDPIWidth, x);
        properties.insert(kDPIHeight, y);
    }
}

// Runs all the readers. The callable opens the image inside the try block, so a failure to
// recognise the format is caught like a failure to read it.
template <typename Open>
QVariantMap read(Open open, QIODevice* header, QString* error)
{
    InitializeExiv2();
    QVariantMap properties;
    try {
        auto image = open();
        if (image.get() != nullptr)
            readWithExiv2(*image, properties);
    } catch (const Exiv2::AnyError& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("Unknown error while reading image properties");
    }
    if (header && header->isOpen()) {
        header->seek(0);
        // Only the first 64 KiB are searched, so a PNG density placed after a larger chunk is not
        // found.
        const QByteArray head = header->peek(64 * 1024);
        if (auto dpi = densityFromHeader(head)) {
            properties.insert(kDPIWidth, dpi->first);
            properties.insert(kDPIHeight, dpi->second);
        }
        // Has to follow the header density, as it gives up once kDPIWidth is set.
        resolutionFromTIFF(properties);
        header->seek(0);
        readHeaderWithQt(header, properties);
        // Runs after Qt's reader so that its answer replaces the colour model there, which knows
        // only gray and RGB. Any other count, or 0 for a file that is no JPEG, leaves Qt's answer
        // in place.
        const int components = jpegComponents(header);
        if (components == 1 || components == 3 || components == 4)
            properties.insert(kColorModel, components == 1 ? QStringLiteral("Gray")
                                           : components == 3 ? QStringLiteral("RGB") : QStringLiteral("CMYK"));
    } else {
        resolutionFromTIFF(properties);
    }
    return properties;
}

} // namespace

QVariantMap readFromFile(const QString& path, QString* error)
{
    // Read into memory first: exiv2 maps some files, and a file that shrinks
    // while it is mapped would end the process.
    const auto data = ReadRegularFile(path, ImageDecoding::kMaxFileBytes, error);
    if (!data)
        return {};
    return readFromData(*data, error);
}

QVariantMap readFromData(const QByteArray& data, QString* error)
{
    // Returns before anything is opened and leaves *error as it was.
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    // read() looks at the header only through an open device; without this the density, alpha and
    // colour model would be missing.
    buffer.open(QIODevice::ReadOnly);
    // exiv2 reads straight from these bytes, so data must outlive the image. It does, because the
    // image is destroyed inside read().
    return read([&] {
        return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
    }, &buffer, error);
}

} // namespace ImageProperties

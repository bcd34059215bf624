/*
 * Puts a photo's Exif, IPTC and XMP metadata into an encoded image, using exiv2 on bytes held in
 * memory. The source photo's raw blocks go in first, and the export's own values (software,
 * resolution, orientation, pixel size) are laid over them, so the order of those steps decides
 * which value wins. write applies this to finished image bytes. segmentsFor applies it to a
 * one-pixel image of the wanted format and then takes that small file apart, so the encoder can
 * place the metadata pieces ahead of the real pixels. exiv2 exceptions come back as false with an
 * error text.
 */
#include "ImageMetadataWriter.h"

#include "Exiv2Setup.h"

#include "DataProvidedImage.h"
#include "ImageProperties.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtDebug>

#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <string>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

// IFD0 tags that describe the source file's own pixel storage, carry metadata
// written separately (colour profile, XMP, IPTC), or come from the export's
// own settings (resolution and orientation: absent settings write none).
const std::set<std::string>& sourceLayoutTags()
{
    // Built once, on the first call. The names carry no group, so the caller must check that a tag
    // is in the group "Image" first.
    static const std::set<std::string> tags{
        "ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation",
        "FillOrder", "StripOffsets", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
        "PlanarConfiguration", "Predictor", "ExtraSamples", "SampleFormat", "TileWidth",
        "TileLength", "TileOffsets", "TileByteCounts", "JPEGInterchangeFormat",
        "JPEGInterchangeFormatLength", "JPEGTables", "NewSubfileType", "SubfileType", "SubIFDs",
        "InterColorProfile", "XMLPacket", "IPTCNAA", "ImageResources", "YCbCrSubSampling",
        "XResolution", "YResolution", "ResolutionUnit", "Orientation"};
    return tags;
}

// Decides whether a tag of the source photo may go into the export. Groups are dropped by prefix,
// so "SubImage1" and "SubImage2" both fall under "SubImage": they describe pixels that are not in
// the exported file.
bool isCopiedExifTag(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0)
        return false;
    if (group == "Image" && sourceLayoutTags().count(datum.tagName()))
        return false;
    // The source's dimensions would be wrong after a resize or crop; writeExif sets them from the
    // exported size.
    if (group == "Photo" && (datum.tagName() == "PixelXDimension" || datum.tagName() == "PixelYDimension"))
        return false;
    return true;
}

// Whole numbers are kept exact with denominator 1, so 72 becomes 72/1; the limit of 4e9 keeps the
// cast within 32 unsigned bits. Other values go through exiv2's signed conversion, so both parts
// are clamped before they turn unsigned: -5 gives 0/1 instead of a huge number, and the
// denominator is never 0.
Exiv2::URational rationalFrom(double value)
{
    if (value >= 0 && value < 4e9 && value == std::floor(value))
        return {uint32_t(value), 1};
    const Exiv2::Rational r = Exiv2::floatToRationalCast(float(value));
    return {uint32_t(std::max(0, r.first)), uint32_t(std::max(1, r.second))};
}

// Indexing by key creates the tag when it is missing, so this both adds a value and replaces a
// copied one.
void setRational(Exiv2::ExifData& exif, const char* key, double value)
{
    exif[key] = rationalFrom(value);
}

// Going through a typed value fixes the stored type as unsigned short, whatever type an existing
// tag had. exiv2 clones the value, so the local may go out of scope.
void setShort(Exiv2::ExifData& exif, const char* key, uint16_t value)
{
    Exiv2::UShortValue v;
    v.value_.push_back(value);
    exif[key].setValue(&v);
}

// The 32-bit counterpart of setShort, used for dimensions, which may exceed 65535.
void setLong(Exiv2::ExifData& exif, const char* key, uint32_t value)
{
    Exiv2::ULongValue v;
    v.value_.push_back(value);
    exif[key].setValue(&v);
}

// Looks the key up first because indexing would insert it: a property the photo's packet never had
// is not added.
void setIfPresent(Exiv2::XmpData& xmp, const char* key, const std::string& value)
{
    if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
        xmp[key] = value;
}

// Text that parses as a number is accepted, so "72" gives 72. Missing values, other text, infinity
// and NaN all give none, which callers treat as absent.
std::optional<double> numberFrom(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!value.isValid() || !ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// Merges into what target already holds: the copied tags of the photo first, then the export's
// values, which must come last to override them.
void writeExif(Exiv2::ExifData& target, const QVariantMap& properties, const QVariantMap& raw,
               const QSize& pixelSize)
{
    const QByteArray blob = raw.value(ImageProperties::kRawExif).toByteArray();
    if (!blob.isEmpty()) {
        Exiv2::ExifData photo;
        Exiv2::ExifParser::decode(photo, reinterpret_cast<const Exiv2::byte*>(blob.constData()),
                                  uint32_t(blob.size()));
        for (const Exiv2::Exifdatum& datum : photo) {
            if (!isCopiedExifTag(datum))
                continue;
            // An existing key is replaced rather than added again, so no tag appears twice. If the
            // blob itself repeats a key, its last value stays.
            const Exiv2::ExifKey key(datum.key());
            auto it = target.findKey(key);
            if (it != target.end())
                it->setValue(&datum.value());
            else
                target.add(datum);
        }
    }

    const QVariantMap tiff = properties.value(ImageProperties::kTIFFDictionary).toMap();
    const QString software = tiff.value(ImageProperties::kTIFFSoftware).toString();
    if (!software.isEmpty())
        target["Exif.Image.Software"] = software.toStdString();
    // The photo's own resolution tags were filtered out above, so with neither value given nothing
    // is written here, not even the unit.
    const auto xResolution = numberFrom(tiff.value(ImageProperties::kTIFFXResolution));
    const auto yResolution = numberFrom(tiff.value(ImageProperties::kTIFFYResolution));
    if (xResolution)
        setRational(target, "Exif.Image.XResolution", *xResolution);
    if (yResolution)
        setRational(target, "Exif.Image.YResolution", *yResolution);
    if (xResolution || yResolution)
        setShort(target, "Exif.Image.ResolutionUnit", 2); // inch

    // The top-level orientation wins over the dictionary's; both are 1 on export.
    auto orientation = numberFrom(properties.value(ImageProperties::kOrientation));
    if (!orientation)
        orientation = numberFrom(tiff.value(ImageProperties::kTIFFOrientation));
    // Values outside 1 to 8 are ignored, and a fraction is cut off. A numeric top-level value that
    // is out of range does not fall back to the dictionary's.
    if (orientation && *orientation >= 1 && *orientation <= 8)
        setShort(target, "Exif.Image.Orientation", uint16_t(*orientation));

    // The size comes from the caller, not from the image being written to, which is a single pixel
    // when segmentsFor is at work.
    setLong(target, "Exif.Photo.PixelXDimension", uint32_t(pixelSize.width()));
    setLong(target, "Exif.Photo.PixelYDimension", uint32_t(pixelSize.height()));
}

// False when the photo's packet could not be parsed (it is then kept as it is).
bool writeXmp(Exiv2::XmpData& xmp, const QVariantMap& properties, const QVariantMap& raw,
              const QSize& pixelSize)
{
    const QByteArray packet = raw.value(ImageProperties::kRawXMP).toByteArray();
    // An empty packet is no failure: xmp stays empty and the steps below can still add an
    // orientation.
    if (!packet.isEmpty()
        && Exiv2::XmpParser::decode(xmp, std::string(packet.constData(), size_t(packet.size()))) != 0)
        return false;
    // The thumbnail is not copied; resolution and orientation follow the settings.
    static const std::set<std::string> settingKeys{"Xmp.tiff.Orientation", "Xmp.tiff.XResolution",
                                                   "Xmp.tiff.YResolution", "Xmp.tiff.ResolutionUnit"};
    // Erasing invalidates the current position, so the loop goes on from the iterator erase
    // returns. The prefix also catches the nested entries of the thumbnail array.
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0 || settingKeys.count(it->key()))
            it = xmp.erase(it);
        else
            ++it;
    }
    const QVariantMap tiff = properties.value(ImageProperties::kTIFFDictionary).toMap();
    auto orientation = numberFrom(properties.value(ImageProperties::kOrientation));
    if (!orientation)
        orientation = numberFrom(tiff.value(ImageProperties::kTIFFOrientation));
    // Set even when the packet had no orientation, unlike the software and size properties below,
    // which are only updated where present.
    if (orientation && *orientation >= 1 && *orientation <= 8)
        xmp["Xmp.tiff.Orientation"] = std::to_string(int(*orientation));
    const QString software = tiff.value(ImageProperties::kTIFFSoftware).toString();
    if (!software.isEmpty())
        setIfPresent(xmp, "Xmp.tiff.Software", software.toStdString());
    const std::string width = std::to_string(pixelSize.width());
    const std::string height = std::to_string(pixelSize.height());
    setIfPresent(xmp, "Xmp.exif.PixelXDimension", width);
    setIfPresent(xmp, "Xmp.exif.PixelYDimension", height);
    setIfPresent(xmp, "Xmp.tiff.ImageWidth", width);
    setIfPresent(xmp, "Xmp.tiff.ImageLength", height);
    return true;
}

// Writes the properties into the image exiv2 opened (data or file).
void writeInto(Exiv2::Image& image, const QVariantMap& properties, const QSize& pixelSize)
{
    // Loads what the encoder already stored, so that writeExif adds to it instead of starting from
    // nothing.
    image.readMetadata();
    const QVariantMap raw = properties.value(ImageProperties::kRawDictionary).toMap();

    writeExif(image.exifData(), properties, raw, pixelSize);

    const QByteArray iptcBlock = raw.value(ImageProperties::kRawIPTC).toByteArray();
    // A block that does not decode is left out, and the rest of the metadata is still written.
    if (!iptcBlock.isEmpty()) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iptcBlock.constData()),
                                      uint32_t(iptcBlock.size())) == 0)
            image.setIptcData(iptc);
    }

    Exiv2::XmpData xmp;
    if (writeXmp(xmp, properties, raw, pixelSize)) {
        image.setXmpData(xmp);
    } else {
        // The photo's own words (titles, keywords, ratings) are not dropped:
        // the packet goes out byte for byte, its orientation not updated.
        const QByteArray packet = raw.value(ImageProperties::kRawXMP).toByteArray();
        qWarning().noquote() << QStringLiteral("The photo's XMP packet (%1 bytes) could not be parsed; "
                                               "it is copied unchanged, its orientation and sizes not updated")
                                    .arg(packet.size());
        // Set around exiv2's parser, which refuses the packet.
        const std::string bytes(packet.constData(), size_t(packet.size()));
        // From here this name hides the property map above, so the packet has to be fetched before
        // it.
        Exiv2::XmpData raw;
        raw.setPacket(bytes);
        raw.usePacket(true);
        image.setXmpData(raw);
        image.xmpPacket() = bytes;
        // Makes exiv2 write the packet text instead of serialising the parsed properties. It has
        // to follow setXmpData, which switches this off again.
        image.writeXmpFromPacket(true);
    }
    // Nothing reaches the image's storage before this call; a failure is thrown and caught in
    // runExiv2.
    image.writeMetadata();
}

// Marker segments of a JPEG stream up to its scan: (marker, payload).
QList<QPair<int, QByteArray>> jpegSegmentsOf(const QByteArray& data)
{
    QList<QPair<int, QByteArray>> segments;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // Skips the two-byte start marker.
    qsizetype at = 2;
    while (at + 4 <= data.size() && bytes[at] == 0xFF) {
        const int marker = bytes[at + 1];
        // The length is big-endian and counts its own two bytes but not the marker. With FF E1 00
        // 08 the payload is the 6 bytes from at + 4, and the next segment starts at at + 10.
        const int length = (bytes[at + 2] << 8) | bytes[at + 3];
        // Entropy-coded data follows the scan header, so walking by lengths ends there, or at a
        // segment that runs past the data.
        if (marker == 0xDA || at + 2 + length > data.size())
            break;
        segments.append({marker, data.mid(at + 4, length - 2)});
        at += 2 + length;
    }
    return segments;
}

// Chunks of a PNG stream: (type, data).
QList<QPair<QByteArray, QByteArray>> pngChunksOf(const QByteArray& data)
{
    QList<QPair<QByteArray, QByteArray>> chunks;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // Skips the eight-byte signature.
    qsizetype at = 8;
    // Twelve bytes frame each chunk: length, type and checksum, four each. A header chunk of 13
    // data bytes at 8 has its type at 12 and its data at 16, and the next chunk starts at 33. The
    // checksum is not kept.
    while (at + 12 <= data.size()) {
        const qint64 length = (qint64(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        if (at + 12 + length > data.size())
            break;
        chunks.append({data.mid(at + 4, 4), data.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Runs a step on exiv2: an exception it throws becomes the error text and a
// false answer.
bool runExiv2(QString* error, const std::function<bool()>& step)
{
    // Runs ahead of every step, so callers need not set exiv2 up themselves. A step that answers
    // false without throwing has to fill in the error text itself.
    InitializeExiv2();
    try {
        return step();
    } catch (const Exiv2::AnyError& e) {
        if (error)
            *error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    }
    return false;
}

} // namespace

namespace ImageMetadataWriter {

// data must stay untouched while the image is open, since exiv2 reads from it without copying. It
// is replaced only after the result has been mapped, so the failures before that leave it as it
// was.
bool write(QByteArray& data, const QVariantMap& properties, const QSize& pixelSize,
           QString* error)
{
    return runExiv2(error, [&] {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
        if (!image.get()) {
            if (error)
                *error = QStringLiteral("Unknown image data");
            return false;
        }
        writeInto(*image, properties, pixelSize);

        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            if (error)
                *error = QStringLiteral("Could not read the written data");
            return false;
        }
        const long size = io.size();
        // An empty result counts as a failure. The mapped pointer is valid until munmap, so the
        // copy is made before that.
        const Exiv2::byte* written = size > 0 ? io.mmap() : nullptr;
        if (!written) {
            io.close();
            if (error)
                *error = QStringLiteral("Could not read the written data");
            return false;
        }
        // exiv2 wrote into a buffer of its own: let the old data go before
        // copying the new, so a large TIFF is held twice at most, not three times.
        const auto* old = reinterpret_cast<const Exiv2::byte*>(data.constData());
        // Releases the old bytes only when the two ranges do not overlap. If exiv2 still points
        // into data, for example when written equals old, clearing it first would leave the copy
        // below reading freed memory.
        if (written + size <= old || written >= old + data.size())
            data = QByteArray();
        data = QByteArray(reinterpret_cast<const char*>(written), qsizetype(size));
        io.munmap();
        io.close();
        return true;
    });
}

namespace {

// The smallest file that can carry metadata in the format. Default settings keep a resolution and
// a colour profile out of it.
std::optional<QByteArray> onePixel(ImageFormat format)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::black);
    DataProvidedImage image(pixel);
    return EncodeImage(image, format, {});
}

} // namespace

// Only the field belonging to the format is changed, and when the pixel cannot be encoded or the
// metadata cannot be written, settings stays as it was.
bool segmentsFor(ImageFormat format, const QVariantMap& properties, const QSize& pixelSize, EncodeSettings& settings,
                 QString* error)
{
    auto data = onePixel(format);
    if (!data || !write(*data, properties, pixelSize, error))
        return false;
    // Each format carries its metadata in its own pieces.
    switch (format) {
    case ImageFormat::TIFF:
        settings.tiffMetadata = *data;
        return true;
    case ImageFormat::JPEG:
        // Emptied first, so settings used for an earlier export do not collect segments twice.
        settings.jpegSegments.clear();
        for (const auto& segment : jpegSegmentsOf(*data)) {
            // The encoder writes its own JFIF header, colour profile and tables.
            const int marker = segment.first;
            // Keeps the application segments 0xE1 to 0xEF and comments (0xFE), which leaves out
            // JFIF (0xE0) and the tables. 0xE2 is shared by several uses, so it is dropped only
            // when its payload starts as a colour profile.
            const bool metadata = (marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE;
            if (metadata && !(marker == 0xE2 && segment.second.startsWith("ICC_PROFILE")))
                settings.jpegSegments.append(segment);
        }
        return true;
    case ImageFormat::PNG: {
        // Chunks the encoder produces for the real picture, or that describe this one pixel. The
        // other types are passed on in stream order.
        static const QSet<QByteArray> own{"IHDR", "PLTE", "IDAT", "IEND", "pHYs", "iCCP", "sRGB", "gAMA", "cHRM", "tRNS"};
        settings.pngChunks.clear();
        for (const auto& chunk : pngChunksOf(*data))
            if (!own.contains(chunk.first))
                settings.pngChunks.append(chunk);
        return true;
    }
    }
    // Reached only by a value that is none of the three formats, such as a cast integer.
    if (error)
        *error = QStringLiteral("no metadata pieces for this format");
    return false;
}

} // namespace ImageMetadataWriter

#pragma GCC diagnostic pop

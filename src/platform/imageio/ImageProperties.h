#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// An image file's properties as one QVariant tree, in the shape the image
// engine, the metadata placeholders and the export expect:
//
//   top level  "Orientation" (int 1..8), "DPIWidth", "DPIHeight" (double),
//              "PixelWidth", "PixelHeight" (int), "ColorModel" ("RGB", "Gray",
//              "CMYK"), "ProfileName" (when the ICC profile names itself),
//              "HasAlpha" (bool)
//   "{TIFF}"   Make, Model, Software, DateTime, Orientation, XResolution, ...
//   "{Exif}"   DateTimeOriginal, ExposureTime, FNumber, ISOSpeedRatings, ...
//   "{IPTC}"   ObjectName, Headline, Caption/Abstract, Keywords (list), ...
//   "{GPS}"    Latitude/Longitude (decimal degrees), LatitudeRef, ... if present
//   "{Raw}"    the source's metadata blocks, so an export can write all of them
//              back: "Exif" (Exif as a little-endian TIFF structure, as
//              Exiv2::ExifParser encodes it), "IPTC" (IPTC IIM records, as
//              Exiv2::IptcParser encodes them), "XMP" (the XMP packet, UTF-8),
//              "ICCProfile" (the ICC profile bytes). Each is present only when
//              the file has it.
//
// Numbers follow the tag's type: rationals become double, integers int (a list
// when the tag holds several values), ASCII text QString. Dates stay in the
// file's text form ("yyyy:MM:dd HH:mm:ss").
namespace ImageProperties {

// Reads the properties of the file's first image. Never throws; a file
// exiv2 cannot read answers an empty map (pixel size then comes from Qt's
// reader when it knows the format). The file is read into memory first
// (ReadRegularFile), so what is not a regular file answers an empty map at
// once, with the reason in *error.
QVariantMap readFromFile(const QString& path, QString* error = nullptr);

// The same from a file's bytes.
QVariantMap readFromData(const QByteArray& data, QString* error = nullptr);

// Property names, as keys of the tree.
inline const QString kOrientation = QStringLiteral("Orientation");
inline const QString kDPIWidth = QStringLiteral("DPIWidth");
inline const QString kDPIHeight = QStringLiteral("DPIHeight");
inline const QString kPixelWidth = QStringLiteral("PixelWidth");
inline const QString kPixelHeight = QStringLiteral("PixelHeight");
inline const QString kColorModel = QStringLiteral("ColorModel");
inline const QString kProfileName = QStringLiteral("ProfileName");
inline const QString kHasAlpha = QStringLiteral("HasAlpha");

inline const QString kTIFFDictionary = QStringLiteral("{TIFF}");
inline const QString kExifDictionary = QStringLiteral("{Exif}");
inline const QString kIPTCDictionary = QStringLiteral("{IPTC}");
inline const QString kGPSDictionary = QStringLiteral("{GPS}");
inline const QString kRawDictionary = QStringLiteral("{Raw}");

inline const QString kRawExif = QStringLiteral("Exif");
inline const QString kRawIPTC = QStringLiteral("IPTC");
inline const QString kRawXMP = QStringLiteral("XMP");
inline const QString kRawICCProfile = QStringLiteral("ICCProfile");

inline const QString kTIFFSoftware = QStringLiteral("Software");
inline const QString kTIFFOrientation = QStringLiteral("Orientation");
inline const QString kTIFFXResolution = QStringLiteral("XResolution");
inline const QString kTIFFYResolution = QStringLiteral("YResolution");
inline const QString kTIFFResolutionUnit = QStringLiteral("ResolutionUnit");

inline const QString kExifDateTimeOriginal = QStringLiteral("DateTimeOriginal");
inline const QString kIPTCHeadline = QStringLiteral("Headline");
inline const QString kIPTCCaptionAbstract = QStringLiteral("Caption/Abstract");
inline const QString kIPTCSubLocation = QStringLiteral("SubLocation");

// Entries the image engine adds for a photo loaded with its metadata.
inline const QString kFileName = QStringLiteral("File name");
inline const QString kFileSize = QStringLiteral("File size");   // byte count as decimal text
inline const QString kFileDate = QStringLiteral("File date");   // QDateTime of the last change

} // namespace ImageProperties

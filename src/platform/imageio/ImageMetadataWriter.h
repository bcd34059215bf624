#pragma once

#include "ImageEncoding.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

// Writes an exported image's metadata into its encoded JPEG, PNG or TIFF data
// with exiv2.
//
// The properties are a tree shaped like ImageProperties: the photo's own Exif,
// IPTC and XMP come from its "{Raw}" blocks and are written whole, except
// - the embedded thumbnail (Exif IFD1 and XMP thumbnails) and the tags that
//   describe the source file's pixel layout, which would be wrong for the new
//   pixels;
// - pixel dimensions (Exif PixelXDimension/PixelYDimension, and the XMP ones
//   when present), which describe the exported image;
// - the orientation, written from the top-level "Orientation" into the Exif
//   IFD0 and XMP tiff:Orientation alike;
// - from "{TIFF}": Software, XResolution and YResolution (with the unit inch)
//   and Orientation; the photo's own resolution and orientation tags are not
//   copied, so without these settings none are written.
// Other entries of the dictionaries and top-level entries such as "File name",
// "File size" and "File date" are never written as tags; "DPIWidth" and the
// compression quality are carried by the encoder itself (ImageEncoding.h).
namespace ImageMetadataWriter {

// Updates data in place, keeping the colour profile the encoder embedded.
// Answers false, leaving data unchanged, when exiv2 cannot read or write the
// data; never throws. An XMP packet exiv2 cannot parse is copied unchanged
// (and said so in the log) rather than dropped.
bool write(QByteArray& data, const QVariantMap& properties, const QSize& pixelSize,
           QString* error = nullptr);

// What `write` would put into a file, as the pieces an encoder writes
// itself around the pixels (EncodeSettings::jpegSegments, pngChunks and
// tiffMetadata), so a file is streamed with its metadata and never
// rewritten. Made by writing the metadata into a one-pixel picture of the
// format. False when exiv2 cannot write the properties.
bool segmentsFor(ImageFormat format, const QVariantMap& properties, const QSize& pixelSize, EncodeSettings& settings,
                 QString* error = nullptr);

// Key of the export properties holding the lossy compression quality (0..1).
inline const QString kLossyCompressionQuality = QStringLiteral("LossyCompressionQuality");

} // namespace ImageMetadataWriter

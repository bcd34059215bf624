#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class DataProvidedImage;
class QIODevice;

// The encoders of the formats the program writes; what else names a format
// (its type identifier, name, extensions, stored index) is its row in the
// table of export formats (ExportFormat.h).
enum class ImageFormat { JPEG, PNG, TIFF };

// By the table's type identifiers (case-insensitive); none for any other.
std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier);
QString TypeIdentifierForImageFormat(ImageFormat format);

struct EncodeSettings {
    std::optional<double> quality; // 0..1, JPEG only; none: the encoder's default (75 %)
    std::optional<double> dpi;     // none: no resolution is written
    QByteArray iccProfile;         // embedded when not empty
    // Metadata written with the pixels (ImageMetadataWriter::segmentsFor):
    // JPEG marker segments (marker code, payload) after the JFIF header, PNG
    // chunks (type, data) before the pixel data; for TIFF a small TIFF file
    // holding the metadata, which becomes the start of the file written: its
    // bytes stay where they are, the strips follow, and the file's own
    // directory takes over the metadata's tags.
    QList<QPair<int, QByteArray>> jpegSegments;
    QList<QPair<QByteArray, QByteArray>> pngChunks;
    QByteArray tiffMetadata;
};

// Encodes the image into the device as its rows or bands arrive, so the
// encoded file is never held whole. JPEG of a picture drawn in bands is
// compressed band by band on the thread pool: each band one restart
// interval, the pieces written in order, the same stream (byte for byte) a
// single compressor writes with that restart interval. PNG and TIFF are
// compressed in pieces of about half a mebibyte of rows on the thread pool
// (PNG: one zlib stream of independent deflate runs joined by flushes, the
// checksums combined; TIFF: one LZW strip a piece), so their bytes do not depend
// on how the picture arrives: each band puts its rows into their pieces and
// compresses the pieces it completes, and a piece is written as soon as those
// before it are, so only pieces cut by a band boundary wait for rows, and
// nothing waits as raw rows for the writer. TIFF needs a device that can seek, and PNG and
// TIFF one that can be emptied again (a file, a buffer, a byte counter): a
// picture first taken for opaque starts over with alpha at its first
// transparent pixel. False when the image is empty, the read is cancelled or
// fails, or the device refuses the bytes (the device's error says why);
// *error says why when the picture itself cannot be written in the format.
bool EncodeImageTo(DataProvidedImage& image, ImageFormat format, const EncodeSettings& settings, QIODevice& device,
                   QString* error = nullptr);

// Encodes the image into memory. JPEG drops the alpha channel: the
// premultiplied colour is written as it is, which is the image composited
// onto black. PNG and TIFF carry 8-bit RGB when every pixel is opaque, else
// RGBA with straight (unassociated) alpha; PNG uses zlib level 3 with the
// filter of each row chosen as libpng does, TIFF LZW with the horizontal
// predictor. The resolution goes into the JFIF
// density (dots per inch), the PNG physical pixel size and the TIFF resolution
// with unit inch. Answers none when the image is empty, the read is cancelled
// or the encoder fails.
std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings);

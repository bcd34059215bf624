#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class DataProvidedImage;
class QIODevice;

// The three formats the program writes, and the type identifiers that name them.
enum class ImageFormat { JPEG, PNG, TIFF };

// "public.jpeg", "public.png", "public.tiff" (case-insensitive); none for any other.
std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier);
QString TypeIdentifierForImageFormat(ImageFormat format);

struct EncodeSettings {
    std::optional<double> quality; // 0..1, JPEG only; none: the encoder's default (75 %)
    std::optional<double> dpi;     // none: no resolution is written
    QByteArray iccProfile;         // embedded when not empty
    // Metadata written with the pixels (ImageMetadataWriter::segmentsFor):
    // JPEG marker segments (marker code, payload) after the JFIF header, PNG
    // chunks (type, data) before the pixel data. TIFF takes none.
    QList<QPair<int, QByteArray>> jpegSegments;
    QList<QPair<QByteArray, QByteArray>> pngChunks;
};

// Encodes the image into the device as its rows or bands arrive, so the
// encoded file is never held whole. JPEG of a picture drawn in bands is
// compressed band by band on the thread pool: each band one restart
// interval, the pieces written in order, the same stream (byte for byte) a
// single compressor writes with that restart interval. TIFF needs a device
// that can seek. False when the image is empty, the read is cancelled or
// fails, or the device refuses the bytes.
bool EncodeImageTo(DataProvidedImage& image, ImageFormat format, const EncodeSettings& settings, QIODevice& device);

// Encodes the image, pulling its rows one at a time. JPEG drops the alpha
// channel: the premultiplied colour is written as it is, which is the image
// composited onto black. PNG and TIFF keep straight (unassociated) alpha and
// carry 8-bit RGBA; PNG uses zlib level 3, TIFF LZW with the horizontal predictor. The resolution goes into the JFIF
// density (dots per inch), the PNG physical pixel size and the TIFF resolution
// with unit inch. Answers none when the image is empty, the read is cancelled
// or the encoder fails.
std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings);

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class DataProvidedImage;

// The three formats the program writes, and the type identifiers that name them.
enum class ImageFormat { JPEG, PNG, TIFF };

// "public.jpeg", "public.png", "public.tiff" (case-insensitive); none for any other.
std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier);
QString TypeIdentifierForImageFormat(ImageFormat format);

struct EncodeSettings {
    std::optional<double> quality; // 0..1, JPEG only; none: the encoder's default (75 %)
    std::optional<double> dpi;     // none: no resolution is written
    QByteArray iccProfile;         // embedded when not empty
};

// Encodes the image, pulling its rows one at a time. JPEG drops the alpha
// channel: the premultiplied colour is written as it is, which is the image
// composited onto black. PNG and TIFF keep straight (unassociated) alpha and
// carry 8-bit RGBA; PNG uses zlib level 3, TIFF LZW with the horizontal predictor. The resolution goes into the JFIF
// density (dots per inch), the PNG physical pixel size and the TIFF resolution
// with unit inch. Answers none when the image is empty, the read is cancelled
// or the encoder fails.
std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings);

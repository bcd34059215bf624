#pragma once

#include <QImage>
#include <QString>

// Decodes a JPEG file with libjpeg-turbo straight into premultiplied ARGB32
// rows (no intermediate copy), with the colour space of its ICC profile.
namespace JpegReader {

enum class Result {
    Decoded,
    NotJpeg,     // not a JPEG, or one in a colour model the fast path leaves to Qt (CMYK)
    Failed,      // a JPEG that could not be decoded (corrupt, truncated)
    TooLarge,    // its pixels would exceed the allocation limit or could not be allocated
};

// Refuses images whose ARGB pixels would take more than maxMegabytes.
Result read(const QString& path, QImage* image, int maxMegabytes);

} // namespace JpegReader

#pragma once

#include <QImage>
#include <QString>

// Decodes a JPEG file with libjpeg-turbo straight into premultiplied ARGB32
// rows, with the colour space of its ICC profile. The EXIF orientation (1..8)
// is applied while decoding, so the pixels come out upright and loading never
// holds more than one full-size buffer.
namespace JpegReader {

enum class Result {
    Decoded,
    NotJpeg,     // not a JPEG, or one in a colour model the fast path leaves to Qt (CMYK)
    Failed,      // a JPEG that could not be decoded (corrupt, truncated)
    TooLarge,    // its pixels would exceed the allocation limit or could not be allocated
};

// Refuses images whose ARGB pixels would take more than maxMegabytes (0: no limit).
Result read(const QString& path, QImage* image, int maxMegabytes, int orientation = 1);

} // namespace JpegReader

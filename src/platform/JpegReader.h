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
    Failed,      // a JPEG that could not be decoded: data that ends early or is corrupt
    TooLarge,    // its pixels would exceed the allocation limit or could not be allocated
};

// Whether the bytes start like a JPEG file.
bool isJpeg(const QByteArray& data);

// Decodes the bytes of a JPEG file. Refuses images whose ARGB pixels would
// take more than maxMegabytes (0: no limit), and data far too short for the
// size its header claims, before the pixels are allocated. Data that ends
// early or is corrupt fails rather than giving grey or garbled rows. On
// failure *error says why, as the end of a sentence ("its picture data ends
// early").
Result readData(const QByteArray& data, QImage* image, int maxMegabytes, int orientation = 1,
                QString* error = nullptr);

// The same for a file, read into memory first (so a file that changes while
// it is read never crashes the decoder); what is not a regular file fails.
Result read(const QString& path, QImage* image, int maxMegabytes, int orientation = 1, QString* error = nullptr);

} // namespace JpegReader

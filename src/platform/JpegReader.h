#pragma once

#include <QImage>
#include <QString>

#include <functional>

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

// A decode that hands its pixels over before they are decoded, for work
// that starts on the first rows while the others are decoded.
struct Stages {
    // The pixels, allocated and not decoded yet, with their colour space:
    // from now on the rows are written into this very memory (a copy shares
    // it and sees them arrive; it must not be written to). Called once.
    std::function<void(const QImage& pixels)> started;
    // How many rows of the upright picture are decoded, from the top (for
    // an orientation that turns the rows, all of them at the end).
    std::function<void(int rows)> decoded;
    // Asked between strips of rows: true stops the decode, which then fails.
    std::function<bool()> stop;
};

// Decodes a JPEG file read a piece at a time, never held whole in memory
// (what is not a regular file fails, as for read): `orientationFor` gets the
// bytes of the file before its picture data (where its metadata lives) and
// answers the EXIF orientation to apply; then the pixels are decoded as
// readData does, through the stages. NotJpeg when the file does not start
// like a JPEG (nothing is decoded).
Result readFileInStages(const QString& path, QImage* image, int maxMegabytes,
                        const std::function<int(const QByteArray& header)>& orientationFor, const Stages& stages,
                        QString* error = nullptr);

} // namespace JpegReader

#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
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
    Cancelled,   // the caller asked the decode to stop
};

// What a JPEG file's header says, before any picture data is read.
struct Header {
    QSize storedSize;        // as stored, before the EXIF orientation is applied
    QColorSpace colorSpace;  // of its ICC profile; invalid without one
    bool sequential = false; // Huffman-coded scans one after another: not progressive, not arithmetic-coded
};

struct Stages;

// How a decode is done.
struct Options {
    int orientation = 1;  // EXIF orientation applied while decoding
    // 1..8: the decoder makes a picture of that many eighths of the stored
    // size on each side (rounded up), far faster than decoding the whole
    // picture and shrinking it (libjpeg's scaled inverse DCT).
    int eighths = 8;
    // Checked between strips of rows; once true the decode stops (Cancelled).
    const std::atomic<bool>* cancel = nullptr;
    // A reduced decode of a file whose picture data has restart markers
    // between rows may decode bands of rows between them at once, on the
    // thread pool. The rows next to a band's edges may then differ by a
    // shade from a decode in one go (the colour planes' smoothing does not
    // reach across), so it is for pictures on the screen, never for files.
    // An eighth-size one is read from the blocks' DC values where the file
    // allows (JpegRendition), the picture data in pieces at once with or
    // without restart markers.
    bool inBands = false;
    // A whole decode (no bands) may hand its pixels over before they are
    // decoded, through these stages (see Stages below).
    const Stages* stages = nullptr;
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

// The same with the options.
Result decode(const QByteArray& data, QImage* image, int maxMegabytes, const Options& options,
              QString* error = nullptr);

// How many bands a decode with the options makes of the bytes (1: the
// picture is decoded in one go).
int bandCount(const QByteArray& data, const Options& options);

// How many bytes at the start of a JPEG file hold its header: everything
// before the first picture data (the markers up to and including the first
// scan's header). -1 when the bytes end before the header does, 0 when they
// do not start like a JPEG or its markers are malformed.
qint64 headerLength(const QByteArray& head);

// Reads the header from the bytes at the start of a JPEG file (at least
// headerLength of them). Decoded with the header filled in; NotJpeg for what
// the fast path leaves to Qt; Failed when the header is malformed.
Result readHeader(const QByteArray& head, Header* header, QString* error = nullptr);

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
    // Asked between strips of rows: true stops the decode (Cancelled).
    std::function<bool()> stop;
};

} // namespace JpegReader

#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>

// The eighth-size picture of a sequential Huffman-coded JPEG (baseline or
// extended, 8 bits, greyscale or YCbCr in one scan), for the screen, as
// libjpeg's eighth-size decode makes it: each pixel is its 8 x 8 block's
// average, from the block's DC coefficient; colour planes sampled at half
// the width and height, which libjpeg decodes 2 x 2, also take the few AC
// coefficients that needs. The Huffman codes are otherwise only read to find
// each block's end, and the picture data is read in pieces at once on the
// photo decoding pool:
//  - with restart markers, each restart interval on its own;
//  - without them, each piece is read from an arbitrary byte as if a block
//    started there. Huffman codes fall back into step after a few blocks, so
//    the reader of the piece before, running on into this piece, soon meets
//    a block start where this piece's reader stood in the same place of the
//    MCU; from there the two agree and the piece's blocks are taken. A piece
//    whose start is never met that way is read again from where the piece
//    before it ended.
// DC coefficients are coded as differences; the values are summed up once
// every piece is placed.
namespace JpegRendition {

struct Settings {
    // Pieces the picture data is read in; 0: as many as suit the cores and
    // the data.
    int pieces = 0;
    // Once true the decode stops and gives no picture.
    const std::atomic<bool>* cancel = nullptr;
};

// How a decode went, for tests and benchmarks.
struct Report {
    bool restartMarkers = false;  // pieces made of restart intervals
    int pieces = 0;               // pieces the picture data was read in
    int readAgain = 0;            // pieces read again from the end of the one before
};

// The eighth-size picture (sides divided by 8, rounded up) as stored, before
// any EXIF orientation, in premultiplied ARGB32 with the colour space of the
// file's ICC profile (none without one). Null for anything it does not read
// (progressive or arithmetic coding, 12 bits, CMYK, RGB, several scans), for
// data that is damaged or ends early, and when cancelled: libjpeg then
// decodes the file and says why.
QImage decode(const QByteArray& data, const Settings& settings = {}, Report* report = nullptr);

} // namespace JpegRendition

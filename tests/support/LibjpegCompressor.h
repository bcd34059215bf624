#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>

// JPEGs made by libjpeg alone, nothing of the program's encoder in between:
// fixtures for the readers, what the encoder's output is compared with, and
// the yardstick the benchmarks time the export against. Baseline, 4:2:0,
// libjpeg's default tables at the quality given.
class LibjpegCompressor {
public:
    struct Options {
        int quality = 90;    // 1 to 100
        int restartRows = 0; // a restart marker after every this many rows of blocks (16 pixel rows); 0: none
    };

    // How the rows handed to the compressor hold their pixels: three bytes
    // R, G, B, or four bytes as QImage's 32-bit formats lie in memory (the
    // fourth byte, alpha or padding, is passed over).
    enum class Layout { RGB, QRgb32 };

    // The compressed bytes of a picture whose row y (0 at the top) `row`
    // answers, asked for once, top to bottom; the pointer needs to stay valid
    // only until the next call. Empty when width or height is below 1.
    static QByteArray compress(int width, int height, Layout layout, const std::function<const uchar*(int y)>& row,
                               const Options& options);

    // The same for an image: 32-bit pixels as they lie (alpha passed over, so
    // premultiplied pixels are their colour over black), any other format
    // converted to RGB888 first.
    static QByteArray compress(const QImage& image, const Options& options);
};

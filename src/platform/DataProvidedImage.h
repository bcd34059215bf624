#pragma once

#include <QColorSpace>
#include <QImage>
#include <functional>

// A rendered bitmap handed to an encoder row by row. Reading a row reports how
// much of the image has been read and asks whether to stop, so an export can
// show progress while it encodes and stop on cancel without a second copy of
// the pixels.
//
// The pixels are premultiplied 8-bit RGBA, in one of Qt's two premultiplied
// layouts (ARGB32_Premultiplied: B, G, R, A in memory on little-endian hosts;
// RGBA8888_Premultiplied: R, G, B, A). Any other format is converted once on
// construction.
class DataProvidedImage {
public:
    using Progress = std::function<void(double percent)>; // 0..100 of the rows read
    using Cancel = std::function<bool()>;                 // true stops the read

    explicit DataProvidedImage(QImage bitmap, Progress progress = {}, Cancel cancel = {});

    int width() const { return m_bitmap.width(); }
    int height() const { return m_bitmap.height(); }
    QSize size() const { return m_bitmap.size(); }
    QColorSpace colorSpace() const { return m_bitmap.colorSpace(); }

    // The premultiplied pixels (shared, read-only).
    const QImage& bitmap() const { return m_bitmap; }

    // Byte order of one pixel in memory.
    enum class ChannelOrder { RGBA, BGRA, ARGB };
    ChannelOrder channelOrder() const { return m_order; }

    // Row y (0 = top) for an encoder, or nullptr when the cancel callback
    // answers true: the encoder must then fail. Reports progress after the row.
    const uchar* readRow(int y);

    // True once a read was refused because of a cancel.
    bool wasCancelled() const { return m_cancelled; }

private:
    QImage m_bitmap;
    Progress m_progress;
    Cancel m_cancel;
    ChannelOrder m_order = ChannelOrder::BGRA;
    bool m_cancelled = false;
};

// The straight (unassociated) value of a premultiplied channel c with alpha a:
// the nearest integer to c * 255 / a, 0 for a fully transparent pixel. Exact,
// so that premultiplying the result again gives c back.
uchar StraightFromPremultiplied(uchar c, uchar a);

// Converts one row of `width` premultiplied pixels in `order` to straight
// R, G, B, A bytes in dst (4 * width bytes).
void StraightRGBARow(const uchar* src, DataProvidedImage::ChannelOrder order, int width,
                     uchar* dst);

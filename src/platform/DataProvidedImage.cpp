/*
 * Serves a bitmap's premultiplied rows to an encoder and turns such rows into straight RGBA bytes.
 * The constructor settles the pixel layout and records its channel order, which a caller passes
 * with each row from readRow to StraightRGBARow. Both straightening functions read one shared
 * lookup table, so they agree on rounding.
 */
#include "DataProvidedImage.h"

#include <QtEndian>
#include <array>

DataProvidedImage::DataProvidedImage(QImage bitmap, Progress progress, Cancel cancel)
    : m_bitmap(std::move(bitmap)), m_progress(std::move(progress)), m_cancel(std::move(cancel))
{
    if (m_bitmap.format() == QImage::Format_RGBA8888_Premultiplied) {
        m_order = ChannelOrder::RGBA;
    } else {
        if (m_bitmap.format() != QImage::Format_ARGB32_Premultiplied && !m_bitmap.isNull())
            m_bitmap = m_bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // ARGB32 is one 32-bit word per pixel, so its byte order follows the host.
        m_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ChannelOrder::BGRA
                                                                : ChannelOrder::ARGB;
    }
}

const uchar* DataProvidedImage::readRow(int y)
{
    // Cancelling latches: once the callback has answered true it is not asked again, and later
    // reads return nullptr. An out-of-range y also gives nullptr but leaves wasCancelled()
    // unchanged.
    if (m_cancelled || (m_cancel && m_cancel())) {
        m_cancelled = true;
        return nullptr;
    }
    if (y < 0 || y >= height())
        return nullptr;
    const uchar* row = m_bitmap.constScanLine(y);
    if (m_progress)
        m_progress(double(y + 1) / double(height()) * 100.0);
    return row;
}

namespace {

// table[a][c] for every alpha and every channel value: 64 KiB, built once.
struct StraightTable {
    std::array<std::array<uchar, 256>, 256> values{};
    StraightTable()
    {
        // Starting at 1 avoids dividing by zero. Adding a / 2 rounds to nearest: c = 64, a = 128
        // gives 16384 / 128 = 128. The cap handles c above a.
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                values[a][c] = uchar(std::min(255, (c * 255 + a / 2) / a));
    }
};

const StraightTable& straightTable()
{
    static const StraightTable table;
    return table;
}

} // namespace

uchar StraightFromPremultiplied(uchar c, uchar a)
{
    return straightTable().values[a][c];
}

void StraightRGBARow(const uchar* src, DataProvidedImage::ChannelOrder order, int width,
                     uchar* dst)
{
    // Offsets of R, G, B and A inside one source pixel.
    int r = 0, g = 1, b = 2, a = 3;
    switch (order) {
    case DataProvidedImage::ChannelOrder::RGBA: break;
    case DataProvidedImage::ChannelOrder::BGRA: r = 2; b = 0; break;
    case DataProvidedImage::ChannelOrder::ARGB: a = 0; r = 1; g = 2; b = 3; break;
    }
    const auto& table = straightTable().values;
    // src and dst must not overlap: with BGRA, writing dst[0] would overwrite blue before it is
    // read.
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        const uchar alpha = src[a];
        if (alpha == 255) {
            dst[0] = src[r]; dst[1] = src[g]; dst[2] = src[b];
        } else {
            const auto& row = table[alpha]; // all zeros for alpha 0
            dst[0] = row[src[r]]; dst[1] = row[src[g]]; dst[2] = row[src[b]];
        }
        dst[3] = alpha;
    }
}

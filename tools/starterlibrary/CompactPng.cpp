/*
 * Encodes a picture as an 8-bit RGBA PNG, choosing slightly altered colours that compress better.
 * Each row is predicted with the Paeth filter from values already altered, exactly those a decoder
 * will have, so errors cannot build up from pixel to pixel. The filtered rows are deflated as one
 * stream and wrapped in the signature and three chunks; if deflating fails, the result is an empty
 * array.
 */
#include "CompactPng.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace CompactPng {
namespace {

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    out.append(reinterpret_cast<const char*>(length), 4);
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    uchar sum[4];
    qToBigEndian(quint32(crc), sum);
    out.append(reinterpret_cast<const char*>(sum), 4);
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties must go to left, then above, then upper left, as in every PNG decoder; another order
    // would decode to wrong colours.
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

QByteArray encode(const QImage& picture, int tolerance)
{
    // This format is not premultiplied, which is how PNG stores colour beside alpha.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const size_t stride = size_t(w) * 4;
    // Rows as the decoder will see them (RGBA), and the filtered stream.
    std::vector<uchar> previous(stride, 0), current(stride, 0);
    std::vector<uchar> filtered;
    filtered.reserve((stride + 1) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        filtered.push_back(4); // Paeth
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            const int wanted[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            const bool clear = qAlpha(p) == 0;
            const int allowed = tolerance;
            const int step = 2 * allowed + 1;
            // Alpha first: whether the colour matters depends on it.
            for (int c : {3, 0, 1, 2}) {
                const size_t i = size_t(x) * 4 + size_t(c);
                const int a = x > 0 ? current[i - 4] : 0;
                const int b = previous[i];
                const int d = x > 0 ? previous[i - 4] : 0;
                const int predicted = paeth(a, b, d);
                int value;
                if (c == 3 || tolerance <= 0) {
                    value = wanted[c];
                } else if (clear) {
                    value = predicted; // nothing shows: whatever packs best
                } else {
                    const int off = wanted[c] - predicted;
                    // Rounds to the nearest multiple of step. At tolerance 2 the step is 5: an
                    // offset of 7 becomes 5 and 8 becomes 10, each off by 2. Negative offsets are
                    // mirrored because integer division truncates towards zero.
                    const int rounded = (off >= 0 ? (off + allowed) / step : -((-off + allowed) / step)) * step;
                    // Clamping only moves the value closer to the wanted one, so the tolerance
                    // still holds, though the remainder may then not be a multiple of step.
                    value = std::clamp(predicted + rounded, 0, 255);
                }
                current[i] = uchar(value);
            }
            // The bytes go out in RGBA order, unlike the choice above. Each prediction uses its
            // own channel only, so it comes out the same here.
            for (int c = 0; c < 4; ++c) {
                const size_t i = size_t(x) * 4 + size_t(c);
                const int a = x > 0 ? current[i - 4] : 0;
                const int b = previous[i];
                const int d = x > 0 ? previous[i - 4] : 0;
                // Differences wrap modulo 256, as the decoder's addition does: -5 is stored as
                // 251.
                filtered.push_back(uchar((int(current[i]) - paeth(a, b, d)) & 0xff));
            }
        }
        // The finished row becomes the one above; the old buffer needs no clearing, since each
        // value is written before it is read.
        std::swap(previous, current);
    }

    uLongf packedSize = compressBound(uLong(filtered.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, filtered.data(), uLong(filtered.size()), 9)
        != Z_OK)
        return {};
    packed.truncate(qsizetype(packedSize));

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // The last three bytes stay 0: deflate, the standard filter set and no interlacing.
    QByteArray header(13, 0);
    qToBigEndian(quint32(w), reinterpret_cast<uchar*>(header.data()));
    qToBigEndian(quint32(h), reinterpret_cast<uchar*>(header.data()) + 4);
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", packed);
    appendChunk(out, "IEND", {});
    return out;
}

} // namespace CompactPng

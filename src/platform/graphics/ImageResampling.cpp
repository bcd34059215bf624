#include "ImageResampling.h"

#include "ParallelWork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Weights are parts of kOne; the weights of a target pixel add up to kOne
// exactly. A channel times the sum of its weights stays within 22 bits.
constexpr int kWeightBits = 14;
constexpr uint32_t kOne = 1u << kWeightBits;

// The source pixels each target pixel of one axis is made of.
struct Taps {
    std::vector<int> first;       // first source index of target i
    std::vector<int> offset;      // where target i's weights start in weights
    std::vector<int> count;       // how many source pixels from first
    std::vector<uint32_t> weights;
};

Taps tapsFor(int sourceLength, int targetLength)
{
    Taps taps;
    taps.first.resize(size_t(targetLength));
    taps.offset.resize(size_t(targetLength));
    taps.count.resize(size_t(targetLength));
    const double ratio = double(sourceLength) / double(targetLength);
    if (ratio > 1.0) {
        // The target pixel covers [start, end) of the source. Weights are the
        // differences of the rounded running fraction of that span, so they
        // add up to kOne whatever the rounding.
        taps.weights.reserve(size_t(targetLength) * size_t(std::ceil(ratio) + 1));
        for (int i = 0; i < targetLength; ++i) {
            const double start = i * ratio;
            const double end = std::min(double(sourceLength), (i + 1) * ratio);
            const int first = std::min(sourceLength - 1, int(std::floor(start)));
            const int last = std::clamp(int(std::ceil(end)) - 1, first, sourceLength - 1);
            const auto running = [&](double at) {
                return uint32_t(std::lround((std::clamp(at, start, end) - start) / (end - start) * kOne));
            };
            // Pixels whose part rounds to no weight are left out, so a pixel
            // taken whole (a reduction by less than a 16000th) is a copy.
            int from = first, to = last;
            while (from < to && running(from + 1.0) == 0)
                ++from;
            while (to > from && running(double(to)) == kOne)
                --to;
            taps.first[size_t(i)] = from;
            taps.offset[size_t(i)] = int(taps.weights.size());
            taps.count[size_t(i)] = to - from + 1;
            for (int k = from; k <= to; ++k)
                taps.weights.push_back((k == to ? kOne : running(k + 1.0)) - (k == from ? 0 : running(double(k))));
        }
        return taps;
    }
    // Enlarged (or kept): the two pixels around the target's centre.
    taps.weights.reserve(size_t(targetLength) * 2);
    for (int i = 0; i < targetLength; ++i) {
        const double at = (i + 0.5) * ratio - 0.5;
        int index = int(std::floor(at));
        uint32_t second = uint32_t(std::lround((at - std::floor(at)) * kOne));
        if (second == kOne) {
            ++index;
            second = 0;
        }
        taps.offset[size_t(i)] = int(taps.weights.size());
        if (second == 0 || index < 0 || index + 1 >= sourceLength) {
            // One pixel, or both past the edge: the edge pixel.
            taps.first[size_t(i)] = std::clamp(second == 0 ? index : (index < 0 ? 0 : sourceLength - 1), 0,
                                               sourceLength - 1);
            taps.count[size_t(i)] = 1;
            taps.weights.push_back(kOne);
        } else {
            taps.first[size_t(i)] = index;
            taps.count[size_t(i)] = 2;
            taps.weights.push_back(kOne - second);
            taps.weights.push_back(second);
        }
    }
    return taps;
}

// Target rows [firstRow, lastRow): the source rows of each mixed into a row
// of 16-bit sums (a level is 256), then the columns of that row mixed into
// the target's pixels, rounded to whole levels.
//
// The rows are mixed in 16 bits, which the vector units multiply fast: each
// term is a channel times its weight taken to the 256th of a level below
// (the high half of (v << 8) x (w << 2)), and the sums start at half of such
// a 256th for each term, so the terms' truncation leaves no bias. A weight
// of kOne (a row taken as it is) is a copy.
void scaleRows(const uchar* source, qsizetype sourceStride, int sourceWidth, uchar* target, qsizetype targetStride,
               int targetWidth, const Taps& rows, const Taps& columns, int firstRow, int lastRow)
{
    const size_t channels = size_t(sourceWidth) * 4;
    std::vector<uint16_t> mixedMemory(channels);
    uint16_t* __restrict mixed = mixedMemory.data();
    for (int y = firstRow; y < lastRow; ++y) {
        const uint32_t* weights = rows.weights.data() + rows.offset[size_t(y)];
        const int count = rows.count[size_t(y)];
        const uchar* first = source + qsizetype(rows.first[size_t(y)]) * sourceStride;
        if (count == 1) {
            for (size_t c = 0; c < channels; ++c)
                mixed[c] = uint16_t(first[c] << 8);
        } else {
            // At most 255 x 256 plus the start: within 16 bits.
            const uint16_t start = uint16_t(std::min(count / 2, 255));
            for (size_t c = 0; c < channels; ++c)
                mixed[c] = start;
            for (int k = 0; k < count; ++k) {
                const uchar* __restrict line = first + qsizetype(k) * sourceStride;
                const uint16_t w = uint16_t(weights[k] << 2); // no weight of a mix is kOne
                for (size_t c = 0; c < channels; ++c)
                    mixed[c] = uint16_t(mixed[c] + ((uint32_t(uint16_t(line[c] << 8)) * uint32_t(w)) >> 16));
            }
        }
        // The columns, from the rows' sums, in 32 bits.
        constexpr int kShift = kWeightBits + 8;
        constexpr uint32_t kHalf = 1u << (kShift - 1);
        uchar* __restrict out = target + qsizetype(y) * targetStride;
        for (int x = 0; x < targetWidth; ++x, out += 4) {
            const uint32_t* w = columns.weights.data() + columns.offset[size_t(x)];
            const uint16_t* from = mixed + size_t(columns.first[size_t(x)]) * 4;
            const int count = columns.count[size_t(x)];
            uint32_t pixel[4] = {kHalf, kHalf, kHalf, kHalf};
            if (count == 2) {
                for (int c = 0; c < 4; ++c)
                    pixel[c] += from[c] * w[0] + from[4 + c] * w[1];
            } else {
                for (int k = 0; k < count; ++k, from += 4)
                    for (int c = 0; c < 4; ++c)
                        pixel[c] += from[c] * w[k];
            }
            // The rows' starts can carry a full level past 255 only after
            // hundreds of rows.
            for (int c = 0; c < 4; ++c)
                out[c] = uchar(std::min(255u, pixel[c] >> kShift));
        }
    }
}

} // namespace

namespace ImageResampling {

QImage scaled(const QImage& source, const QSize& size)
{
    return scaled(source, source.rect(), size);
}

QImage scaled(const QImage& source, const QRect& part, const QSize& size)
{
    const QRect area = part & source.rect();
    if (source.isNull() || area.isEmpty() || size.isEmpty())
        return {};
    const QImage pixels = source.format() == QImage::Format_ARGB32_Premultiplied
                              ? source
                              : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull() || target.isNull())
        return {};
    target.setColorSpace(source.colorSpace());
    try {
        const Taps rows = tapsFor(area.height(), size.height());
        const Taps columns = tapsFor(area.width(), size.width());
        const uchar* origin = pixels.constBits() + qsizetype(area.y()) * pixels.bytesPerLine() + qsizetype(area.x()) * 4;
        const qsizetype stride = pixels.bytesPerLine();
        uchar* bits = target.bits();
        const qsizetype targetStride = target.bytesPerLine();
        const auto work = [&](int first, int last) {
            scaleRows(origin, stride, area.width(), bits, targetStride, size.width(), rows, columns, first, last);
        };
        // Large pictures in bands of rows on the thread pool.
        const qint64 reads = qint64(area.width()) * (rows.weights.size() + size_t(size.height()));
        if (reads < (qint64(1) << 20))
            work(0, size.height());
        else
            RunInParallel(size.height(), 16, work);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return target;
}

} // namespace ImageResampling

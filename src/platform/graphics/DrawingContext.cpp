#include "DrawingContext.h"

#include "ImageResampling.h"
#include "ParallelWork.h"
#include "WorkerThreads.h"

#include <QThreadPool>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

using namespace DrawingContextDetail;

struct DrawingContext::Surface {
    QImage image;                     // the offscreen image of a transparency layer
    std::unique_ptr<QPainter> owned;  // its painter
    QPainter* painter = nullptr;
    QTransform transform;             // root painter logical -> this surface's logical
    QPoint origin;                    // device pixel of the image's top-left corner
    bool discard = false;             // the group covers nothing that can be seen
};

namespace {

constexpr QPainter::RenderHints kHints =
    QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing;

// Device coordinates beyond this fall on no image Qt can make (its rows hold
// fewer bytes than 2^31). Geometry is cut to it before it becomes whole
// pixels, so no conversion to int ever overflows, whatever a design holds.
constexpr double kPixelCoordinateLimit = double(1 << 28);

// A shadow blurred wider than this has no visible alpha left over any shape
// a surface can hold; wider blurs are drawn at this width.
constexpr double kMaximumShadowSigma = 4096;

bool isPixelCoordinate(double value)
{
    return std::abs(value) < kPixelCoordinateLimit; // false for NaN too
}

// The whole pixels a device rectangle touches, cut to the coordinate limit;
// empty for a rectangle that is empty or not finite.
QRect alignedPixelRect(const QRectF& rect)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()))
        return {};
    const QRectF limit(-kPixelCoordinateLimit, -kPixelCoordinateLimit, 2 * kPixelCoordinateLimit,
                       2 * kPixelCoordinateLimit);
    const QRectF safe = rect.normalized() & limit;
    if (!(safe.width() > 0 && safe.height() > 0))
        return {};
    return safe.toAlignedRect();
}

QRect deviceBoundsOf(QPaintDevice* device)
{
    if (!device)
        return {};
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->rect();
    const double ratio = device->devicePixelRatioF();
    return QRect(0, 0, int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)));
}

// Scale factor of a transform's linear part (geometric mean of its axes).
double linearScale(const QTransform& t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

QPointF mapVector(const QTransform& t, double dx, double dy)
{
    return QPointF(dx * t.m11() + dy * t.m21(), dx * t.m12() + dy * t.m22());
}

// Widths of three box blurs whose succession approximates a Gaussian of the
// given sigma (the usual construction: boxes of two neighbouring odd widths
// whose variances add up to sigma squared).
// Sigma is kept within kMaximumShadowSigma, so every width fits an int.
std::array<int, 3> boxRadiiForGaussian(double sigma)
{
    constexpr int n = 3;
    sigma = std::clamp(std::isfinite(sigma) ? sigma : 0.0, 0.0, kMaximumShadowSigma);
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

uint8_t boxAverage(uint32_t sum, uint32_t reciprocal)
{
    return uint8_t(std::min<uint32_t>(255, (sum * reciprocal + (1u << 15)) >> 16));
}

// 16.16 fixed-point reciprocal of a box's width.
uint32_t boxReciprocal(int radius)
{
    return (1u << 16) / uint32_t(2 * radius + 1) + 1;
}

// One box blur pass along a row; samples beyond the ends count as zero.
void boxBlurRow(const uint8_t* in, uint8_t* out, int length, int radius)
{
    const uint32_t reciprocal = boxReciprocal(radius);
    uint32_t sum = 0;
    for (int i = 0; i < std::min(radius, length); ++i)
        sum += in[i];
    for (int i = 0; i < length; ++i) {
        if (i + radius < length)
            sum += in[i + radius];
        if (i - radius - 1 >= 0)
            sum -= in[i - radius - 1];
        out[i] = boxAverage(sum, reciprocal);
    }
}

// One box blur pass down the columns [x0, x1), walking row by row so memory is
// read in order.
void boxBlurColumns(const uint8_t* in, uint8_t* out, int width, int height, int x0, int x1, int radius)
{
    const uint32_t reciprocal = boxReciprocal(radius);
    std::vector<uint32_t> sums(size_t(x1 - x0), 0);
    for (int y = 0; y < std::min(radius, height); ++y)
        for (int x = x0; x < x1; ++x)
            sums[x - x0] += in[size_t(y) * width + x];
    for (int y = 0; y < height; ++y) {
        const uint8_t* enter = y + radius < height ? in + size_t(y + radius) * width : nullptr;
        const uint8_t* leave = y - radius - 1 >= 0 ? in + size_t(y - radius - 1) * width : nullptr;
        uint8_t* row = out + size_t(y) * width;
        for (int x = x0; x < x1; ++x) {
            uint32_t& sum = sums[x - x0];
            if (enter)
                sum += enter[x];
            if (leave)
                sum -= leave[x];
            row[x] = boxAverage(sum, reciprocal);
        }
    }
}

// Runs work(first, last) over [0, count) in chunks, in parallel where threads are free.
void inParallel(int count, int chunk, const std::function<void(int, int)>& work)
{
    RunInParallel(count, chunk, work);
}

// Each channel of a premultiplied pixel times a / 255, as the painter's
// source-over blend works it out.
inline QRgb byteMultiply(QRgb x, uint a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffull) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
    t &= 0x00ff00ff00ff00ffull;
    return QRgb(uint(t) | uint(t >> 24));
}

// Premultiplied shadow pixel for every blurred alpha value.
std::array<QRgb, 256> tintTable(const QColor& color)
{
    std::array<QRgb, 256> tint{};
    const double ca = color.alphaF();
    for (int i = 0; i < 256; ++i) {
        const double alpha = ca * i / 255.0;
        tint[i] = qRgba(int(std::lround(color.redF() * alpha * 255)), int(std::lround(color.greenF() * alpha * 255)),
                        int(std::lround(color.blueF() * alpha * 255)), int(std::lround(alpha * 255)));
    }
    return tint;
}

// How much the blur may shrink the alpha first: a Gaussian this wide has no
// detail a smaller grid (sampled back bilinearly) would lose.
int reductionForSigma(double sigma)
{
    if (sigma >= 16)
        return 4;
    if (sigma >= 6)
        return 2;
    return 1;
}

// The same for a shadow worked out on a grid of its own: wider blurs shrink
// further, to cells about a quarter of sigma, where the blur is a few cells
// wide whatever the picture's size.
int gridReductionForSigma(double sigma)
{
    return std::max(reductionForSigma(sigma), int(std::min(sigma, kMaximumShadowSigma) / 4));
}

// How a shadow of the given sigma (device pixels) is blurred: on a grid
// reduced by `factor`, with three boxes of `radii` there. `support` is how far
// (device pixels) a pixel of the caster can reach into its shadow.
} // namespace

namespace DrawingContextDetail {

struct ShadowGrid {
    int factor = 1;
    std::array<int, 3> radii{0, 0, 0};
    int support = 0;
};

} // namespace DrawingContextDetail

namespace {

ShadowGrid shadowGridForSigma(double sigma)
{
    ShadowGrid grid;
    sigma = std::clamp(std::isfinite(sigma) ? sigma : 0.0, 0.0, kMaximumShadowSigma);
    grid.factor = gridReductionForSigma(sigma);
    const int f = grid.factor;
    // The box average and the bilinear read-back blur a little themselves.
    const double extra = f > 1 ? (f * f - 1) / 12.0 + f * f / 6.0 : 0.0;
    const double lowSigma = std::sqrt(std::max(0.0, sigma * sigma - extra)) / f;
    if (lowSigma > 0.25)
        grid.radii = boxRadiiForGaussian(lowSigma);
    grid.support = (grid.radii[0] + grid.radii[1] + grid.radii[2] + 2) * f + 2;
    return grid;
}

// The blurred alpha of a group: the group's alpha padded by `pad` on every
// side, reduced by `factor` (box average), blurred, and read back at full
// resolution by bilinear sampling.
class BlurredAlpha {
public:
    BlurredAlpha(const QImage& group, int pad, int factor, double sigma)
        : m_factor(factor)
        , m_width(group.width() + 2 * pad)
        , m_height(group.height() + 2 * pad)
    {
        m_lowWidth = (m_width + factor - 1) / factor;
        m_lowHeight = (m_height + factor - 1) / factor;
        reduce(group, pad);
        // The box average and the bilinear read-back blur a little themselves.
        const double extra = factor > 1 ? (factor * factor - 1) / 12.0 + factor * factor / 6.0 : 0.0;
        const double lowSigma = std::sqrt(std::max(0.0, sigma * sigma - extra)) / factor;
        if (lowSigma > 0.25)
            blur(boxRadiiForGaussian(lowSigma));
        axis(m_width, m_lowWidth, m_xIndex, m_xWeight);
        axis(m_height, m_lowHeight, m_yIndex, m_yWeight);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The largest blurred value anywhere in [x0, x1) x [y0, y1).
    uint8_t maximum(int x0, int y0, int x1, int y1) const
    {
        const int i0 = m_xIndex[x0], i1 = std::min(m_lowWidth - 1, m_xIndex[x1 - 1] + 1);
        const int j0 = m_yIndex[y0], j1 = std::min(m_lowHeight - 1, m_yIndex[y1 - 1] + 1);
        uint8_t most = 0;
        for (int j = j0; j <= j1; ++j) {
            const uint8_t* row = m_low.data() + size_t(j) * m_lowWidth;
            most = std::max(most, *std::max_element(row + i0, row + i1 + 1));
        }
        return most;
    }

    // One row of [x0, x1) at y, tinted.
    void tintRow(int y, int x0, int x1, const std::array<QRgb, 256>& tint, QRgb* out) const
    {
        if (m_factor == 1) {
            const uint8_t* row = m_low.data() + size_t(y) * m_lowWidth;
            for (int x = x0; x < x1; ++x)
                *out++ = tint[row[x]];
            return;
        }
        const int j = m_yIndex[y];
        const uint32_t wy = m_yWeight[y];
        const uint8_t* top = m_low.data() + size_t(j) * m_lowWidth;
        const uint8_t* bottom = m_low.data() + size_t(std::min(j + 1, m_lowHeight - 1)) * m_lowWidth;
        for (int x = x0; x < x1; ++x) {
            const int i = m_xIndex[x];
            const int i1 = std::min(i + 1, m_lowWidth - 1);
            const uint32_t wx = m_xWeight[x];
            const uint32_t upper = top[i] * (256 - wx) + top[i1] * wx;
            const uint32_t lower = bottom[i] * (256 - wx) + bottom[i1] * wx;
            *out++ = tint[(upper * (256 - wy) + lower * wy + (1u << 15)) >> 16];
        }
    }

private:
    void reduce(const QImage& group, int pad)
    {
        m_low.assign(size_t(m_lowWidth) * m_lowHeight, 0);
        const int f = m_factor;
        const uint32_t area = uint32_t(f * f);
        const int width = group.width();
        inParallel(m_lowHeight, 16, [&](int first, int last) {
            std::vector<uint32_t> sums(static_cast<size_t>(m_lowWidth));
            for (int j = first; j < last; ++j) {
                const int y0 = std::max(0, j * f - pad), y1 = std::min(group.height(), j * f + f - pad);
                if (y0 >= y1)
                    continue;
                std::fill(sums.begin(), sums.end(), 0u);
                for (int y = y0; y < y1; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(group.constScanLine(y));
                    // Group pixel x lies in reduced cell (x + pad) / f.
                    int cell = pad / f;
                    for (int x = 0, run = f - pad % f; x < width; x += run, run = f, ++cell) {
                        const int end = std::min(width, x + run);
                        uint32_t sum = 0;
                        for (int k = x; k < end; ++k)
                            sum += qAlpha(line[k]);
                        sums[size_t(cell)] += sum;
                    }
                }
                uint8_t* row = m_low.data() + size_t(j) * m_lowWidth;
                for (int i = 0; i < m_lowWidth; ++i)
                    row[i] = uint8_t((sums[size_t(i)] + area / 2) / area);
            }
        });
    }

    void blur(const std::array<int, 3>& radii)
    {
        const int w = m_lowWidth, h = m_lowHeight;
        std::vector<uint8_t> scratch(m_low.size(), 0);
        for (int radius : radii) {
            if (radius == 0)
                continue;
            inParallel(h, 32, [&](int first, int last) {
                for (int y = first; y < last; ++y)
                    boxBlurRow(m_low.data() + size_t(y) * w, scratch.data() + size_t(y) * w, w, radius);
            });
            inParallel(w, 256,
                       [&](int first, int last) { boxBlurColumns(scratch.data(), m_low.data(), w, h, first, last, radius); });
        }
    }

    // For each full-resolution pixel, the reduced pixel at or before its
    // centre and the weight (0..256) of the next one.
    void axis(int length, int lowLength, std::vector<int>& index, std::vector<uint16_t>& weight) const
    {
        index.resize(size_t(length));
        weight.resize(size_t(length));
        for (int x = 0; x < length; ++x) {
            const double u = (x + 0.5) / m_factor - 0.5;
            const int i = int(std::floor(u));
            if (i < 0) {
                index[size_t(x)] = 0;
                weight[size_t(x)] = 0;
            } else {
                index[size_t(x)] = std::min(i, lowLength - 1);
                weight[size_t(x)] = uint16_t(std::lround((u - i) * 256));
            }
        }
    }

    int m_factor;
    int m_width, m_height;
    int m_lowWidth = 0, m_lowHeight = 0;
    std::vector<uint8_t> m_low;
    std::vector<int> m_xIndex, m_yIndex;
    std::vector<uint16_t> m_xWeight, m_yWeight;
};

// Whether every pixel of the group in the rectangle is opaque (the rectangle
// must lie inside the group).
bool opaqueOver(const QImage& group, const QRect& r)
{
    if (!group.rect().contains(r))
        return false;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(group.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// Draws the shadow of a premultiplied group image whose top-left corner lands
// at `groupOrigin` (device pixels), moved by `offset`. On an image surface the
// shadow goes in tiles, leaving out those where it is fully transparent and,
// when `hiddenUnderGroup`, those the opaque group will cover anyway.
void drawShadow(QPainter& painter, const QImage& group, QPoint groupOrigin, QPointF offset, double sigma,
                const QColor& color, bool hiddenUnderGroup)
{
    sigma = std::min(sigma, kMaximumShadowSigma);
    // Blurred this wide, even a fully opaque group leaves nothing that shows:
    // the Gaussian's peak is at most the group's area over 2 pi sigma squared.
    const double peak = double(group.width()) * group.height() / (2 * M_PI * sigma * sigma);
    if (sigma > 0.25 && peak * color.alphaF() * 255 < 0.25)
        return;
    const std::array<int, 3> radii = sigma > 0.25 ? boxRadiiForGaussian(sigma) : std::array<int, 3>{0, 0, 0};
    const int pad = radii[0] + radii[1] + radii[2];
    const BlurredAlpha alpha(group, pad, reductionForSigma(sigma), sigma);
    const QPointF position = QPointF(groupOrigin) + offset - QPointF(pad, pad);
    // A shadow moved that far lands on no surface.
    if (!isPixelCoordinate(position.x()) || !isPixelCoordinate(position.y()))
        return;
    const std::array<QRgb, 256> tint = tintTable(color);

    const bool tiled = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster
                       && painter.deviceTransform().type() <= QTransform::TxTranslate;
    const int tile = tiled ? 64 : std::max(alpha.width(), alpha.height());
    // Shadow pixel -> group pixel, as the painter rounds the position.
    const QPoint shift(int(std::floor(position.x() + painter.deviceTransform().dx() + 0.5))
                           - int(std::floor(painter.deviceTransform().dx() + 0.5)) - groupOrigin.x(),
                       int(std::floor(position.y() + painter.deviceTransform().dy() + 0.5))
                           - int(std::floor(painter.deviceTransform().dy() + 0.5)) - groupOrigin.y());
    std::vector<QRect> tiles;
    for (int y = 0; y < alpha.height(); y += tile)
        for (int x = 0; x < alpha.width(); x += tile)
            tiles.emplace_back(x, y, std::min(tile, alpha.width() - x), std::min(tile, alpha.height() - y));
    std::vector<char> shows(tiles.size(), 0);
    inParallel(int(tiles.size()), 16, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const QRect& r = tiles[size_t(k)];
            shows[size_t(k)] = tint[alpha.maximum(r.left(), r.top(), r.right() + 1, r.bottom() + 1)] != 0
                               && !(tiled && hiddenUnderGroup
                                    && opaqueOver(group, r.translated(shift).adjusted(-1, -1, 1, 1)));
        }
    });
    std::vector<QRect> visible;
    for (size_t k = 0; k < tiles.size(); ++k)
        if (shows[k])
            visible.push_back(tiles[k]);
    std::vector<QImage> images(visible.size());
    inParallel(int(visible.size()), 4, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const QRect& r = visible[size_t(k)];
            QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                continue;
            for (int y = 0; y < r.height(); ++y)
                alpha.tintRow(r.top() + y, r.left(), r.right() + 1, tint, reinterpret_cast<QRgb*>(image.scanLine(y)));
            images[size_t(k)] = std::move(image);
        }
    });
    for (size_t k = 0; k < visible.size(); ++k)
        if (!images[k].isNull())
            painter.drawImage(position + QPointF(visible[k].topLeft()), images[k]);
}

// Clears a (large, freshly allocated) image to transparent, spreading the
// first touch of its memory over the thread pool.
void clearInParallel(QImage& image)
{
    if (image.sizeInBytes() < (qsizetype(1) << 20)) {
        image.fill(Qt::transparent);
        return;
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    inParallel(image.height(), 64, [&](int first, int last) {
        std::memset(bits + first * stride, 0, size_t(stride * (last - first)));
    });
}

} // namespace

namespace DrawingContextDetail {

// The blurred alpha of one draw rendered straight onto a reduced grid whose
// cells are aligned to the whole picture (cell i covers device pixels
// [i * factor, (i + 1) * factor) of the whole picture), so every band of a
// picture samples the same values.
class ReducedShadow {
public:
    ReducedShadow(std::vector<uint8_t> alpha, int width, int height, QPoint cellOrigin, const ShadowGrid& grid)
        : m_coverage(alpha), m_alpha(std::move(alpha)), m_width(width), m_height(height), m_cellOrigin(cellOrigin)
        , m_factor(grid.factor)
    {
        // Only the columns that hold something, and as far around them as
        // the blur reaches, are blurred (a mat's sides leave the middle empty).
        const int reach = grid.radii[0] + grid.radii[1] + grid.radii[2] + 2;
        std::vector<char> used(size_t(m_width), 0);
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* row = m_alpha.data() + size_t(y) * m_width;
            for (int x = 0; x < m_width; ++x)
                used[size_t(x)] |= row[x] != 0;
        }
        std::vector<std::pair<int, int>> spans;
        for (int x = 0; x < m_width; ++x) {
            if (!used[size_t(x)])
                continue;
            const int first = std::max(0, x - reach);
            while (x < m_width && used[size_t(x)])
                ++x;
            const int last = std::min(m_width, x + reach);
            if (!spans.empty() && first <= spans.back().second)
                spans.back().second = last;
            else
                spans.emplace_back(first, last);
        }
        std::vector<uint8_t> scratch(m_alpha.size(), 0);
        for (int radius : grid.radii) {
            if (radius == 0)
                continue;
            for (const auto& [first, last] : spans) {
                for (int y = 0; y < m_height; ++y)
                    boxBlurRow(m_alpha.data() + size_t(y) * m_width + first,
                               scratch.data() + size_t(y) * m_width + first, last - first, radius);
                boxBlurColumns(scratch.data(), m_alpha.data(), m_width, m_height, first, last, radius);
            }
        }
    }

    // The blurred value at a continuous position of the whole picture, as
    // index and weight (0..256) along one axis.
    void axis(double global, int origin, int length, int& index, uint32_t& weight) const
    {
        const double u = (global + 0.5) / m_factor - 0.5 - origin;
        const double i = std::floor(u);
        weight = uint32_t((u - i) * 256 + 0.5);
        index = i < -1 ? -2 : (i >= length ? length : int(i));
    }

    uint8_t at(int i, int j) const
    {
        if (i < 0 || j < 0 || i >= m_width || j >= m_height)
            return 0;
        return m_alpha[size_t(j) * m_width + i];
    }

    // The blurred values of the whole-picture pixels of row gy, for the
    // columns (non-decreasing) and weights columnsFor gives, into out;
    // answers whether any is not zero. The same values as tintRow.
    bool alphaRow(int width, int gy, QPointF d, const std::vector<int>& columns, const std::vector<uint32_t>& weights,
                  std::vector<uint32_t>& mixed, uint8_t* out) const
    {
        int j;
        uint32_t wy;
        axis(gy - d.y(), m_cellOrigin.y(), m_height, j, wy);
        if (wy == 256) { ++j; wy = 0; }
        const uint8_t* top = j >= 0 && j < m_height ? m_alpha.data() + size_t(j) * m_width : nullptr;
        const uint8_t* bottom = j + 1 >= 0 && j + 1 < m_height ? m_alpha.data() + size_t(j + 1) * m_width : nullptr;
        if (!top && !bottom) {
            std::memset(out, 0, size_t(width));
            return false;
        }
        // The two grid rows mixed once for the cells the columns use.
        const int first = columns.front(), last = columns.back() + 1;
        mixed.assign(size_t(last - first + 2), 0);
        for (int i = std::max(first, 0); i <= std::min(last, m_width - 1); ++i)
            mixed[size_t(i - first)] = (top ? top[i] : 0u) * (256 - wy) + (bottom ? bottom[i] : 0u) * wy;
        uint32_t any = 0;
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(columns[size_t(x)] - first);
            const uint32_t wx = weights[size_t(x)];
            const uint32_t v = (mixed[k] * (256 - wx) + mixed[k + 1] * wx + (1u << 15)) >> 16;
            out[x] = uint8_t(v);
            any |= v;
        }
        return any != 0;
    }

    // Tints the whole-picture pixels [gx0, gx0 + width) of row gy into out;
    // answers whether any is not transparent.
    // The cells and weights of the columns [gx0, gx0 + width), once per tile.
    void columnsFor(int gx0, int width, QPointF d, std::vector<int>& columns, std::vector<uint32_t>& weights) const
    {
        columns.resize(size_t(width));
        weights.resize(size_t(width));
        for (int x = 0; x < width; ++x) {
            int i;
            uint32_t w;
            axis(gx0 + x - d.x(), m_cellOrigin.x(), m_width, i, w);
            if (w == 256) { ++i; w = 0; }
            columns[size_t(x)] = i;
            weights[size_t(x)] = w;
        }
    }

    bool tintRow(int width, int gy, QPointF d, const std::array<QRgb, 256>& tint, QRgb* out,
                 const std::vector<int>& columns, const std::vector<uint32_t>& weights) const
    {
        int j;
        uint32_t wy;
        axis(gy - d.y(), m_cellOrigin.y(), m_height, j, wy);
        if (wy == 256) { ++j; wy = 0; }
        bool any = false;
        for (int x = 0; x < width; ++x) {
            const int i = columns[size_t(x)];
            const uint32_t wx = weights[size_t(x)];
            const uint32_t upper = at(i, j) * (256 - wx) + at(i + 1, j) * wx;
            const uint32_t lower = at(i, j + 1) * (256 - wx) + at(i + 1, j + 1) * wx;
            const QRgb value = tint[(upper * (256 - wy) + lower * wy + (1u << 15)) >> 16];
            out[x] = value;
            any = any || value != 0;
        }
        return any;
    }

    // The cells a rectangle of whole-picture pixels samples (shadow moved by d), one more around.
    QRect cellsFor(const QRect& pixels, QPointF d) const
    {
        const int i0 = int(std::floor((pixels.left() - d.x()) / m_factor)) - m_cellOrigin.x() - 1;
        const int j0 = int(std::floor((pixels.top() - d.y()) / m_factor)) - m_cellOrigin.y() - 1;
        const int i1 = int(std::floor((pixels.right() + 1 - d.x()) / m_factor)) - m_cellOrigin.x() + 1;
        const int j1 = int(std::floor((pixels.bottom() + 1 - d.y()) / m_factor)) - m_cellOrigin.y() + 1;
        return QRect(QPoint(i0, j0), QPoint(i1, j1));
    }

    // Whether the blurred shadow is zero over every cell of the rectangle.
    bool clearOver(const QRect& cells) const
    {
        const QRect r = cells & QRect(0, 0, m_width, m_height);
        for (int j = r.top(); j <= r.bottom(); ++j) {
            const uint8_t* row = m_alpha.data() + size_t(j) * m_width;
            if (std::any_of(row + r.left(), row + r.right() + 1, [](uint8_t v) { return v != 0; }))
                return false;
        }
        return true;
    }

    // Whether the draw itself fully covers the whole-picture pixels (the cells
    // over them and one more around all fully covered).
    bool coveredOver(const QRect& pixels) const
    {
        const QRect cells = cellsFor(pixels, QPointF(0, 0));
        if (!QRect(0, 0, m_width, m_height).contains(cells))
            return false;
        for (int j = cells.top(); j <= cells.bottom(); ++j) {
            const uint8_t* row = m_coverage.data() + size_t(j) * m_width;
            if (std::any_of(row + cells.left(), row + cells.right() + 1, [](uint8_t v) { return v != 255; }))
                return false;
        }
        return true;
    }

    // The whole-picture pixels the shadow (moved by d) can be non-zero in.
    QRect reach(QPointF d) const
    {
        const int x0 = int(std::floor((m_cellOrigin.x() - 1) * m_factor + d.x()));
        const int y0 = int(std::floor((m_cellOrigin.y() - 1) * m_factor + d.y()));
        return QRect(x0, y0, (m_width + 2) * m_factor + 2, (m_height + 2) * m_factor + 2);
    }

private:
    std::vector<uint8_t> m_coverage; // the draw's own alpha on the grid, before the blur
    std::vector<uint8_t> m_alpha;
    int m_width, m_height;
    QPoint m_cellOrigin;
    int m_factor;
};

} // namespace DrawingContextDetail

DrawingContext::DrawingContext(QImage& image)
{
    m_ownedPainter = std::make_unique<QPainter>();
    if (!image.isNull())
        m_ownedPainter->begin(&image);
    start(m_ownedPainter.get(), image.height() / image.devicePixelRatio(), image.rect());
}

DrawingContext::DrawingContext(QPaintDevice* device, double height)
{
    m_ownedPainter = std::make_unique<QPainter>();
    if (device)
        m_ownedPainter->begin(device);
    start(m_ownedPainter.get(), height, deviceBoundsOf(device));
}

DrawingContext::DrawingContext(QPainter& painter, double height)
{
    painter.save();
    start(&painter, height, deviceBoundsOf(painter.device()));
}

DrawingContext::DrawingContext(QImage& band, const QPoint& origin, double fullHeight)
{
    m_ownedPainter = std::make_unique<QPainter>();
    if (!band.isNull())
        m_ownedPainter->begin(&band);
    start(m_ownedPainter.get(), fullHeight, band.rect(), origin);
}

void DrawingContext::start(QPainter* painter, double height, QRect deviceBounds, QPoint origin)
{
    m_shadowStore = newShadowStore();
    m_height = height;
    m_origin = origin;
    auto root = std::make_unique<Surface>();
    if (!painter->isActive()) {
        // Nothing to draw on: draw into a scratch pixel so every call stays harmless.
        root->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        root->owned = std::make_unique<QPainter>(&root->image);
        root->discard = true;
        painter = root->owned.get();
        deviceBounds = QRect(0, 0, 1, 1);
    }
    m_rootPainter = painter;
    root->painter = painter;
    m_surfaces.push_back(std::move(root));
    m_deviceBounds = deviceBounds;

    const QTransform world = painter->worldTransform();
    m_baseDevice = world.inverted() * painter->deviceTransform();
    m_baseTransform = QTransform(1, 0, 0, -1, -origin.x(), height - origin.y()) * world;
    painter->setRenderHints(kHints);
    GState initial;
    initial.ctm = m_baseTransform;
    initial.wholeCtm = QTransform(1, 0, 0, -1, 0, height) * world;
    m_states.push_back(initial);
    applyTransform();
}

DrawingContext::~DrawingContext()
{
    while (m_surfaces.size() > 1) {
        qWarning("DrawingContext: transparency layer left open; ending it");
        endTransparencyLayer();
    }
    if (m_ownedPainter) {
        if (m_ownedPainter->isActive())
            m_ownedPainter->end();
        return;
    }
    if (m_surfaces.front()->discard)
        return;
    for (size_t i = 1; i < m_states.size(); ++i)
        m_rootPainter->restore();
    m_rootPainter->restore(); // the save made when the context took the painter
}

bool DrawingContext::isValid() const
{
    return !m_surfaces.front()->discard;
}

void DrawingContext::save()
{
    surface().painter->save();
    GState copy = state();
    copy.layerStart = false;
    copy.recordingStart = false;
    m_states.push_back(std::move(copy));
}

void DrawingContext::restore()
{
    if (m_states.size() <= 1 || state().layerStart) {
        qWarning("DrawingContext: restore without a matching save ignored");
        return;
    }
    m_states.pop_back();
    surface().painter->restore();
}

void DrawingContext::applyTransform()
{
    surface().painter->setWorldTransform(state().ctm * surface().transform);
}

void DrawingContext::translate(double dx, double dy)
{
    concat(QTransform::fromTranslate(dx, dy));
}

void DrawingContext::scale(double sx, double sy)
{
    concat(QTransform::fromScale(sx, sy));
}

void DrawingContext::rotate(double degrees)
{
    concat(QTransform().rotate(degrees));
}

void DrawingContext::concat(const QTransform& transform)
{
    state().ctm = transform * state().ctm;
    state().wholeCtm = transform * state().wholeCtm;
    applyTransform();
}

QTransform DrawingContext::transform() const
{
    return state().ctm * m_baseTransform.inverted();
}

QTransform DrawingContext::deviceTransform() const
{
    return state().ctm * m_baseDevice;
}

QSizeF DrawingContext::scaleSize(const QSizeF& size) const
{
    const QPointF v = mapVector(deviceTransform(), size.width(), size.height());
    return QSizeF(std::abs(v.x()), std::abs(v.y()));
}

QRectF DrawingContext::convertRectToDevice(const QRectF& rect) const
{
    return deviceTransform().mapRect(rect);
}

QRect DrawingContext::deviceBounds() const
{
    return m_deviceBounds;
}

QRect DrawingContext::surfaceDeviceRect() const
{
    if (m_surfaces.size() <= 1)
        return m_deviceBounds;
    return QRect(surface().origin, surface().image.size());
}

bool DrawingContext::mayTouch(const QRectF& rect) const
{
    if (surface().discard)
        return false;
    QRectF device = deviceTransform().mapRect(rect.normalized()).adjusted(-2, -2, 2, 2);
    // Inside a recorded layer, the shadow is the layer's.
    size_t level = m_states.size() - 1;
    if (m_recording)
        while (level > 0 && !m_states[level].recordingStart)
            --level;
    const Shadow& shadow = m_recording && level > 0 ? m_states[level - 1].shadow : state().shadow;
    if (m_recording && level > 0) {
        // Clips set inside the layer cut what it draws, not its shadow.
        const std::vector<ClipEntry>& clips = state().clips;
        for (size_t i = m_states[level - 1].clips.size(); i < clips.size(); ++i) {
            const ClipEntry& clip = clips[i];
            const QRectF shape = clip.isRect ? clip.rect.normalized() : clip.path.controlPointRect();
            device &= (clip.ctm * m_baseDevice).mapRect(shape);
        }
    }
    if (shadow.isSet()) {
        // What lies outside can still cast its shadow inside.
        const QTransform baseToDevice = m_baseTransform * m_baseDevice;
        const QPointF d = mapVector(baseToDevice, shadow.offset.width(), shadow.offset.height());
        const double sigma = shadow.blur * linearScale(baseToDevice) / 2.0;
        const double spread = std::max(1.5 * shadow.blur * linearScale(baseToDevice) + 2,
                                       double(shadowGridForSigma(sigma).support));
        device.adjust(-std::abs(d.x()) - spread, -std::abs(d.y()) - spread, std::abs(d.x()) + spread,
                      std::abs(d.y()) + spread);
    }
    if (m_recording && level > 0) {
        for (const ClipEntry& clip : m_states[level - 1].clips) {
            const QRectF shape = clip.isRect ? clip.rect.normalized() : clip.path.controlPointRect();
            device &= (clip.ctm * m_baseDevice).mapRect(shape);
        }
        return device.intersects(QRectF(surfaceDeviceRect()));
    }
    return clipDeviceBounds(device).intersects(QRectF(surfaceDeviceRect()));
}

void DrawingContext::setTargetColorSpace(const QColorSpace& space)
{
    m_targetSpace = space;
    const QColorSpace sRGB(QColorSpace::SRgb);
    m_fromSRGB = space.isValid() && space != sRGB ? sRGB.transformationToColorSpace(space) : QColorTransform();
}

QColor DrawingContext::convertedColor(const QColor& color) const
{
    if (m_fromSRGB.isIdentity() || !color.isValid())
        return color;
    return m_fromSRGB.map(color.toRgb());
}

QImage DrawingContext::convertedImage(const QImage& image) const
{
    if (!m_targetSpace.isValid() || !image.colorSpace().isValid() || image.colorSpace() == m_targetSpace)
        return image;
    QImage converted = image.convertedToColorSpace(m_targetSpace);
    return converted.isNull() ? image : converted;
}

void DrawingContext::noteFailedAllocation(qint64 bytes)
{
    m_failedAllocation = std::max(m_failedAllocation, std::max<qint64>(bytes, 1));
}

void DrawingContext::noteFailure(const QString& reason)
{
    if (m_failureReason.isEmpty())
        m_failureReason = reason.isEmpty() ? QStringLiteral("?") : reason;
}

namespace {

QBrush convertedBrush(const DrawingContext& context, const QBrush& brush)
{
    if (brush.style() != Qt::SolidPattern)
        return brush;
    QBrush converted = brush;
    converted.setColor(context.convertedColor(brush.color()));
    return converted;
}

} // namespace

void DrawingContext::clipToRect(const QRectF& rect)
{
    QPainter* p = surface().painter;
    // A borrowed painter may come with a clip of its own; keep it.
    p->setClipRect(rect, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    state().clips.push_back(ClipEntry{state().ctm, {}, rect, true});
}

void DrawingContext::clipToPath(const QPainterPath& path)
{
    QPainter* p = surface().painter;
    p->setClipPath(path, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    state().clips.push_back(ClipEntry{state().ctm, path, {}, false});
}

QRectF DrawingContext::clipDeviceBounds(QRectF bounds) const
{
    for (const ClipEntry& clip : state().clips) {
        const QRectF shape = clip.isRect ? clip.rect.normalized() : clip.path.controlPointRect();
        bounds &= (clip.ctm * m_baseDevice).mapRect(shape);
    }
    return bounds;
}

void DrawingContext::setAlpha(double alpha)
{
    state().alpha = std::clamp(alpha, 0.0, 1.0);
    surface().painter->setOpacity(state().alpha);
}

double DrawingContext::alpha() const
{
    return state().alpha;
}

void DrawingContext::setBlendMode(BlendMode mode)
{
    state().blend = mode;
    surface().painter->setCompositionMode(mode == BlendMode::DestinationOut ? QPainter::CompositionMode_DestinationOut
                                                                           : QPainter::CompositionMode_SourceOver);
}

DrawingContext::BlendMode DrawingContext::blendMode() const
{
    return state().blend;
}

void DrawingContext::setShadow(const QSizeF& offset, double blurRadius, const QColor& color)
{
    // A shadow whose place or blur is not a number casts nothing.
    if (!std::isfinite(offset.width()) || !std::isfinite(offset.height()) || !std::isfinite(blurRadius)) {
        clearShadow();
        return;
    }
    state().shadow = Shadow{offset, std::max(0.0, blurRadius), color};
}

void DrawingContext::clearShadow()
{
    state().shadow = Shadow{};
}

QColor DrawingContext::defaultShadowColor()
{
    return QColor::fromRgbF(0, 0, 0, 1.0f / 3.0f);
}

// A transparency layer that casts a shadow keeps its draws rather than an
// offscreen image of itself: at its end they are drawn once onto the shadow's
// reduced grid (aligned to the whole picture, so bands agree) for the shadow,
// and then straight onto the surface (one group of plain draws composited at
// full opacity is the same as its draws one after the other). Only what can
// cast into the surface is drawn. A layer composited with less opacity or
// erasing, or holding erasing draws, is drawn into an image of the surface's
// size at its end. The draws inside must own what they draw (the context's
// own draws do); a shadow set inside such a layer is not cast, and drawing
// through painter() inside it bypasses the layer.
void DrawingContext::beginTransparencyLayer()
{
    if (state().shadow.isSet() && !m_recording && !surface().discard) {
        surface().painter->save();
        GState inner;
        inner.ctm = state().ctm;
        inner.clips = state().clips;
        inner.layerStart = true;
        inner.recordingStart = true;
        m_recording = std::make_unique<Recording>();
        m_recording->deviceLimit = QRectF(-1e9, -1e9, 2e9, 2e9);
        m_states.push_back(std::move(inner));
        return;
    }
    if (m_recording)
        qWarning("DrawingContext: a transparency layer inside a shadowed layer is drawn as part of it");
    beginLayer(nullptr);
}

void DrawingContext::beginTransparencyLayer(const QRectF& bounds)
{
    if (state().shadow.isSet() && !m_recording && !surface().discard) {
        const QRectF limit = deviceTransform().mapRect(bounds).adjusted(-2, -2, 2, 2);
        beginTransparencyLayer();
        m_recording->deviceLimit = limit;
        return;
    }
    if (m_recording) {
        qWarning("DrawingContext: a transparency layer inside a shadowed layer is drawn as part of it");
        save();
        state().layerStart = true;
        return;
    }
    beginLayer(&bounds);
}

void DrawingContext::finishRecording()
{
    std::unique_ptr<Recording> recording = std::move(m_recording);
    while (!state().recordingStart) {
        if (!state().layerStart)
            qWarning("DrawingContext: unbalanced save inside a transparency layer");
        m_states.pop_back();
        surface().painter->restore();
    }
    m_states.pop_back();
    surface().painter->restore();
    applyTransform();
    if (surface().discard || recording->draws.empty())
        return;

    const GState& outer = state();
    const bool plainDraws = std::all_of(recording->draws.begin(), recording->draws.end(),
                                        [](const RecordedDraw& d) { return d.blend == BlendMode::Normal; });
    const bool direct = plainDraws && outer.alpha >= 1.0 && outer.blend == BlendMode::Normal;
    const ClipEntry limit{m_baseDevice.inverted(), {}, recording->deviceLimit, true};
    QRectF source;
    for (const RecordedDraw& d : recording->draws)
        source |= d.deviceBounds;
    source &= recording->deviceLimit;
    auto replay = [&](QPainter& painter, const QTransform& deviceTo, bool intersect) {
        for (const RecordedDraw& d : recording->draws) {
            painter.save();
            std::vector<ClipEntry> clips = d.clips;
            clips.push_back(limit);
            applyClips(painter, clips, deviceTo, intersect);
            painter.setWorldTransform(d.ctm * m_baseDevice * deviceTo);
            painter.setOpacity(painter.opacity() * d.alpha);
            painter.setCompositionMode(d.blend == BlendMode::DestinationOut ? QPainter::CompositionMode_DestinationOut
                                                                             : QPainter::CompositionMode_SourceOver);
            d.draw(painter);
            painter.restore();
        }
    };
    drawReducedShadow([&](QPainter& lp, const QTransform& toLow) { replay(lp, toLow, false); }, source, outer.shadow,
                      direct);
    QPainter* p = surface().painter;
    // Root device pixels -> the surface's own pixels.
    const QTransform deviceToSurface = m_baseDevice.inverted() * surface().transform;
    if (direct) {
        replay(*p, deviceToSurface, p->hasClipping());
        applyTransform();
        return;
    }
    const QRect area = (source & QRectF(surfaceDeviceRect())).toAlignedRect();
    if (area.isEmpty())
        return;
    QImage group(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (group.isNull()) {
        noteFailedAllocation(qint64(area.width()) * area.height() * 4);
        return;
    }
    group.fill(Qt::transparent);
    {
        QPainter gp(&group);
        gp.setRenderHints(kHints);
        replay(gp, QTransform::fromTranslate(-area.left(), -area.top()), false);
    }
    p->save();
    p->setWorldTransform(deviceToSurface);
    p->drawImage(area.topLeft(), group);
    p->restore();
}

void DrawingContext::beginLayer(const QRectF* userBounds)
{
    const GState& outer = state();
    // Content outside the target can still cast its shadow into it.
    QRectF reach = m_deviceBounds;
    ShadowGrid grid;
    int pad = 0;
    if (outer.shadow.isSet()) {
        const QTransform baseToDevice = m_baseTransform * m_baseDevice;
        const QPointF d = mapVector(baseToDevice, outer.shadow.offset.width(), outer.shadow.offset.height());
        const double sigma = std::min(outer.shadow.blur * linearScale(baseToDevice) / 2.0, kMaximumShadowSigma);
        // As far as anything can cast into the target: drawn in bands, every
        // band then sees the same shadow as the whole picture.
        grid = shadowGridForSigma(sigma);
        const std::array<int, 3> radii = sigma > 0.25 ? boxRadiiForGaussian(sigma) : std::array<int, 3>{0, 0, 0};
        pad = radii[0] + radii[1] + radii[2];
        const double spread = std::max(3 * sigma + 2, double(grid.support));
        // The margin stops at the size of the whole picture: content further
        // out would need a shadow longer or wider than the picture to reach
        // in, and an unbounded margin would make the group too large to hold
        // (then not even the group itself could be drawn).
        const double most = std::max({reach.width(), reach.height(), m_height});
        const double mx = std::min(std::abs(d.x()) + spread, most);
        const double my = std::min(std::abs(d.y()) + spread, most);
        if (isPixelCoordinate(mx) && isPixelCoordinate(my))
            reach.adjust(-mx, -my, mx, my);
    }
    QRectF area = clipDeviceBounds(reach);
    if (userBounds)
        area &= deviceTransform().mapRect(*userBounds).adjusted(-2, -2, 2, 2);
    QRect pixels = alignedPixelRect(area);
    if (!pixels.isEmpty() && grid.factor > 1) {
        // The shadow's reduced grid starts on a multiple of its factor in the
        // whole picture, whichever band is drawn.
        const auto behind = [&](int start, int global) {
            const int phase = (start + global - pad) % grid.factor;
            return phase < 0 ? phase + grid.factor : phase;
        };
        pixels.setLeft(pixels.left() - behind(pixels.left(), m_origin.x()));
        pixels.setTop(pixels.top() - behind(pixels.top(), m_origin.y()));
    }

    auto layer = std::make_unique<Surface>();
    layer->discard = pixels.isEmpty();
    layer->origin = layer->discard ? QPoint() : pixels.topLeft();
    layer->image = QImage(layer->discard ? QSize(1, 1) : pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer->image.isNull()) {
        qWarning("DrawingContext: no memory for a transparency layer of %dx%d pixels", pixels.width(), pixels.height());
        noteFailedAllocation(qint64(pixels.width()) * pixels.height() * 4);
        layer->discard = true;
        layer->image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    }
    clearInParallel(layer->image);
    layer->owned = std::make_unique<QPainter>(&layer->image);
    layer->painter = layer->owned.get();
    layer->transform = m_baseDevice * QTransform::fromTranslate(-layer->origin.x(), -layer->origin.y());
    layer->painter->setRenderHints(kHints);
    bool first = true;
    for (const ClipEntry& clip : outer.clips) {
        layer->painter->setWorldTransform(clip.ctm * layer->transform);
        const Qt::ClipOperation op = first ? Qt::ReplaceClip : Qt::IntersectClip;
        if (clip.isRect)
            layer->painter->setClipRect(clip.rect, op);
        else
            layer->painter->setClipPath(clip.path, op);
        first = false;
    }

    GState inner;
    inner.ctm = outer.ctm;
    inner.clips = outer.clips;
    inner.layerStart = true;
    m_states.push_back(std::move(inner));
    m_surfaces.push_back(std::move(layer));
    applyTransform();
}

void DrawingContext::endTransparencyLayer()
{
    if (m_recording) {
        // The innermost layer is the recorded one, or one drawn as part of it.
        size_t i = m_states.size() - 1;
        while (i > 0 && !m_states[i].layerStart)
            --i;
        if (m_states[i].recordingStart) {
            finishRecording();
        } else {
            while (m_states.size() - 1 > i) {
                m_states.pop_back();
                surface().painter->restore();
            }
            m_states.back().layerStart = false;
            restore();
        }
        return;
    }
    if (m_surfaces.size() <= 1) {
        qWarning("DrawingContext: endTransparencyLayer without a layer ignored");
        return;
    }
    while (!state().layerStart) {
        qWarning("DrawingContext: unbalanced save inside a transparency layer");
        m_states.pop_back();
        surface().painter->restore();
    }
    std::unique_ptr<Surface> layer = std::move(m_surfaces.back());
    m_surfaces.pop_back();
    m_states.pop_back();
    layer->painter->end();
    if (!layer->discard && !surface().discard)
        compositeLayer(*layer, state());
}

void DrawingContext::compositeLayer(Surface& layer, const GState& atBegin)
{
    QPainter* p = surface().painter;
    p->save();
    // Device pixels -> the parent surface's logical space.
    p->setWorldTransform(m_baseDevice.inverted() * surface().transform);
    if (atBegin.shadow.isSet()) {
        const QTransform baseToDevice = m_baseTransform * m_baseDevice;
        const QPointF d = mapVector(baseToDevice, atBegin.shadow.offset.width(), atBegin.shadow.offset.height());
        const double sigma = atBegin.shadow.blur * linearScale(baseToDevice) / 2.0;
        const bool hidden = p->opacity() >= 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver;
        try {
            drawShadow(*p, layer.image, layer.origin, d, sigma, atBegin.shadow.color, hidden);
        } catch (const std::bad_alloc&) {
            noteFailedAllocation(layer.image.sizeInBytes());
        }
    }
    p->drawImage(layer.origin, layer.image);
    p->restore();
}

void DrawingContext::drawWithShadow(const QRectF* userBounds, const std::function<void(QPainter&)>& draw)
{
    if (m_recording) {
        if (state().shadow.isSet())
            qWarning("DrawingContext: a shadow set inside a shadowed transparency layer is not cast");
        const QRectF bounds = userBounds ? deviceTransform().mapRect(userBounds->normalized()).adjusted(-2, -2, 2, 2)
                                         : QRectF(m_deviceBounds).adjusted(-1e6, -1e6, 1e6, 1e6);
        m_recording->draws.push_back(
            RecordedDraw{state().ctm, state().clips, state().alpha, state().blend, clipDeviceBounds(bounds), draw});
        return;
    }
    if (!state().shadow.isSet()) {
        draw(*surface().painter);
        return;
    }
    if (userBounds) {
        drawSingleWithShadow(*userBounds, draw);
        return;
    }
    beginLayer(userBounds);
    draw(*surface().painter);
    endTransparencyLayer();
}

// One draw (a fill, a stroke, a picture, a text) casting a shadow needs no
// offscreen copy of itself: its alpha is rendered straight onto the shadow's
// reduced grid, blurred there, composited, and the draw then goes straight
// onto the surface (as one draw composited alone, the result is the same).
// The grid is aligned to the whole picture and takes in everything that can
// cast into the surface, so a band gets exactly the pixels of the whole.
void DrawingContext::drawSingleWithShadow(const QRectF& userBounds, const std::function<void(QPainter&)>& draw)
{
    const QRectF source = clipDeviceBounds(deviceTransform().mapRect(userBounds.normalized()).adjusted(-2, -2, 2, 2));
    QPainter* p = surface().painter;
    const bool hidden = p->opacity() >= 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver;
    drawReducedShadow(
        [&](QPainter& lp, const QTransform& toLow) {
            applyClips(lp, state().clips, toLow, false);
            lp.setWorldTransform(state().ctm * m_baseDevice * toLow);
            draw(lp);
        },
        source, state().shadow, hidden);
    draw(*surface().painter);
}

void DrawingContext::applyClips(QPainter& painter, const std::vector<ClipEntry>& clips, const QTransform& deviceTo,
                                bool intersectFirst) const
{
    bool first = !intersectFirst;
    for (const ClipEntry& clip : clips) {
        painter.setWorldTransform(clip.ctm * m_baseDevice * deviceTo);
        const Qt::ClipOperation op = first ? Qt::ReplaceClip : Qt::IntersectClip;
        if (clip.isRect)
            painter.setClipRect(clip.rect, op);
        else
            painter.setClipPath(clip.path, op);
        first = false;
    }
}

// The reduced grid of a shadow: the cells (aligned to the whole picture,
// cell i covering device pixels [i f, (i + 1) f)) that what lies in `source`
// (device pixels of the whole picture) can cast onto, and the transform from
// the whole picture's device pixels onto the grid. Empty when the source is
// empty or lies beyond any pixel.
struct DrawingContext::ShadowCells {
    QRect cells;
    QTransform toGrid;
};

std::optional<DrawingContext::ShadowCells> DrawingContext::shadowCellsFor(const QRectF& source, int factor,
                                                                          int padCells)
{
    if (!(source.width() > 0 && source.height() > 0) || !isPixelCoordinate(source.left())
        || !isPixelCoordinate(source.top()) || !isPixelCoordinate(source.right()) || !isPixelCoordinate(source.bottom()))
        return std::nullopt;
    const auto down = [factor](double v) { return qint64(std::floor(v / factor)); };
    const qint64 cx0 = down(std::floor(source.left())) - padCells, cy0 = down(std::floor(source.top())) - padCells;
    const qint64 cx1 = down(std::ceil(source.right()) + factor - 1) + padCells;
    const qint64 cy1 = down(std::ceil(source.bottom()) + factor - 1) + padCells;
    if (cx1 - cx0 > (qint64(1) << 28) || cy1 - cy0 > (qint64(1) << 28))
        return std::nullopt;
    ShadowCells made;
    made.cells = QRect(int(cx0), int(cy0), int(cx1 - cx0), int(cy1 - cy0));
    made.toGrid = QTransform::fromScale(1.0 / factor, 1.0 / factor) * QTransform::fromTranslate(-cx0, -cy0);
    return made;
}

void DrawingContext::compositeShadow(const ReducedShadow& blurred, QPointF d, const QColor& color, bool hiddenUnderDraw)
{
    const QRect target = surfaceDeviceRect();
    const QRect area = blurred.reach(d).translated(-m_origin) & target;
    if (area.isEmpty())
        return;
    const std::array<QRgb, 256> tint = tintTable(color);
    // Tiles on a grid of the whole picture, so that every band leaves out
    // the same tiles (where the caster will hide the shadow) as the whole.
    constexpr int kTile = 64;
    const auto gridStart = [](int from, int origin) {
        const int global = from + origin;
        return (global >= 0 ? global / kTile : -((-global + kTile - 1) / kTile)) * kTile - origin;
    };
    std::vector<QRect> tiles, wholeTiles;
    for (int y = gridStart(area.top(), m_origin.y()); y <= area.bottom(); y += kTile)
        for (int x = gridStart(area.left(), m_origin.x()); x <= area.right(); x += kTile) {
            tiles.push_back(QRect(x, y, kTile, kTile) & area);
            wholeTiles.push_back(QRect(x, y, kTile, kTile).translated(m_origin));
        }
    const auto skipped = [&](size_t k) {
        // Whether the caster hides it is asked of the whole tile, the same in every band.
        const QRect global = tiles[k].translated(m_origin);
        return blurred.clearOver(blurred.cellsFor(global, d)) || (hiddenUnderDraw && blurred.coveredOver(wholeTiles[k]));
    };
    QPainter* p = surface().painter;
    // Straight into the pixels of an image surface drawn as it is (the
    // same blend the painter does), else through tile images.
    QImage* image = p->device() && p->device()->devType() == QInternal::Image ? static_cast<QImage*>(p->device()) : nullptr;
    const bool direct = image && image->format() == QImage::Format_ARGB32_Premultiplied && !p->hasClipping()
                        && p->opacity() >= 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver
                        && (m_baseDevice.inverted() * surface().transform).type() == QTransform::TxNone
                        && QRect(QPoint(), image->size()).contains(area);
    if (direct) {
        uchar* const bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        inParallel(int(tiles.size()), 8, [&](int first, int last) {
            std::vector<int> columns;
            std::vector<uint32_t> weights, mixed;
            std::array<uint8_t, kTile> values{};
            for (int k = first; k < last; ++k) {
                if (skipped(size_t(k)))
                    continue;
                const QRect& r = tiles[size_t(k)];
                const QRect global = r.translated(m_origin);
                blurred.columnsFor(global.left(), r.width(), d, columns, weights);
                for (int y = 0; y < r.height(); ++y) {
                    if (!blurred.alphaRow(r.width(), global.top() + y, d, columns, weights, mixed, values.data()))
                        continue;
                    auto* row = reinterpret_cast<QRgb*>(bits + qsizetype(r.top() + y) * stride) + r.left();
                    for (int x = 0; x < r.width(); ++x) {
                        const QRgb shade = tint[values[size_t(x)]];
                        if (shade)
                            row[x] = shade + byteMultiply(row[x], 255 - qAlpha(shade));
                    }
                }
            }
        });
        return;
    }
    std::vector<QImage> images(tiles.size());
    inParallel(int(tiles.size()), 8, [&](int first, int last) {
        std::vector<int> columns;
        std::vector<uint32_t> weights;
        for (int k = first; k < last; ++k) {
            if (skipped(size_t(k)))
                continue;
            const QRect& r = tiles[size_t(k)];
            const QRect global = r.translated(m_origin);
            QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                continue;
            bool any = false;
            blurred.columnsFor(global.left(), r.width(), d, columns, weights);
            for (int y = 0; y < r.height(); ++y)
                any = blurred.tintRow(r.width(), global.top() + y, d, tint, reinterpret_cast<QRgb*>(image.scanLine(y)),
                                      columns, weights)
                      || any;
            if (any)
                images[size_t(k)] = std::move(image);
        }
    });
    p->save();
    p->setWorldTransform(m_baseDevice.inverted() * surface().transform);
    for (size_t k = 0; k < tiles.size(); ++k)
        if (!images[k].isNull())
            p->drawImage(tiles[k].topLeft(), images[k]);
    p->restore();
}

// The blurred alpha on a grid: what renderAlpha draws (through the painter
// and the transform from the whole picture's device pixels onto the grid it
// is given), reduced to the alpha and blurred there. Null when its memory
// cannot be had.
std::shared_ptr<const ReducedShadow> DrawingContext::blurredOnGrid(const ShadowCells& at, const ShadowGrid& grid,
                                                                   const std::function<void(QImage&, const QTransform&)>& renderAlpha)
{
    const int lowWidth = at.cells.width(), lowHeight = at.cells.height();
    try {
        QImage low(lowWidth, lowHeight, QImage::Format_ARGB32_Premultiplied);
        if (low.isNull()) {
            noteFailedAllocation(qint64(lowWidth) * lowHeight * 4);
            return nullptr;
        }
        low.fill(Qt::transparent);
        renderAlpha(low, at.toGrid);
        std::vector<uint8_t> alpha(size_t(lowWidth) * size_t(lowHeight));
        for (int y = 0; y < lowHeight; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(low.constScanLine(y));
            uint8_t* out = alpha.data() + size_t(y) * size_t(lowWidth);
            for (int x = 0; x < lowWidth; ++x)
                out[x] = uint8_t(qAlpha(line[x]));
        }
        low = QImage();
        return std::make_shared<const ReducedShadow>(std::move(alpha), lowWidth, lowHeight, at.cells.topLeft(), grid);
    } catch (const std::bad_alloc&) {
        noteFailedAllocation(qint64(lowWidth) * lowHeight * 4);
        return nullptr;
    }
}

void DrawingContext::drawReducedShadow(const std::function<void(QPainter&, const QTransform&)>& renderAlpha,
                                       QRectF source, const Shadow& shadow, bool hiddenUnderDraw)
{
    const QTransform baseToDevice = m_baseTransform * m_baseDevice;
    const QPointF d = mapVector(baseToDevice, shadow.offset.width(), shadow.offset.height());
    const double sigma = std::min(shadow.blur * linearScale(baseToDevice) / 2.0, kMaximumShadowSigma);
    const ShadowGrid grid = shadowGridForSigma(sigma);
    const QRect target = surfaceDeviceRect();
    if (surface().discard || !isPixelCoordinate(d.x()) || !isPixelCoordinate(d.y()))
        return;
    source &= QRectF(target).translated(-d).adjusted(-grid.support, -grid.support, grid.support, grid.support);
    if (source.isEmpty() || !shadowShows(source, sigma, shadow.color))
        return;
    const int padCells = grid.radii[0] + grid.radii[1] + grid.radii[2] + 1;
    const auto at = shadowCellsFor(source.translated(m_origin), grid.factor, padCells);
    if (!at)
        return;
    // Root device pixels -> cells of the reduced grid.
    const QTransform rootToGrid = QTransform::fromTranslate(m_origin.x(), m_origin.y()) * at->toGrid;
    const auto blurred = blurredOnGrid(*at, grid, [&](QImage& low, const QTransform&) {
        QPainter lp(&low);
        lp.setRenderHints(kHints);
        renderAlpha(lp, rootToGrid);
    });
    if (blurred)
        compositeShadow(*blurred, d, shadow.color, hiddenUnderDraw);
}

bool DrawingContext::shadowShows(const QRectF& source, double sigma, const QColor& color)
{
    // Blurred this wide, even a fully opaque caster leaves nothing that
    // shows: the Gaussian's peak is at most its area over 2 pi sigma squared.
    if (sigma <= 0.25)
        return true;
    const double peak = std::min(1.0, source.width() * source.height() / (2 * M_PI * sigma * sigma));
    return peak * color.alphaF() * 255 >= 0.25;
}

// The shadows a picture casts through drawShadowOf, each worked out once for
// the whole picture, by the first of its bands that needs it.
struct DrawingContext::ShadowStore {
    struct Entry {
        std::vector<double> key;
        bool making = false;
        bool made = false;
        std::shared_ptr<const ReducedShadow> shadow;
    };
    std::mutex mutex;
    std::condition_variable madeOne;
    std::vector<std::shared_ptr<Entry>> entries;
};

std::shared_ptr<DrawingContext::ShadowStore> DrawingContext::newShadowStore()
{
    return std::make_shared<ShadowStore>();
}

void DrawingContext::shareShadows(std::shared_ptr<ShadowStore> store)
{
    if (store)
        m_shadowStore = std::move(store);
}

QRect DrawingContext::wholeDeviceRect() const
{
    const int height = std::max(m_deviceBounds.bottom() + 1 + m_origin.y(),
                                int(std::ceil(std::min(m_height * std::abs(m_baseDevice.m22()), kPixelCoordinateLimit))));
    return QRect(0, 0, m_deviceBounds.right() + 1 + m_origin.x(), height);
}

DrawingContext::DrawingContext(QImage& target, const DrawingContext& like, const QTransform& rootToTarget)
{
    m_ownedPainter = std::make_unique<QPainter>(&target);
    m_height = like.m_height;
    auto root = std::make_unique<Surface>();
    root->painter = m_ownedPainter.get();
    m_rootPainter = root->painter;
    m_surfaces.push_back(std::move(root));
    m_deviceBounds = target.rect();
    // The painter's pixels are the target's: whatever mapped onto the root
    // device of `like` maps on through rootToTarget.
    const QTransform toTarget = like.m_baseDevice * rootToTarget;
    m_baseDevice = QTransform();
    m_baseTransform = like.m_baseTransform * toTarget;
    m_rootPainter->setRenderHints(kHints);
    GState initial;
    initial.ctm = like.state().ctm * toTarget;
    initial.wholeCtm = initial.ctm; // drawn once, in one piece
    for (const ClipEntry& clip : like.state().clips)
        initial.clips.push_back(ClipEntry{clip.ctm * toTarget, clip.path, clip.rect, clip.isRect});
    m_states.push_back(initial);
    applyClips(*m_rootPainter, initial.clips, QTransform(), false);
    applyTransform();
    m_shadowStore = newShadowStore();
}

void DrawingContext::drawShadowOf(const QRectF& bounds, const std::function<void(DrawingContext&)>& caster)
{
    const int sequence = m_shadowsCast++;
    const Shadow shadow = state().shadow;
    if (!shadow.isSet() || surface().discard || m_recording)
        return;
    const QTransform baseToDevice = m_baseTransform * m_baseDevice;
    const QPointF d = mapVector(baseToDevice, shadow.offset.width(), shadow.offset.height());
    const double sigma = std::min(shadow.blur * linearScale(baseToDevice) / 2.0, kMaximumShadowSigma);
    if (!isPixelCoordinate(d.x()) || !isPixelCoordinate(d.y()) || !std::isfinite(sigma))
        return;
    const ShadowGrid grid = shadowGridForSigma(sigma);
    // Whatever can cast into the whole picture, in its device pixels: the
    // same for every band of it.
    const QRect whole = wholeDeviceRect();
    QRectF source = clipDeviceBounds(deviceTransform().mapRect(bounds.normalized()).adjusted(-2, -2, 2, 2)).translated(m_origin);
    source &= QRectF(whole).translated(-d).adjusted(-grid.support, -grid.support, grid.support, grid.support);
    if (source.isEmpty() || !shadowShows(source, sigma, shadow.color))
        return;
    const int padCells = grid.radii[0] + grid.radii[1] + grid.radii[2] + 1;
    const auto at = shadowCellsFor(source, grid.factor, padCells);
    if (!at)
        return;

    const std::vector<double> key{double(sequence), d.x(), d.y(), sigma, double(shadow.color.rgba()), source.left(),
                                  source.top(), source.width(), source.height(), double(whole.width()),
                                  double(whole.height())};
    std::shared_ptr<ShadowStore::Entry> entry;
    ShadowStore& store = *m_shadowStore;
    {
        std::unique_lock<std::mutex> lock(store.mutex);
        for (const auto& e : store.entries)
            if (e->key == key)
                entry = e;
        if (!entry) {
            entry = std::make_shared<ShadowStore::Entry>();
            entry->key = key;
            store.entries.push_back(entry);
        }
        if (entry->making && !entry->made) {
            // Another band works it out. Waiting must not hold a pool thread
            // that the work (its blur runs on the pool) may need.
            QThreadPool* pool = WorkerThreads::currentPool();
            if (pool)
                pool->releaseThread();
            store.madeOne.wait(lock, [&] { return entry->made; });
            lock.unlock();
            if (pool)
                pool->reserveThread();
        } else if (!entry->made) {
            entry->making = true;
            lock.unlock();
            // The caster drawn for the whole picture onto the grid.
            const QTransform rootToGrid = QTransform::fromTranslate(m_origin.x(), m_origin.y()) * at->toGrid;
            auto made = blurredOnGrid(*at, grid, [&](QImage& low, const QTransform&) {
                DrawingContext onGrid(low, *this, rootToGrid);
                caster(onGrid);
            });
            lock.lock();
            entry->shadow = std::move(made);
            entry->made = true;
            store.madeOne.notify_all();
        }
    }
    if (!entry->shadow) {
        noteFailedAllocation(qint64(at->cells.width()) * at->cells.height() * 4);
        return;
    }
    // The caster is drawn over its shadow next; where it is opaque the shadow
    // cannot show, unless the caster is drawn translucent or erasing.
    const QPainter* p = surface().painter;
    const bool hidden = p->opacity() >= 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver;
    compositeShadow(*entry->shadow, d, shadow.color, hidden);
}

void DrawingContext::fillRect(const QRectF& rect, const QBrush& brush)
{
    const QRectF area = rect.normalized();
    if (area.isEmpty())
        return;
    const QBrush converted = convertedBrush(*this, brush);
    drawWithShadow(&area, [area, converted](QPainter& p) { p.fillRect(area, converted); });
}

void DrawingContext::fillPath(const QPainterPath& path, const QBrush& brush, Qt::FillRule rule)
{
    if (path.isEmpty())
        return;
    QPainterPath filled = path;
    filled.setFillRule(rule);
    const QRectF bounds = path.controlPointRect();
    const QBrush converted = convertedBrush(*this, brush);
    drawWithShadow(&bounds, [filled, converted](QPainter& p) { p.fillPath(filled, converted); });
}

void DrawingContext::strokePath(const QPainterPath& path, const QPen& pen)
{
    if (path.isEmpty())
        return;
    const double reach = std::max(1.0, pen.widthF()) * std::max(2.0, pen.miterLimit());
    const QRectF bounds = path.controlPointRect().adjusted(-reach, -reach, reach, reach);
    QPen converted = pen;
    converted.setBrush(convertedBrush(*this, pen.brush()));
    drawWithShadow(&bounds, [path, converted](QPainter& p) { p.strokePath(path, converted); });
}

void DrawingContext::drawImage(const QRectF& rect, const QImage& image, Interpolation quality)
{
    drawImage(rect, image, QRectF(image.rect()), quality);
}

void DrawingContext::drawImage(const QRectF& rect, const QImage& image, const QRectF& source, Interpolation quality)
{
    if (image.isNull() || rect.isEmpty() || source.isEmpty() || !mayTouch(rect))
        return;
    QImage picture = convertedImage(image);
    QRectF part = source;
    // Bilinear drops detail when shrinking a lot; shrink by area averaging
    // first (a part inside the image only, so the sizes involved are the
    // image's own).
    if (quality == Interpolation::High && QRectF(image.rect()).contains(source)) {
        const QSizeF target = scaleSize(rect.size());
        if (target.width() < source.width() * 0.5 || target.height() < source.height() * 0.5) {
            const QSize size(std::max(1, int(std::ceil(target.width()))), std::max(1, int(std::ceil(target.height()))));
            picture = ImageResampling::scaled(picture, source.toAlignedRect(), size);
            if (picture.isNull()) {
                noteFailedAllocation(qint64(size.width()) * size.height() * 4);
                return;
            }
            part = QRectF(picture.rect());
        }
    }
    if (quality != Interpolation::None && drawScaledImageExactly(rect, picture, part))
        return;
    drawWithShadow(&rect, [rect, picture, part, quality](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, quality != Interpolation::None);
        p.setWorldTransform(QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height()) * p.worldTransform());
        p.drawImage(QRectF(0, 0, rect.width(), rect.height()), picture, part);
        p.restore();
    });
}

namespace {

// Linear mix of two pairs of 8-bit channels (0x00XX00YY) by w of 256,
// rounded to the nearest level (a truncated mix darkens every picture it
// scales by half a level a step). A lane's sum stays below 0x10000, so the
// half added to each never carries into the other.
inline uint mixPairs(uint a, uint b, uint w)
{
    return ((a * (256 - w) + b * w + 0x00800080u) >> 8) & 0x00ff00ffu;
}

// A premultiplied pixel between four, weights 0..256 across and down.
inline QRgb bilinear(QRgb tl, QRgb tr, QRgb bl, QRgb br, uint wx, uint wy)
{
    const uint topRB = mixPairs(tl & 0x00ff00ffu, tr & 0x00ff00ffu, wx);
    const uint topAG = mixPairs((tl >> 8) & 0x00ff00ffu, (tr >> 8) & 0x00ff00ffu, wx);
    const uint bottomRB = mixPairs(bl & 0x00ff00ffu, br & 0x00ff00ffu, wx);
    const uint bottomAG = mixPairs((bl >> 8) & 0x00ff00ffu, (br >> 8) & 0x00ff00ffu, wx);
    return mixPairs(topRB, bottomRB, wy) | (mixPairs(topAG, bottomAG, wy) << 8);
}

// The two source pixels and the weight of the second for a target pixel
// whose centre falls at `at` in source pixels, kept inside [first, last].
inline void tap(double at, int first, int last, int& index, uint& weight)
{
    const double floor = std::floor(at);
    const int i = int(std::clamp(floor, double(first) - 1, double(last) + 1));
    weight = uint(std::lround((at - floor) * 256));
    index = i;
    if (weight == 256) {
        ++index;
        weight = 0;
    }
}

} // namespace

// A picture scaled onto an image surface, drawn as a band of a larger
// picture, must come out as the same pixels of the whole picture drawn in
// one piece; the painter's own scaling works its sample positions out from
// the band's pixels and can differ in the last place. Here every target
// pixel takes the picture bilinearly at the place its centre has in the
// whole picture (the transform `wholeCtm`, the same in every band), the
// picture's edges extended; the pixels are then copied through the painter
// unscaled (its clip, opacity and blend apply), so a band is the whole
// picture's. Pixels whose centres the rectangle covers are drawn whole.
// Only for an upright, unturned draw of premultiplied ARGB32 onto the
// surface itself, with no shadow in force.
bool DrawingContext::drawScaledImageExactly(const QRectF& rect, const QImage& picture, const QRectF& part)
{
    if (state().shadow.isSet() || m_recording || m_surfaces.size() != 1 || m_baseDevice.type() != QTransform::TxNone
        || picture.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    QPainter* p = surface().painter;
    if (!p->device() || p->device()->devType() != QInternal::Image)
        return false;
    const QTransform& whole = state().wholeCtm;
    if (whole.type() > QTransform::TxScale || !(whole.m11() > 0) || !(whole.m22() < 0))
        return false;
    const QRectF device = whole.mapRect(rect);
    if (!(device.width() > 0 && device.height() > 0) || !isPixelCoordinate(device.left())
        || !isPixelCoordinate(device.right()) || !isPixelCoordinate(device.top()) || !isPixelCoordinate(device.bottom()))
        return false;
    // Target pixels in the whole picture, then the part of them this surface holds.
    const auto pixel = [](double v) { return int(std::floor(v + 0.5)); };
    const QRect covered(QPoint(pixel(device.left()), pixel(device.top())),
                        QPoint(pixel(device.right()) - 1, pixel(device.bottom()) - 1));
    const QRect shown = covered & surfaceDeviceRect().translated(m_origin)
                        & clipDeviceBounds(QRectF(surfaceDeviceRect()).adjusted(-1, -1, 1, 1)).toAlignedRect().translated(m_origin);
    if (shown.isEmpty())
        return true;
    const QRect source = part.toAlignedRect() & picture.rect();
    if (source.isEmpty())
        return true;
    // Unscaled on whole pixels the painter copies the pixels as they are.
    const auto integral = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (std::abs(device.width() - part.width()) < 1e-9 && std::abs(device.height() - part.height()) < 1e-9
        && integral(device.left()) && integral(device.top()) && integral(part.left()) && integral(part.top()))
        return false;
    const double sx = part.width() / device.width(), sy = part.height() / device.height();
    std::vector<int> columns(size_t(shown.width()));
    std::vector<uint> weights(size_t(shown.width()));
    for (int x = 0; x < shown.width(); ++x)
        tap(part.left() + (shown.left() + x + 0.5 - device.left()) * sx - 0.5, source.left(), source.right(),
            columns[size_t(x)], weights[size_t(x)]);
    // The pixels are made and handed to the painter a few rows at a time, in
    // memory of the thread's own used again by every draw: a draw across a
    // whole band of a large picture takes no memory of its size.
    constexpr size_t kChunkPixels = size_t(1) << 14;
    const int chunkRows = int(std::max<size_t>(1, kChunkPixels / size_t(shown.width())));
    thread_local std::vector<QRgb> scratch;
    const size_t count = size_t(shown.width()) * size_t(std::min(chunkRows, shown.height()));
    try {
        if (scratch.size() < count)
            scratch.resize(count);
    } catch (const std::bad_alloc&) {
        noteFailedAllocation(qint64(count) * 4);
        return true;
    }
    const auto clampX = [&](int i) { return std::clamp(i, source.left(), source.right()); };
    p->save();
    p->setWorldTransform(QTransform());
    for (int first = 0; first < shown.height(); first += chunkRows) {
        const int rows = std::min(chunkRows, shown.height() - first);
        QImage drawn(reinterpret_cast<uchar*>(scratch.data()), shown.width(), rows, shown.width() * 4,
                     QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < rows; ++y) {
            int row;
            uint wy;
            tap(part.top() + (shown.top() + first + y + 0.5 - device.top()) * sy - 0.5, source.top(), source.bottom(),
                row, wy);
            const auto* upper = reinterpret_cast<const QRgb*>(picture.constScanLine(std::clamp(row, source.top(), source.bottom())));
            const auto* lower = reinterpret_cast<const QRgb*>(picture.constScanLine(std::clamp(row + 1, source.top(), source.bottom())));
            auto* out = reinterpret_cast<QRgb*>(drawn.scanLine(y));
            for (int x = 0; x < shown.width(); ++x) {
                const int i0 = clampX(columns[size_t(x)]), i1 = clampX(columns[size_t(x)] + 1);
                out[x] = bilinear(upper[i0], upper[i1], lower[i0], lower[i1], weights[size_t(x)], wy);
            }
        }
        p->drawImage(shown.topLeft() + QPoint(0, first) - m_origin, drawn);
    }
    p->restore();
    return true;
}

void DrawingContext::drawText(const QPointF& baseline, const QString& text, const QFont& font, const QColor& color)
{
    const QRectF box = QFontMetricsF(font).boundingRect(text);
    const QRectF bounds =
        QRectF(baseline.x() + box.left(), baseline.y() - box.bottom(), box.width(), box.height()).adjusted(-2, -2, 2, 2);
    const QColor pen = convertedColor(color);
    drawWithShadow(&bounds, [baseline, text, font, pen](QPainter& p) {
        p.save();
        p.setWorldTransform(QTransform(1, 0, 0, -1, baseline.x(), baseline.y()) * p.worldTransform());
        p.setFont(font);
        p.setPen(pen);
        p.drawText(QPointF(0, 0), text);
        p.restore();
    });
}

void DrawingContext::drawUpright(const QRectF& rect, const std::function<void(QPainter&)>& block)
{
    drawWithShadow(nullptr, [rect, block](QPainter& p) {
        p.save();
        p.setWorldTransform(QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height()) * p.worldTransform());
        block(p);
        p.restore();
    });
}

QPainter& DrawingContext::painter()
{
    return *surface().painter;
}

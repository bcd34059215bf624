#include "DrawingContext.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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
std::array<int, 3> boxRadiiForGaussian(double sigma)
{
    constexpr int n = 3;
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

// Runs work(first, last) over [0, count) in chunks on the thread pool.
void inParallel(int count, int chunk, const std::function<void(int, int)>& work)
{
    std::vector<int> starts;
    for (int i = 0; i < count; i += chunk)
        starts.push_back(i);
    QtConcurrent::blockingMap(starts, [&](int first) { work(first, std::min(first + chunk, count)); });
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

void DrawingContext::start(QPainter* painter, double height, QRect deviceBounds)
{
    m_height = height;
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
    m_baseTransform = QTransform(1, 0, 0, -1, 0, height) * world;
    painter->setRenderHints(kHints);
    GState initial;
    initial.ctm = m_baseTransform;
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

void DrawingContext::beginTransparencyLayer()
{
    beginLayer(nullptr);
}

void DrawingContext::beginTransparencyLayer(const QRectF& bounds)
{
    beginLayer(&bounds);
}

void DrawingContext::beginLayer(const QRectF* userBounds)
{
    const GState& outer = state();
    // Content outside the target can still cast its shadow into it.
    QRectF reach = m_deviceBounds;
    if (outer.shadow.isSet()) {
        const QTransform baseToDevice = m_baseTransform * m_baseDevice;
        const QPointF d = mapVector(baseToDevice, outer.shadow.offset.width(), outer.shadow.offset.height());
        const double sigma = std::min(outer.shadow.blur * linearScale(baseToDevice) / 2.0, kMaximumShadowSigma);
        const double spread = 3 * sigma + 2;
        // The margin stops at the target's own size: content further out than
        // that would need a shadow longer or wider than the whole picture to
        // reach in, and an unbounded margin would make the group too large to
        // hold (then not even the group itself could be drawn).
        const double most = std::max(reach.width(), reach.height());
        const double mx = std::min(std::abs(d.x()) + spread, most);
        const double my = std::min(std::abs(d.y()) + spread, most);
        if (isPixelCoordinate(mx) && isPixelCoordinate(my))
            reach.adjust(-mx, -my, mx, my);
    }
    QRectF area = clipDeviceBounds(reach);
    if (userBounds)
        area &= deviceTransform().mapRect(*userBounds).adjusted(-2, -2, 2, 2);
    const QRect pixels = alignedPixelRect(area);

    auto layer = std::make_unique<Surface>();
    layer->discard = pixels.isEmpty();
    layer->origin = layer->discard ? QPoint() : pixels.topLeft();
    layer->image = QImage(layer->discard ? QSize(1, 1) : pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer->image.isNull()) {
        qWarning("DrawingContext: no memory for a transparency layer of %dx%d pixels", pixels.width(), pixels.height());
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
        drawShadow(*p, layer.image, layer.origin, d, sigma, atBegin.shadow.color, hidden);
    }
    p->drawImage(layer.origin, layer.image);
    p->restore();
}

void DrawingContext::drawWithShadow(const QRectF* userBounds, const std::function<void(QPainter&)>& draw)
{
    if (!state().shadow.isSet()) {
        draw(*surface().painter);
        return;
    }
    beginLayer(userBounds);
    draw(*surface().painter);
    endTransparencyLayer();
}

void DrawingContext::fillRect(const QRectF& rect, const QBrush& brush)
{
    const QRectF area = rect.normalized();
    if (area.isEmpty())
        return;
    drawWithShadow(&area, [&](QPainter& p) { p.fillRect(area, brush); });
}

void DrawingContext::fillPath(const QPainterPath& path, const QBrush& brush, Qt::FillRule rule)
{
    if (path.isEmpty())
        return;
    QPainterPath filled = path;
    filled.setFillRule(rule);
    const QRectF bounds = path.controlPointRect();
    drawWithShadow(&bounds, [&](QPainter& p) { p.fillPath(filled, brush); });
}

void DrawingContext::strokePath(const QPainterPath& path, const QPen& pen)
{
    if (path.isEmpty())
        return;
    const double reach = std::max(1.0, pen.widthF()) * std::max(2.0, pen.miterLimit());
    const QRectF bounds = path.controlPointRect().adjusted(-reach, -reach, reach, reach);
    drawWithShadow(&bounds, [&](QPainter& p) { p.strokePath(path, pen); });
}

void DrawingContext::drawImage(const QRectF& rect, const QImage& image, Interpolation quality)
{
    drawImage(rect, image, QRectF(image.rect()), quality);
}

void DrawingContext::drawImage(const QRectF& rect, const QImage& image, const QRectF& source, Interpolation quality)
{
    if (image.isNull() || rect.isEmpty() || source.isEmpty())
        return;
    QImage picture = image;
    QRectF part = source;
    // Qt's smooth transform is bilinear, which drops detail when shrinking a
    // lot; shrink by area averaging first (a part inside the image only, so
    // the sizes involved are the image's own).
    if (quality == Interpolation::High && QRectF(image.rect()).contains(source)) {
        const QSizeF target = scaleSize(rect.size());
        if (target.width() < source.width() * 0.5 || target.height() < source.height() * 0.5) {
            const QSize size(std::max(1, int(std::ceil(target.width()))), std::max(1, int(std::ceil(target.height()))));
            picture = image.copy(source.toAlignedRect()).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            part = QRectF(picture.rect());
        }
    }
    drawWithShadow(&rect, [&](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, quality != Interpolation::None);
        p.setWorldTransform(QTransform(1, 0, 0, -1, rect.x(), rect.y() + rect.height()) * p.worldTransform());
        p.drawImage(QRectF(0, 0, rect.width(), rect.height()), picture, part);
        p.restore();
    });
}

void DrawingContext::drawText(const QPointF& baseline, const QString& text, const QFont& font, const QColor& color)
{
    const QRectF box = QFontMetricsF(font).boundingRect(text);
    const QRectF bounds =
        QRectF(baseline.x() + box.left(), baseline.y() - box.bottom(), box.width(), box.height()).adjusted(-2, -2, 2, 2);
    drawWithShadow(&bounds, [&](QPainter& p) {
        p.save();
        p.setWorldTransform(QTransform(1, 0, 0, -1, baseline.x(), baseline.y()) * p.worldTransform());
        p.setFont(font);
        p.setPen(color);
        p.drawText(QPointF(0, 0), text);
        p.restore();
    });
}

void DrawingContext::drawUpright(const QRectF& rect, const std::function<void(QPainter&)>& block)
{
    drawWithShadow(nullptr, [&](QPainter& p) {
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

/*
 * Builds a height field by stamping discs along sampled curves. The static builders turn a curve
 * into a Spine without touching the field; the add functions and cut then visit its samples,
 * gather their discs in a scratch field of the same size and merge that into m_h. Adding takes the
 * maximum, so the order of added shapes does not matter and repeating one changes nothing. Cutting
 * subtracts from what stands at that moment, so a groove must follow the shapes it crosses, and a
 * shape added later can fill it again.
 */
#include "Carving.h"

#include "Relief.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

float fract01(float v)
{
    return v - std::floor(v);
}

QPointF bezier(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d, float t)
{
    const float u = 1.f - t;
    return u * u * u * a + 3.f * u * u * t * b + 3.f * u * t * t * c + t * t * t * d;
}

// The number of points, half a pixel apart, along a curve (its arc length
// measured over 64 chords).
int samplesAlong(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    // The result is a count of steps: callers loop from 0 to it inclusive, so a curve 100 pixels
    // long gives 200 steps and 201 points. The minimum of 2 keeps their division by the count
    // valid when all four control points coincide.
    float length = 0.f;
    QPointF last = a;
    for (int i = 1; i <= 64; ++i) {
        const QPointF p = bezier(a, b, c, d, float(i) / 64.f);
        length += float(std::hypot(p.x() - last.x(), p.y() - last.y()));
        last = p;
    }
    return std::max(2, int(length * 2.f));
}

} // namespace

// The field starts at 0, which stands for bare ground: cut leaves such pixels alone. The sizes are
// widened before multiplying so that a large picture does not overflow int.
Carving::Carving(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_h(size_t(width) * size_t(height), 0.f)
{
}

Carving::Spine Carving::blade(const Blade& b)
{
    const int count = samplesAlong(b.p0, b.p1, b.p2, b.p3);
    Spine spine;
    for (int i = 0; i <= count; ++i) {
        const float t = float(i) / float(count);
        float shape;
        // The width swells along a quarter sine up to widest, then falls to nothing at the tip.
        // With the default width 10 and baseWidth 0.6, the half-width is 6 at the root, 10 at t =
        // 0.35 and 0 at t = 1.
        if (t < b.widest) {
            const float r = t / b.widest;
            shape = b.baseWidth + (1.f - b.baseWidth) * std::sin(0.5f * kPi * r);
        } else {
            // The clamp keeps rounding near the tip from giving pow a negative base, which with a
            // fractional exponent would be NaN.
            shape = std::pow(std::max(0.f, 1.f - (t - b.widest) / (1.f - b.widest)), 0.75f);
        }
        float width = b.width * shape;
        if (b.notches > 0) {
            // Teeth that lean towards the tip, each ending in a point: the
            // fingers of an acanthus lobe rather than a saw's even notches.
            const float f = fract01(float(b.notches) * t);
            // Just after each multiple of 1 / notches f is 0 and the cut is deepest; it closes as
            // f nears 1, then opens again at once. At depth 0.35 the width there drops to 65
            // percent. The last factor fades the teeth in over the first quarter, leaving the root
            // whole.
            width *= 1.f - b.notchDepth * (1.f - std::pow(f, 0.6f)) * std::min(1.f, 4.f * t);
        }
        spine.points.push_back(bezier(b.p0, b.p1, b.p2, b.p3, t));
        spine.widths.push_back(width);
        // The height follows the width only in part, so a thin tip still stands at 55 percent of
        // the full height, plus the whole lift.
        spine.heights.push_back(b.height * (0.55f + 0.45f * shape) + b.lift * t * t);
    }
    return spine;
}

Carving::Spine Carving::finger(const Finger& f)
{
    const int count = samplesAlong(f.p0, f.p1, f.p2, f.p3);
    Spine spine;
    for (int i = 0; i <= count; ++i) {
        const float t = float(i) / float(count);
        // Widening from its root, then narrowing straight to a sharp point.
        const float shape = t < f.widest ? f.baseWidth + (1.f - f.baseWidth) * std::sin(0.5f * kPi * t / f.widest)
                                         : std::pow(1.f - (t - f.widest) / (1.f - f.widest), 0.85f);
        float width = f.width * shape;
        if (f.notches > 0) {
            // Each tooth swells to a sharp point leaning towards the tip.
            const float q = fract01(float(f.notches) * t);
            // The exponent above 1 keeps the edge cut back for longer than in blade, so the teeth
            // come out narrower and sharper.
            width *= 1.f - f.notchDepth * (1.f - std::pow(q, 1.5f)) * std::min(1.f, 5.f * t);
        }
        spine.points.push_back(bezier(f.p0, f.p1, f.p2, f.p3, t));
        spine.widths.push_back(width);
        // The same rise goes onto ridge and edge, so the tip lifts without its facets changing
        // slope. With the defaults the ridge runs from 10 to 7 and the edge from 3 to 1.8 before
        // the rise.
        const float rise = f.tipRise * t * t;
        spine.heights.push_back(f.ridge * (1.f - 0.3f * t) + rise);
        // Filled edges also mark the spine as carved work: addMirrored chooses addCarved by them.
        spine.edges.push_back(f.edge * (1.f - 0.4f * t) + rise);
    }
    return spine;
}

void Carving::addCarved(const Spine& spine, float hollow)
{
    std::vector<float> top(m_h.size(), 0.f);
    for (size_t i = 0; i < spine.points.size(); ++i) {
        const float w = spine.widths[i];
        // Samples this thin are dropped, which also keeps the division by w below away from zero.
        if (w < 0.3f)
            continue;
        const float ridge = spine.heights[i];
        const float edge = spine.edges.empty() ? 0.f : spine.edges[i];
        const float cx = float(spine.points[i].x()), cy = float(spine.points[i].y());
        // The box reaches a pixel beyond the radius because the antialiased wall extends half a
        // pixel past it; clamping to the field lets shapes hang over its border.
        const int x0 = std::max(0, int(std::floor(cx - w - 1))), x1 = std::min(m_width - 1, int(std::ceil(cx + w + 1)));
        const int y0 = std::max(0, int(std::floor(cy - w - 1))), y1 = std::min(m_height - 1, int(std::ceil(cy + w + 1)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // The wall: cut straight down, antialiased over a pixel.
                const float cover = std::clamp(w - d + 0.5f, 0.f, 1.f);
                if (cover <= 0.f)
                    continue;
                // The outer half pixel of the wall has d above w; without the limit, pow would get
                // a negative base there.
                const float t = std::min(1.f, d / w);
                // A hollow of 1 gives flat facets and more makes them sag. With ridge 10, edge 3
                // and hollow 1.25, halfway out the height is about 5.9 instead of 6.5.
                const float h = (edge + (ridge - edge) * std::pow(1.f - t, hollow)) * cover;
                const size_t j = size_t(y) * size_t(m_width) + size_t(x);
                top[j] = std::max(top[j], h);
            }
    }
    for (size_t j = 0; j < m_h.size(); ++j)
        m_h[j] = std::max(m_h[j], top[j]);
}

void Carving::cut(const Spine& spine)
{
    // The deepest disc is kept per pixel and subtracted once at the end. Subtracting disc by disc
    // would count the closely spaced samples many times over and dig far too deep.
    std::vector<float> depth(m_h.size(), 0.f);
    for (size_t i = 0; i < spine.points.size(); ++i) {
        const float w = spine.widths[i];
        if (w < 0.3f)
            continue;
        const float cx = float(spine.points[i].x()), cy = float(spine.points[i].y());
        const int x0 = std::max(0, int(std::floor(cx - w))), x1 = std::min(m_width - 1, int(std::ceil(cx + w)));
        const int y0 = std::max(0, int(std::floor(cy - w))), y1 = std::min(m_height - 1, int(std::ceil(cy + w)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d >= w)
                    continue;
                const size_t j = size_t(y) * size_t(m_width) + size_t(x);
                depth[j] = std::max(depth[j], spine.heights[i] * std::sqrt(1.f - (d / w) * (d / w)));
            }
    }
    // A gouge never takes more than 55 percent of the height in one call: at height 10 a depth of
    // 4 leaves 6, but a depth of 8 leaves 4.5. Carving therefore stays above the ground.
    for (size_t j = 0; j < m_h.size(); ++j)
        if (m_h[j] > 0.f)
            m_h[j] = std::max(0.45f * m_h[j], m_h[j] - depth[j]);
}

Carving::Spine Carving::volute(QPointF centre, float radius, float turns, float startAngle, float width, float height,
                               bool clockwise)
{
    Spine spine;
    // The radius shrinks evenly to 22 percent, averaging about 0.6 of its start, hence the factor.
    // A radius of 20 with one turn gives about 75 pixels and 150 steps.
    const float length = 2.f * kPi * radius * turns * 0.6f;
    const int count = std::max(2, int(length * 2.f));
    for (int i = 0; i <= count; ++i) {
        const float t = float(i) / float(count);
        // With y pointing down, a growing angle runs clockwise on screen.
        const float a = startAngle + (clockwise ? 1.f : -1.f) * turns * 2.f * kPi * t;
        const float r = radius * (1.f - 0.78f * t);
        spine.points.push_back(centre + QPointF(std::cos(a) * r, std::sin(a) * r));
        spine.widths.push_back(width * (1.f - 0.55f * t));
        spine.heights.push_back(height * (1.f - 0.25f * t));
    }
    return spine;
}

void Carving::add(const Spine& spine, float groove)
{
    // Per pixel: the highest rounded section over all samples, and the
    // distance to the nearest sample (for the vein).
    const size_t size = m_h.size();
    std::vector<float> top(size, 0.f);
    std::vector<float> nearest(size, 1e9f);
    std::vector<float> nearestWidth(size, 1.f);
    std::vector<float> nearestHeight(size, 0.f);
    for (size_t i = 0; i < spine.points.size(); ++i) {
        const float w = spine.widths[i];
        if (w < 0.3f)
            continue;
        const float cx = float(spine.points[i].x()), cy = float(spine.points[i].y());
        const int x0 = std::max(0, int(std::floor(cx - w))), x1 = std::min(m_width - 1, int(std::ceil(cx + w)));
        const int y0 = std::max(0, int(std::floor(cy - w))), y1 = std::min(m_height - 1, int(std::ceil(cy + w)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float d2 = dx * dx + dy * dy;
                if (d2 >= w * w)
                    continue;
                const size_t j = size_t(y) * size_t(m_width) + size_t(x);
                // Flat across the top, rounding over steeply at the edge, as a
                // carver leaves a leaf; a pearl or stem (no vein) stays round.
                const float q = 1.f - d2 / (w * w);
                top[j] = std::max(top[j], spine.heights[i] * (groove > 0.f ? std::pow(q, 0.3f) : std::sqrt(q)));
                const float d = std::sqrt(d2);
                // The vein needs the distance to the spine itself, so width and height are taken
                // from the closest sample, which need not be the one that gave the highest
                // surface.
                if (d < nearest[j]) {
                    nearest[j] = d;
                    nearestWidth[j] = w;
                    nearestHeight[j] = spine.heights[i];
                }
            }
    }
    for (size_t j = 0; j < size; ++j) {
        if (top[j] <= 0.f)
            continue;
        float h = top[j];
        if (groove > 0.f) {
            // A leaf's surface: a raised midrib between two channels, the
            // blade dished between rib and edge, and the edge rolled over.
            const float t = std::min(1.f, nearest[j] / nearestWidth[j]);
            // The added 0.7 pixel keeps the midrib visible on narrow leaves.
            const float rib = nearest[j] / (0.06f * nearestWidth[j] + 0.7f);
            const float channel = (t - 0.17f) / 0.09f;
            const float dish = std::pow(std::sin(kPi * std::min(1.f, t / 0.88f)), 1.5f);
            // Positive terms lower the surface and the rib term raises it. At half-width 10,
            // height 10 and groove 0.25, the centre gains about 0.6 and the channel at t = 0.17
            // loses about 1.5.
            h -= groove * nearestHeight[j] * (0.5f * dish + 0.45f * std::exp(-channel * channel) - 0.25f * std::exp(-rib * rib));
        }
        m_h[j] = std::max(m_h[j], h);
    }
}

void Carving::addMirrored(const Spine& spine, float groove)
{
    // Carved spines take the default hollow, and groove has no effect on them.
    if (!spine.edges.empty()) {
        addCarved(spine);
        Spine mirrored = spine;
        for (QPointF& p : mirrored.points)
            p = QPointF(p.y(), p.x());
        addCarved(mirrored);
        return;
    }
    add(spine, groove);
    Spine mirrored = spine;
    for (QPointF& p : mirrored.points)
        p = QPointF(p.y(), p.x());
    add(mirrored, groove);
}

// One sample without a groove makes a dome: radius 10 and height 5 stand at 4 when 6 pixels from
// the centre.
void Carving::addBoss(QPointF centre, float radius, float height)
{
    Spine spine;
    spine.points = {centre};
    spine.widths = {radius};
    spine.heights = {height};
    add(spine);
}

// Works on the whole field, so shapes added or cut afterwards keep their hard edges.
void Carving::soften()
{
    BlurField(m_h, m_width, m_height, 1, false, false);
}

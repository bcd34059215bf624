#include "Relief.h"

#include <QPainter>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cmath>

Rgb rgb(int hex)
{
    return {float((hex >> 16) & 0xff) / 255.f, float((hex >> 8) & 0xff) / 255.f, float(hex & 0xff) / 255.f};
}

Relief::Relief(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_h(size_t(width) * size_t(height), 0.f)
    , m_albedo(size_t(width) * size_t(height))
    , m_material(size_t(width) * size_t(height))
    , m_alpha(size_t(width) * size_t(height), 1.f)
{
}

Relief Relief::transposed() const
{
    Relief out(m_height, m_width);
    out.m_occluders.resize(m_occluders.size());
    out.m_casters.resize(m_casters.size());
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const size_t from = index(x, y);
            const size_t to = out.index(y, x);
            out.m_h[to] = m_h[from];
            out.m_albedo[to] = m_albedo[from];
            out.m_material[to] = m_material[from];
            out.m_alpha[to] = m_alpha[from];
            if (!m_occluders.empty())
                out.m_occluders[to] = m_occluders[from];
            if (!m_casters.empty())
                out.m_casters[to] = m_casters[from];
        }
    return out;
}

Relief Relief::mirroredX() const
{
    Relief out(m_width, m_height);
    out.m_occluders.resize(m_occluders.size());
    out.m_casters.resize(m_casters.size());
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const size_t from = index(x, y);
            const size_t to = out.index(m_width - 1 - x, y);
            out.m_h[to] = m_h[from];
            out.m_albedo[to] = m_albedo[from];
            out.m_material[to] = m_material[from];
            out.m_alpha[to] = m_alpha[from];
            if (!m_occluders.empty())
                out.m_occluders[to] = m_occluders[from];
            if (!m_casters.empty())
                out.m_casters[to] = m_casters[from];
        }
    return out;
}

Relief Relief::mirroredY() const
{
    Relief out(m_width, m_height);
    out.m_occluders.resize(m_occluders.size());
    out.m_casters.resize(m_casters.size());
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const size_t from = index(x, y);
            const size_t to = out.index(x, m_height - 1 - y);
            out.m_h[to] = m_h[from];
            out.m_albedo[to] = m_albedo[from];
            out.m_material[to] = m_material[from];
            out.m_alpha[to] = m_alpha[from];
            if (!m_occluders.empty())
                out.m_occluders[to] = m_occluders[from];
            if (!m_casters.empty())
                out.m_casters[to] = m_casters[from];
        }
    return out;
}

void BlurField(std::vector<float>& field, int width, int height, int radius, bool wrapX, bool wrapY)
{
    if (radius <= 0 || width <= 0 || height <= 0)
        return;
    std::vector<float> line;
    std::vector<float> out;
    // One running-sum box pass over `count` lines of `length` samples each.
    auto pass = [&](int count, int length, size_t lineStep, size_t sampleStep, bool wrap) {
        line.resize(size_t(length));
        out.resize(size_t(length));
        const float norm = 1.f / float(2 * radius + 1);
        auto sample = [&](int j) {
            if (wrap)
                j = ((j % length) + length) % length;
            else
                j = std::clamp(j, 0, length - 1);
            return line[size_t(j)];
        };
        for (int c = 0; c < count; ++c) {
            float* base = field.data() + size_t(c) * lineStep;
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = base[size_t(i) * sampleStep];
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += sample(k);
            for (int i = 0; i < length; ++i) {
                out[size_t(i)] = sum * norm;
                sum += sample(i + radius + 1) - sample(i - radius);
            }
            for (int i = 0; i < length; ++i)
                base[size_t(i) * sampleStep] = out[size_t(i)];
        }
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        pass(height, width, size_t(width), 1, wrapX);
        pass(width, height, 1, size_t(width), wrapY);
    }
}

void ForEachRow(int rows, const std::function<void(int row)>& block)
{
    // Bands are handed out by a counter. Helpers join only when the pool has a
    // free thread, and the caller works through the bands itself, so nothing
    // waits for a thread that may never come (the caller may be a pool thread).
    constexpr int kBand = 8;
    const int bands = (rows + kBand - 1) / kBand;
    struct State {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        QMutex mutex;
        QWaitCondition finished;
    };
    auto state = std::make_shared<State>();
    const std::function<void(int)>* work = &block;
    auto run = [state, work, rows, bands] {
        for (int band = state->next++; band < bands; band = state->next++) {
            for (int row = band * kBand; row < std::min(rows, (band + 1) * kBand); ++row)
                (*work)(row);
            if (++state->done == bands) {
                QMutexLocker lock(&state->mutex);
                state->finished.wakeAll();
            }
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int i = 1; i < std::min(bands, pool->maxThreadCount()); ++i)
        if (!pool->tryStart(run))
            break;
    run();
    QMutexLocker lock(&state->mutex);
    while (state->done.load() < bands)
        state->finished.wait(&state->mutex);
}

std::vector<float> Relief::pathMask(const QPainterPath& path, float blurRadius, bool wrapY) const
{
    QImage mask(m_width, m_height, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
        if (wrapY) {
            p.drawPath(path.translated(0, m_height));
            p.drawPath(path.translated(0, -m_height));
        }
    }
    std::vector<float> field(size_t(m_width) * size_t(m_height));
    for (int y = 0; y < m_height; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < m_width; ++x)
            field[index(x, y)] = float(row[x]) / 255.f;
    }
    BlurField(field, m_width, m_height, int(std::lround(blurRadius / 1.7f)), false, wrapY);
    return field;
}

void Relief::addPathHeight(const QPainterPath& path, float amount, float blurRadius, bool wrapY)
{
    const auto field = pathMask(path, blurRadius, wrapY);
    for (size_t i = 0; i < field.size(); ++i)
        m_h[i] += amount * field[i];
}

std::vector<float> Relief::convexity(int radius, bool wrapX, bool wrapY) const
{
    std::vector<float> around = m_h;
    BlurField(around, m_width, m_height, radius, wrapX, wrapY);
    for (size_t i = 0; i < around.size(); ++i)
        around[i] = m_h[i] - around[i];
    return around;
}

namespace {

float smooth01(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

// The room a frame hangs in, as polish and leaf mirror it (x right, y down,
// z towards the viewer): a large window up to the left in front, a bright
// ceiling, a dim floor. spread widens the window's reflection for a rough
// surface (which also makes it dimmer).
float roomLight(float rx, float ry, float rz, float wx, float wy, float wz, float spread)
{
    const float up = -ry;
    float e = 0.64f + 0.45f * smooth01(-0.2f, 0.9f, up) - 0.34f * smooth01(0.1f, 0.9f, -up);
    e *= 0.75f + 0.25f * std::max(0.f, rz);
    const float c = rx * wx + ry * wy + rz * wz;
    const float strength = 4.f * std::pow(0.03f / spread, 0.7f);
    return e + strength * std::exp((c - 1.f) / spread);
}

// The same room as a high polish mirrors it: the window is a sharp-edged
// bright pane (up to the left, where the light comes from) with a glazing
// bar across it, so polished slopes show crisp bands of reflected window
// rather than a soft glow. 0 outside it.
float windowPane(float rx, float ry, float rz)
{
    if (rz <= 0.f)
        return 0.f;
    auto inside = [](float v, float lo, float hi) {
        constexpr float edge = 0.012f;
        return smooth01(lo - edge, lo + edge, v) * (1.f - smooth01(hi - edge, hi + edge, v));
    };
    // An upright pane and a wide one, overlapping up to the left: the window
    // and the light it throws across the ceiling.
    const float pane = std::max(inside(rx, -0.62f, -0.36f) * inside(ry, -0.75f, 0.1f),
                                inside(rx, -0.75f, 0.15f) * inside(ry, -0.62f, -0.38f));
    const float bar = (1.f - inside(rx, -0.5f, -0.48f)) * (1.f - inside(ry, -0.51f, -0.49f));
    return 5.f * pane * bar;
}

// Bright values roll off instead of clipping, so highlights on gold go pale
// rather than flat.
float rollOff(float v)
{
    constexpr float knee = 0.78f;
    if (v <= knee)
        return v;
    return knee + (1.f - knee) * (1.f - std::exp(-(v - knee) / (1.f - knee)));
}

} // namespace

QImage Relief::shade(bool wrapX, bool wrapY, float occlusion, int occlusionRadius) const
{
    // Light from the top left, about 40 degrees above the picture plane.
    const float lx = -0.5f, ly = -0.62f, lz = 0.72f;
    const float ln = std::sqrt(lx * lx + ly * ly + lz * lz);
    const float Lx = lx / ln, Ly = ly / ln, Lz = lz / ln;
    // Half vector towards a viewer straight in front.
    const float hx0 = Lx, hy0 = Ly, hz0 = Lz + 1.f;
    const float hn = std::sqrt(hx0 * hx0 + hy0 * hy0 + hz0 * hz0);
    const float Hx = hx0 / hn, Hy = hy0 / hn, Hz = hz0 / hn;

    // Recesses (lower than their surroundings) catch less light.
    std::vector<float> around = m_occluders.empty() ? m_h : m_occluders;
    BlurField(around, m_width, m_height, occlusionRadius, wrapX, wrapY);

    // Cast shadows: from each point towards the light, whether a caster
    // rises above the ray; soft over a pixel or two of height.
    std::vector<float> shadow;
    if (!m_casters.empty()) {
        shadow.assign(m_h.size(), 0.f);
        const float lh = std::sqrt(Lx * Lx + Ly * Ly);
        const float sx = Lx / lh, sy = Ly / lh, rise = Lz / lh;
        float tallest = 0.f;
        for (float c : m_casters)
            tallest = std::max(tallest, c);
        float lowest = tallest;
        for (float h : m_h)
            lowest = std::min(lowest, h);
        const int reach = int(std::ceil((tallest - lowest) / rise)) + 1;
        ForEachRow(m_height, [&](int y) {
            for (int x = 0; x < m_width; ++x) {
                const size_t i = index(x, y);
                float excess = 0.f;
                for (int t = 1; t <= reach; ++t) {
                    // The casters between pixels, so the shadow's edge is
                    // smooth rather than stepped.
                    const float fx = float(x) + sx * float(t), fy = float(y) + sy * float(t);
                    const int px = int(std::floor(fx)), py = int(std::floor(fy));
                    if (px < 0 || py < 0 || px + 1 >= m_width || py + 1 >= m_height)
                        break;
                    const float ray = m_h[i] + rise * float(t);
                    if (ray > tallest)
                        break;
                    const float ax = fx - float(px), ay = fy - float(py);
                    const float top = m_casters[index(px, py)] * (1.f - ax) + m_casters[index(px + 1, py)] * ax;
                    const float bottom = m_casters[index(px, py + 1)] * (1.f - ax) + m_casters[index(px + 1, py + 1)] * ax;
                    // The light's disc softens a shadow the further it falls.
                    const float soft = 1.5f + 0.06f * float(t);
                    excess = std::max(excess, (top + (bottom - top) * ay - ray) / soft);
                }
                shadow[i] = smooth01(0.f, 1.f, excess);
            }
        });
    }

    auto at = [&](int x, int y) {
        if (wrapX)
            x = ((x % m_width) + m_width) % m_width;
        else
            x = std::clamp(x, 0, m_width - 1);
        if (wrapY)
            y = ((y % m_height) + m_height) % m_height;
        else
            y = std::clamp(y, 0, m_height - 1);
        return m_h[index(x, y)];
    };

    QImage out(m_width, m_height, QImage::Format_ARGB32);
    const float ambient = 0.42f;
    const float flatDiffuse = Lz; // what a flat face receives, to keep its colour as given
    ForEachRow(m_height, [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < m_width; ++x) {
            const size_t i = index(x, y);
            const float dx = 0.5f * (at(x + 1, y) - at(x - 1, y));
            const float dy = 0.5f * (at(x, y + 1) - at(x, y - 1));
            const float nn = std::sqrt(dx * dx + dy * dy + 1.f);
            const float nx = -dx / nn, ny = -dy / nn, nz = 1.f / nn;
            const float lit = shadow.empty() ? 1.f : 1.f - shadow[i];
            const float diffuse = lit * std::max(0.f, nx * Lx + ny * Ly + nz * Lz);
            const float nh = std::max(0.f, nx * Hx + ny * Hy + nz * Hz);
            const float ao = std::clamp(1.f - occlusion * std::max(0.f, around[i] - m_h[i]), 0.45f, 1.f);
            const Material& m = m_material[i];
            const Rgb& a = m_albedo[i];
            const float light = (ambient + (1.f - ambient) * diffuse / flatDiffuse) * ao;
            // The direction the viewer sees mirrored in the surface.
            const float rx = 2.f * nz * nx, ry = 2.f * nz * ny, rz = 2.f * nz * nz - 1.f;

            Rgb c;
            if (m.metal > 0.f) {
                // Leaf and polished metal: the room mirrored in the metal's
                // colour, a little diffuse light from the leaf's texture.
                const float spread = 2.f / (m.gloss + 2.f);
                // In a cast shadow the window is hidden; the room still shows.
                const float env = roomLight(rx, ry, rz, Lx, Ly, Lz, spread) * ao * (0.45f + 0.55f * lit);
                const float shine = 0.85f * env + 0.15f * light;
                // Light that has bounced within the leaf's texture takes on its
                // colour twice: darker tones are deeper and warmer.
                const float deepen = 1.f + 1.1f * std::clamp(1.f - shine, 0.f, 1.f);
                const Rgb tinted = {std::pow(a.r, deepen), std::pow(a.g, deepen), std::pow(a.b, deepen)};
                const Rgb metal = {rollOff(tinted.r * shine), rollOff(tinted.g * shine), rollOff(tinted.b * shine)};
                const float sheen = m.specular * std::pow(nh, m.gloss);
                const Rgb plain = {a.r * light + sheen, a.g * light + sheen, a.b * light + sheen};
                c = mix(plain, metal, m.metal);
            } else {
                const float sheen = m.specular * std::pow(nh, m.gloss);
                c = {a.r * light + sheen, a.g * light + sheen, a.b * light + sheen};
                if (m.reflect > 0.f) {
                    const float spread = 2.f / (m.gloss + 2.f);
                    const float fresnel = 0.04f + 0.96f * std::pow(1.f - nz, 5.f);
                    const float room = roomLight(rx, ry, rz, Lx, Ly, Lz, spread)
                        + (m.gloss > 120.f ? windowPane(rx, ry, rz) : 0.f);
                    const float mirrored = m.reflect * fresnel * room * ao;
                    c = {c.r + mirrored, c.g + mirrored, c.b + mirrored};
                }
            }
            auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
            row[x] = qRgba(byte(c.r), byte(c.g), byte(c.b), byte(m_alpha[i]));
        }
    });
    return out;
}

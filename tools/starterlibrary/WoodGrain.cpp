#include "WoodGrain.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>

namespace {

using ArtMath::clamp01;
using ArtMath::fract;
using ArtMath::kPi;
using ArtMath::smoothstep;

// The pith's course along the board is sampled this often (pixels).
constexpr float kPithStep = 8.f;

// A smooth 1-D value noise from the hash, in -1..1: cheap wobble for edges.
float wobble(const PeriodicNoise& n, float x, int salt)
{
    const float f = std::floor(x);
    const float t = x - f;
    const float a = n.random(int(f), salt, 301) * 2.f - 1.f;
    const float b = n.random(int(f) + 1, salt, 301) * 2.f - 1.f;
    const float u = t * t * (3.f - 2.f * t);
    return a + (b - a) * u;
}

} // namespace

WoodGrain::Look WoodGrain::withPith(Look look, float pithSide)
{
    if (!std::isnan(pithSide)) {
        // A wide board sawn near the heart at a slant to it: along the board
        // the cut passes through several rings, which open into tall nested
        // arches over the pith instead of running as stripes.
        look.pithSide = pithSide;
        look.pithDepth *= 0.75f;
        look.pithSwing = std::max(look.pithSwing, 170.f);
    }
    return look;
}

WoodGrain::Look WoodGrain::look(Species species)
{
    Look L{};
    switch (species) {
    case Species::Oak: // quarter-sawn white oak, waxed
        L = {Cut::Quarter, rgb(0xC89862), rgb(0xC08C55), 24.f, 0.45f, 0.5f, 0.3f, 0.f, rgb(0x9C7246), 0.18f,
             1.f, 15.f, 0.95f, 0.03f, 0.42f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.5f, 0.f};
        break;
    case Species::Walnut: // flat-sawn black walnut, oiled
        L = {Cut::Flat, rgb(0x6F4C36), rgb(0x533624), 21.f, 0.75f, 0.3f, 0.45f, 0.16f, rgb(0x3E302E), 0.45f,
             0.6f, 13.f, 0.45f, 0.12f, 0.4f, 0.f, 0.f, 1.7f, 0.f, 0.f, 700.f, 60.f, -0.35f, 0.6f};
        break;
    case Species::Cherry: // flat-sawn cherry, aged to a warm red-brown
        L = {Cut::Flat, rgb(0xB4693F), rgb(0x9E522F), 17.f, 0.35f, 0.3f, 0.45f, 0.15f, rgb(0x7E3E24), 0.2f,
             0.3f, 6.f, 0.25f, 0.15f, 0.14f, 0.f, 1.f, 0.f, 0.f, 0.f, 800.f, 50.f, -0.2f, 0.65f};
        break;
    case Species::Ebony: // near-black with faint brown stripes, polished
        L = {Cut::Flat, rgb(0x2B241F), rgb(0x17120F), 11.f, 0.4f, 0.4f, 0.55f, 0.f, rgb(0x4C3828), 0.4f, 0.35f,
             6.f, 0.12f, 0.1f, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 900.f, 50.f, -0.6f, 0.5f};
        break;
    case Species::BarnWood: // weathered softwood boards
        L = {Cut::Flat, rgb(0xA69F95), rgb(0x6E675D), 21.f, 1.25f, 0.22f, 0.55f, 0.f, rgb(0x7A6654), 0.f, 0.f,
             0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 420.f, 120.f, -1.1f, 0.4f};
        break;
    case Species::Maple: // pale hard maple with a faint ripple
        L = {Cut::Flat, rgb(0xE6D0A6), rgb(0xD5B886), 15.f, 0.35f, 0.3f, 0.4f, 0.18f, rgb(0xBC9A6C), 0.1f, 0.35f,
             6.f, 0.14f, 0.08f, 0.2f, 0.f, 0.f, 0.f, 0.35f, 0.f, 800.f, 55.f, -0.3f, 0.6f};
        break;
    }
    return L;
}

WoodGrain::WoodGrain(Species species, quint32 seed, float width, float period, float scale, float pithSide)
    : m_species(species)
    , m_look(withPith(look(species), pithSide))
    , m_noise(seed)
    , m_width(width)
    , m_period(period)
    , m_scale(scale)
    , m_length(period > 0 ? period : 4000.f * scale)
{
    switch (species) {
    case Species::Oak:
        m_finish = {0.f, 0.07f, 18.f};
        break;
    case Species::Walnut:
        m_finish = {0.f, 0.09f, 26.f, 0.35f};
        break;
    case Species::Cherry:
        m_finish = {0.f, 0.12f, 30.f, 0.45f};
        break;
    case Species::Ebony:
        m_finish = {0.f, 0.12f, 400.f, 1.f};
        break;
    case Species::BarnWood:
        m_finish = {0.f, 0.012f, 6.f};
        break;
    case Species::Maple:
        m_finish = {0.f, 0.12f, 30.f};
        break;
    }
    const Look& L = m_look;
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;

    // The pith's course: for a repeating strip it comes back to where it
    // started after one period, wandering on the way; a board that does not
    // repeat runs at a slant to the pith.
    const int samples = int(std::ceil(m_length / kPithStep)) + 2;
    m_pithX.resize(size_t(samples));
    m_pithZ.resize(size_t(samples));
    const float phase1 = 2.f * kPi * n.random(1, 2, 3), phase2 = 2.f * kPi * n.random(4, 5, 6);
    const float phase3 = 2.f * kPi * n.random(7, 8, 9);
    for (int i = 0; i < samples; ++i) {
        const float v = float(i) * kPithStep;
        const float a = 2.f * kPi * v / m_length;
        const float slow = n.fbm(2.3f, alongY(v, 5), 0, alongPeriod(5), 3);
        float x, z;
        // Boards for mouldings are mostly cut beside the pith, not over it:
        // the rings cross the face as lines along the board, and only where
        // the pith wanders close do they open into arches.
        if (m_period > 0) {
            x = L.pithSide + L.pithWander * (0.7f * std::sin(a + phase3) + 0.5f * n.fbm(7.1f, alongY(v, 3), 0, alongPeriod(3), 2));
            z = 0.55f * std::sin(a + phase1) + 0.3f * std::sin(2.f * a + phase2) + 0.35f * slow;
        } else {
            x = L.pithSide + L.pithWander * (0.2f + 0.6f * n.fbm(7.1f, alongY(v, 2), 0, 0, 2));
            z = 1.4f * (v / m_length - 0.5f) + 0.3f * slow;
        }
        m_pithX[size_t(i)] = m_width * x;
        m_pithZ[size_t(i)] = (L.pithDepth + L.pithSwing * z) * k;
    }

    // Rings of uneven width: good years and lean ones come in runs.
    const float reach = (L.pithDepth + 2.f * L.pithSwing) * k + 2.f * m_width + 800.f * k;
    float radius = L.cut == Cut::Quarter ? -400.f * k : 0.f;
    for (int i = 0; radius < reach; ++i) {
        const float trend = n.noise(float(i) * 0.13f, 5.5f, 0, 0, 31);
        const float year = n.random(i, 17, 33) * 2.f - 1.f;
        const float w = L.ringWidth * k * std::exp(L.ringSpread * (0.7f * trend + 0.45f * year));
        m_ringStart.push_back(radius);
        m_ringTone.push_back(0.65f + 0.7f * n.random(i, 91, 35));
        radius += std::max(3.f * k, w);
    }
    m_ringStart.push_back(radius);

    if (L.weathered > 0.f) {
        const float P = m_length;
        // Knots, one every 300 to 900 pixels of board but never evenly: some
        // stretches are clear, others carry two close together.
        for (float v = 200.f * k * n.random(1, 1, 71); v < P - 150.f * k;) {
            const int j = int(m_knots.size());
            const float size = n.random(j, 2, 71);
            const float radius = (12.f + 34.f * size * size) * k;
            Knot knot;
            knot.s = m_width * (0.14f + 0.72f * n.random(j, 3, 71));
            knot.v = v;
            knot.radius = radius;
            knot.stretch = 1.f + 1.4f * n.random(j, 4, 71) * n.random(j, 5, 71);
            knot.push = (1.3f + 1.f * n.random(j, 6, 71)) * radius;
            knot.ringWidth = (3.f + 3.f * n.random(j, 7, 71)) * k;
            knot.checkAngle = 2.f * kPi * n.random(j, 8, 71);
            knot.checkShare = n.random(j, 11, 71);
            knot.loose = n.random(j, 9, 71) < 0.4f;
            // The last knot keeps clear of the repeat, where the strip runs on into its start.
            if (m_period > 0 && v + 3.5f * radius * knot.stretch > P - 200.f * k * n.random(1, 1, 71))
                break;
            m_knots.push_back(knot);
            const float gap = n.random(j, 10, 71);
            v += (220.f + 1100.f * gap * gap) * k + 3.f * radius * knot.stretch;
        }
        // Nail holes, in pairs across the board where it crossed a joist, a
        // few to a board and not evenly spaced.
        const int pairs = m_period > 0 ? 2 + int(n.random(3, 1, 77) * 2.f) : 1;
        for (int p = 0; p < pairs; ++p) {
            const float v = (float(p) + 0.15f + 0.7f * n.random(p, 2, 77)) * P / float(pairs);
            for (int side = 0; side < 2; ++side) {
                if (n.random(p, 10 + side, 77) < 0.25f)
                    continue; // one of the pair was never driven
                const float s = m_width * (side == 0 ? 0.27f : 0.7f) + m_width * 0.14f * (n.random(p, 4 + side, 77) - 0.5f);
                m_nails.push_back({s, v + 60.f * k * (n.random(p, 6 + side, 77) - 0.5f),
                                   (9.f + 6.f * n.random(p, 8 + side, 77)) * k, 0.6f * (n.random(p, 9 + side, 77) - 0.5f)});
            }
        }
        // Checks that open along a ring boundary: a few long ones and more
        // short hairline ones.
        const int splits = m_period > 0 ? 5 + int(n.random(5, 1, 79) * 5.f) : 2;
        for (int j = 0; j < splits; ++j) {
            const float v0 = n.random(j, 1, 79) * P;
            const float s = m_width * (0.08f + 0.84f * n.random(j, 2, 79));
            float pp;
            const float r = ringRadius(s, v0, 0.f, &pp);
            int index;
            float phase, w;
            ringAt(r, &index, &phase, &w);
            const float longish = n.random(j, 3, 79);
            const float length = (m_period > 0 ? (0.02f + 0.2f * longish * longish) * P : 0.5f * P);
            const float width = (1.5f + 6.5f * n.random(j, 4, 79) * (0.3f + 0.7f * longish)) * k;
            m_splits.push_back({index, v0, length, width});
        }
    }
}

float WoodGrain::alongFrom(float v, float v0) const
{
    float dv = v - v0;
    if (m_period > 0)
        dv -= m_period * std::round(dv / m_period);
    return dv;
}

Rgb WoodGrain::cutColour() const
{
    return mix(m_look.early, rgb(0xF2E2C4), m_species == Species::Ebony ? 0.1f : 0.3f);
}

float WoodGrain::alongY(float v, float cells) const
{
    return v / m_length * float(std::max(1, int(std::lround(cells))));
}

int WoodGrain::alongPeriod(float cells) const
{
    return m_period > 0 ? std::max(1, int(std::lround(cells))) : 0;
}

float WoodGrain::ringRadius(float s, float v, float depth, float* perPixel) const
{
    const Look& L = m_look;
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    // The pith at v, interpolated, and how fast it moves.
    float f = v / kPithStep;
    const int count = int(m_pithX.size());
    if (m_period > 0) {
        const float cycle = m_length / kPithStep;
        f = f - cycle * std::floor(f / cycle);
    }
    f = std::clamp(f, 0.f, float(count - 2));
    const int i = std::min(int(f), count - 2);
    const float t = f - float(i);
    const float px = m_pithX[size_t(i)] + (m_pithX[size_t(i) + 1] - m_pithX[size_t(i)]) * t;
    const float pz = m_pithZ[size_t(i)] + (m_pithZ[size_t(i) + 1] - m_pithZ[size_t(i)]) * t;
    const float dpx = (m_pithX[size_t(i) + 1] - m_pithX[size_t(i)]) / kPithStep;
    const float dpz = (m_pithZ[size_t(i) + 1] - m_pithZ[size_t(i)]) / kPithStep;

    float r, ds, dv;
    if (L.cut == Cut::Quarter) {
        // Rings stand across the face: straight lines along the board that
        // drift a little, leaning slightly as the cut goes deeper.
        const float drift = 0.12f * (px - 0.5f * m_width);
        r = s + drift + 0.2f * depth;
        ds = 1.f;
        dv = 0.12f * std::abs(dpx);
    } else {
        const float dx = s - px;
        const float dz = pz + depth;
        r = std::sqrt(dx * dx + dz * dz);
        ds = std::abs(dx) / r;
        dv = std::abs(dz * dpz - dx * dpx) / r;
    }
    // Round a knot the rings swerve, closing into eyes about it.
    for (const Knot& knot : m_knots) {
        const float kv = alongFrom(v, knot.v) / (knot.stretch * 3.2f * knot.radius);
        const float ks = (s - knot.s) / (1.5f * knot.radius);
        const float e2 = ks * ks + kv * kv;
        if (e2 < 9.f) {
            const float bump = knot.push * std::exp(-e2);
            r += bump;
            ds += std::abs(2.f * ks * bump / (1.5f * knot.radius));
            dv += std::abs(2.f * kv * bump / (knot.stretch * 3.2f * knot.radius));
        }
    }
    // Rings are never quite round: they swell and pinch here and there.
    r += 0.35f * L.ringWidth * k
        * n.fbm(s / (170.f * k), alongY(v, m_length / (900.f * k)), 0, alongPeriod(m_length / (900.f * k)), 2);
    if (L.wave > 0.f) {
        // Wavy grain: the fibres swing from side to side in patches, in waves
        // of uneven length and height.
        const float patch = smoothstep(-0.25f, 0.35f, n.fbm(r / (260.f * k), alongY(v, m_length / (700.f * k)), 0,
                                                            alongPeriod(m_length / (700.f * k)), 2));
        const float cells = m_length / (70.f * k);
        const float wave = n.fbm(r / (420.f * k) + 3.1f, alongY(v, cells), 0, alongPeriod(cells), 2, 0.35f);
        const float swing = 1.6f * L.wave * k * (0.3f + 0.7f * patch);
        r += swing * wave;
        dv += swing * 2.5f / (70.f * k);
    }
    *perPixel = std::max(0.05f, std::sqrt(ds * ds + dv * dv));
    return r;
}

void WoodGrain::ringAt(float radius, int* index, float* phase, float* width) const
{
    const auto it = std::upper_bound(m_ringStart.begin(), m_ringStart.end(), radius);
    int i = int(it - m_ringStart.begin()) - 1;
    i = std::clamp(i, 0, int(m_ringStart.size()) - 2);
    const float start = m_ringStart[size_t(i)];
    const float w = m_ringStart[size_t(i) + 1] - start;
    *index = i;
    *width = w;
    *phase = clamp01((radius - start) / w);
}

float WoodGrain::pores(float s, float v, float depth, float* bump) const
{
    const Look& L = m_look;
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    const float size = L.poreSize * k;
    // Pores are scattered: each cell of a loose lattice may hold one, placed
    // anywhere in it, so they never line up in columns or step along in rows.
    const float column = 2.2f * size + 1.f;
    const float mean = L.poreLength * k;
    // Ring-porous wood packs its earlywood pores end to end.
    float segment = (L.earlyPores > 0.5f ? 1.5f : 2.6f) * mean;
    int segments = 0;
    if (m_period > 0) {
        segments = std::max(1, int(std::lround(m_period / segment)));
        segment = m_period / float(segments);
    }
    const float most = L.earlyPores + L.latePores;
    const int j0 = int(std::floor(s / column));
    float cover = 0.f;
    for (int j = j0 - 1; j <= j0 + 1; ++j) {
        const float offset = n.random(j, 2, 401) * segment;
        const float along = v + offset;
        const int raw = int(std::floor(along / segment));
        const float within = along - float(raw) * segment;
        const int kk = segments > 0 ? ((raw % segments) + segments) % segments : raw;
        const float chance = n.random(j, kk, 403);
        if (chance >= most)
            continue;
        const float centre = (float(j) + 0.08f + 0.84f * n.random(j, kk, 411)) * column;
        const float ds = std::abs(s - centre);
        if (ds > 1.4f * size + 1.f)
            continue;
        // Lengths spread widely: many short pores, a few long vessel lines.
        const float spread = n.random(j, kk, 405);
        const float length = std::min(segment, mean * (0.3f + 2.3f * spread * spread * spread));
        const float start = n.random(j, kk, 407) * (segment - length);
        const float x = within - start;
        if (x <= 0.f || x >= length)
            continue;
        // Whether this cell holds a pore depends on where its middle falls in
        // the growth ring: ring-porous wood packs its large pores into the
        // earlywood, a band whose width changes from year to year and along
        // the board.
        const float vc = v - x + 0.5f * length;
        float perPixel;
        const float rc = ringRadius(centre, vc, depth, &perPixel);
        int ring;
        float phase, ringWidth;
        ringAt(rc, &ring, &phase, &ringWidth);
        const float cellsAlong = m_length / (420.f * k);
        const float bandPixels = k
            * (2.5f + 4.f * n.random(ring, 3, 413)
               + 2.f * n.noise(float(ring) * 0.71f, alongY(vc, cellsAlong), 0, alongPeriod(cellsAlong), 41));
        const float band = std::min(0.55f, std::max(0.5f * k, bandPixels) / ringWidth);
        const float early = 1.f - smoothstep(0.6f * band, 1.1f * band, phase);
        if (chance >= L.earlyPores * early + L.latePores)
            continue;
        // The first pores of the year are the largest; the latewood's are small.
        const float grade = early > 0.5f ? 1.f - 0.35f * phase / band : 0.45f;
        const float taper = std::sqrt(clamp01(std::min(x, length - x) / (0.3f * std::min(length, 2.f * mean))));
        const float half = size * grade * (0.65f + 0.6f * n.random(j, kk, 409)) * taper;
        const float depthShade = 0.65f + 0.35f * n.random(j, kk, 415);
        cover = std::max(cover, clamp01(half + 0.5f - ds) * depthShade);
    }
    *bump -= 0.6f * k * cover;
    return cover;
}

float WoodGrain::rayFleck(float s, float v) const
{
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    // The rays are ribbons standing across the rings; the saw cuts them
    // slightly off their plane, so each shows as a flake along the grain,
    // slanting a little across the ring lines, ragged and broken where the
    // ray dives out of the face.
    const float cs = 40.f * k;
    float cv = 120.f * k;
    int rows = 0;
    if (m_period > 0) {
        rows = std::max(1, int(std::lround(m_period / cv)));
        cv = m_period / float(rows);
    }
    const int i0 = int(std::floor(s / cs)), j0 = int(std::floor(v / cv));
    float cover = 0.f;
    for (int i = i0 - 1; i <= i0 + 1; ++i)
        for (int j = j0 - 1; j <= j0 + 1; ++j) {
            const int jj = rows > 0 ? ((j % rows) + rows) % rows : j;
            // Flecks come in drifts: some stretches of the board are full of them.
            const float drift = n.random(i / 2, jj / 3, 501);
            if (n.random(i, jj, 503) > 0.2f + 0.7f * drift)
                continue;
            const float cx = (float(i) + 0.1f + 0.8f * n.random(i, jj, 505)) * cs;
            const float cy = (float(j) + n.random(i, jj, 507)) * cv;
            const float angle = (n.random(i, jj, 509) - 0.5f) * 0.4f + 0.12f * (drift - 0.5f);
            const float r = n.random(i, jj, 511);
            const float length = (28.f + 150.f * r * r) * k;
            const float width = (2.5f + 7.f * n.random(i, jj, 513) + 0.04f * length) * k;
            if (rows > 0) {
                // The strip's repeat falls between flecks, never through one.
                const float reach = 0.5f * length + width;
                const float at = (float(jj) + n.random(i, jj, 507)) * cv;
                if (at < reach || at > m_period - reach)
                    continue;
            }
            const float dx = s - cx, dy = v - cy;
            const float ca = std::cos(angle), sa = std::sin(angle);
            const float a = dy * ca + dx * sa;  // along the flake
            const float b = dx * ca - dy * sa;  // across it
            const float x = 2.f * a / length;
            if (std::abs(x) >= 1.f || std::abs(b) > width + 2.f * k)
                continue;
            // Lens-shaped, its edges ragged, pinched here and there to nothing.
            const float body = 0.45f + 0.75f * wobble(n, a / (19.f * k) + float(i) * 3.7f, jj * 131 + i);
            const float half = 0.5f * width * std::sqrt(1.f - x * x) * body
                + 0.08f * width * wobble(n, a / (3.5f * k), i * 71 + jj + 9);
            const float offset = 0.3f * width * wobble(n, a / (11.f * k), i * 29 + jj + 5);
            cover = std::max(cover, clamp01(half + 0.5f - std::abs(b - offset)) * (0.7f + 0.3f * n.random(i, jj, 515)));
        }
    return cover;
}

float WoodGrain::gumFleck(float s, float v) const
{
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    const float cs = 46.f * k;
    float cv = 240.f * k;
    int rows = 0;
    if (m_period > 0) {
        rows = std::max(1, int(std::lround(m_period / cv)));
        cv = m_period / float(rows);
    }
    const int i0 = int(std::floor(s / cs)), j0 = int(std::floor(v / cv));
    float cover = 0.f;
    for (int i = i0 - 1; i <= i0 + 1; ++i)
        for (int j = j0 - 1; j <= j0 + 1; ++j) {
            const int jj = rows > 0 ? ((j % rows) + rows) % rows : j;
            const float cluster = n.random(i / 3, jj / 3, 601);
            if (n.random(i, jj, 603) > (cluster < 0.3f ? 0.45f : 0.04f))
                continue;
            const float cx = (float(i) + n.random(i, jj, 605)) * cs;
            const float cy = (float(j) + n.random(i, jj, 607)) * cv;
            const float length = (10.f + 45.f * n.random(i, jj, 609)) * k;
            const float dy = v - cy;
            const float x = 2.f * dy / length;
            if (std::abs(x) >= 1.f)
                continue;
            // A gum fleck is a short dark spindle along the fibres, fading at
            // its ends, darkest along its middle, its edges soft.
            const float drift = 0.8f * k * wobble(n, dy / (9.f * k), i * 13 + jj);
            const float half = (0.5f + 1.1f * n.random(i, jj, 613)) * k * (1.f - x * x)
                * (0.75f + 0.25f * wobble(n, dy / (4.f * k), i * 17 + jj));
            const float d = std::abs(s - cx - drift);
            cover = std::max(cover, clamp01((half + 0.7f - d) / 1.4f) * (0.55f + 0.45f * n.random(i, jj, 611)));
        }
    return cover;
}

WoodGrain::Weather WoodGrain::weathering(float s, float v, float radius) const
{
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    Weather w;
    for (const Nail& nail : m_nails) {
        const float dv = alongFrom(v, nail.v);
        const float ds = s - nail.s;
        if (std::abs(dv) > 12.f * nail.size || std::abs(ds) > 5.f * nail.size)
            continue;
        // A cut nail's hole: squarish, a little turned, its edges crushed.
        const float c = std::cos(nail.turn), sn = std::sin(nail.turn);
        const float a = (ds * c + dv * sn) / nail.size, b = (-ds * sn + dv * c) / (nail.size * 0.8f);
        const float d = std::pow(std::pow(std::abs(a), 4.f) + std::pow(std::abs(b), 4.f), 0.25f);
        const float ragged = 0.12f * wobble(n, std::atan2(b, a) * 3.f + nail.v, 7);
        w.hole = std::max(w.hole, clamp01((1.f + ragged - d) * nail.size + 0.5f));
        // Iron stain bleeding along the grain, uneven.
        const float e = (ds * ds) / (1.5f * 1.5f * nail.size * nail.size) + (dv * dv) / (5.5f * 5.5f * nail.size * nail.size);
        w.stain = std::max(w.stain, std::exp(-e) * (0.6f + 0.4f * wobble(n, dv / (5.f * k) + ds / (3.f * k), 11)));
    }
    for (const Split& split : m_splits) {
        float dv = v - split.v0;
        if (m_period > 0)
            dv -= m_period * std::floor(dv / m_period);
        if (dv < 0.f || dv > split.length)
            continue;
        const float t = dv / split.length;
        const float boundary = m_ringStart[size_t(split.ring)];
        // The check runs along the ring boundary but jumps a little where the
        // fibres tore.
        const float d = std::abs(radius - boundary + 1.2f * k * wobble(n, dv / (9.f * k), split.ring + 40));
        const float open = split.width * std::pow(std::sin(kPi * t), 0.6f)
            * (0.55f + 0.45f * wobble(n, dv / (17.f * k), split.ring));
        const float half = 0.5f * open;
        w.split = std::max(w.split, clamp01(half + 0.5f - d));
        w.lip = std::max(w.lip, std::exp(-std::pow((d - half) / (2.f * k), 2.f)) * std::sin(kPi * t));
    }
    for (const Knot& knot : m_knots) {
        const float dv = alongFrom(v, knot.v);
        const float ds = s - knot.s;
        const float reach = 2.2f * knot.radius;
        if (std::abs(ds) > reach || std::abs(dv) > reach * knot.stretch)
            continue;
        // The knot's outline is not a true ellipse: the branch's rings grew unevenly.
        const float angle = std::atan2(dv / knot.stretch, ds);
        const float outline = 1.f + 0.08f * wobble(n, angle * 2.5f + knot.v, 21) + 0.05f * std::sin(2.f * angle + knot.s);
        const float e = std::hypot(ds, dv / knot.stretch) / (knot.radius * outline);
        const float pixels = (1.f - e) * knot.radius; // inside, towards the edge
        // A sound knot grows into the wood round it; a dead one is sharply ringed.
        w.knot = std::max(w.knot, knot.loose ? clamp01(pixels + 0.5f) : smoothstep(-3.f * k, 3.f * k, pixels));
        w.pitch = std::max(w.pitch, std::exp(-std::pow(std::max(0.f, e - 1.f) / 0.5f, 2.f)) * (1.f - w.knot));
        if (e < 1.15f) {
            // The branch's own rings round its pith, with a crisp dark line at
            // each; weathered end grain is rough and pitted between them.
            const float ring = e * knot.radius / knot.ringWidth + 0.4f * wobble(n, angle * 4.f, 23);
            const float toLine = (1.f - fract(ring)) * knot.ringWidth;
            const float line = 0.45f * (1.f - smoothstep(0.4f * k, 1.6f * k, toLine));
            // A dead knot sits in a ring of dark bark.
            const float bark = knot.loose ? std::exp(-std::pow(pixels / (2.5f * k), 2.f)) : 0.f;
            w.knotLine = std::max(w.knotLine, std::max(0.7f * line * clamp01(pixels + 0.5f), bark));
            w.knotRough = n.noise(ds / (1.1f * k) + knot.s, dv / (1.1f * k), 0, 0, 27) * clamp01(pixels + 0.5f);
            // As it dried the knot split from its pith outwards: a few radial
            // checks, hairline at the middle and opening towards the edge,
            // each wandering a little.
            const int checks = 2 + int(3.f * knot.checkShare);
            for (int c = 0; c < checks; ++c) {
                const float turn = knot.checkAngle + 2.f * kPi * (float(c) + 0.35f * wobble(n, float(c) * 1.7f, 29 + c)) / float(checks);
                const float bend = 0.09f * wobble(n, e * 2.2f + float(c) * 5.3f, 31 + c);
                float d = angle - turn - bend;
                d -= 2.f * kPi * std::round(d / (2.f * kPi));
                if (std::abs(d) > 0.5f * kPi)
                    continue;
                const float reachOut = 0.85f + 0.25f * n.random(int(knot.v), c, 73);
                const float rho = e * knot.radius;
                const float lateral = std::abs(rho * std::sin(d));
                const float half = 0.5f * k * (0.4f + 3.2f * e * e) * (0.7f + 0.3f * wobble(n, e * 9.f, 33 + c));
                const float along = smoothstep(0.08f, 0.22f, e) * (1.f - smoothstep(reachOut - 0.15f, reachOut + 0.05f, e));
                w.knotCheck = std::max(w.knotCheck, along * clamp01(half + 0.5f - lateral));
            }
        }
    }
    return w;
}

WoodGrain::Sample WoodGrain::at(float s, float v, float depth) const
{
    const Look& L = m_look;
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    const float P = m_length;
    auto cells = [&](float pixels) { return P / (pixels * k); }; // lattice cells for a feature size

    float perPixel;
    const float r = ringRadius(s, v, depth, &perPixel);
    int index;
    float phase, ringWidth;
    ringAt(r, &index, &phase, &ringWidth);
    const float tone = m_ringTone[size_t(index)];

    // Latewood builds up through the ring and ends in a crisp line where the
    // next year's earlywood starts.
    const float lateStart = 1.f - L.lateShare;
    float late = smoothstep(lateStart - 0.2f, lateStart + 0.12f, phase);
    const float toEnd = (1.f - phase) * ringWidth / std::max(0.35f, perPixel);
    late *= clamp01(toEnd + 0.3f);
    const float line = L.lineDark * late * (1.f - smoothstep(0.5f, 2.5f, toEnd));

    Sample out;
    Rgb c = mix(L.early, L.late, clamp01(L.ringContrast * late * tone));
    c = scaled(c, 1.f - line);
    if (L.earlyPores > 0.5f) {
        // Ring-porous wood: the band of open pores at the start of each ring
        // reads as a darker line.
        const float band = std::min(0.5f, 5.5f * k / ringWidth);
        const float zone = (1.f - smoothstep(band * 0.8f, band * 1.3f, phase)) * clamp01(phase * ringWidth / std::max(0.35f, perPixel) + 0.5f);
        c = scaled(c, 1.f - 0.08f * zone);
    }

    // Fibres along the grain, colour streaks that follow the rings, and a
    // slow drift of colour along the board.
    const float fibres = 0.6f * n.noise(r / (1.4f * k), alongY(v, cells(38.f)), 0, alongPeriod(cells(38.f)), 9)
        + 0.4f * n.noise(r / (4.5f * k) + 2.3f, alongY(v, cells(160.f)), 0, alongPeriod(cells(160.f)), 10);
    const float drift = n.fbm(s / (300.f * k) + 3.3f, alongY(v, cells(2200.f)), 0, alongPeriod(cells(2200.f)), 2);
    if (L.streakAmount > 0.f) {
        const float streak = smoothstep(0.1f, 0.55f, n.fbm(r / (55.f * k) + 9.1f, alongY(v, cells(1500.f)), 0,
                                                          alongPeriod(cells(1500.f)), 3));
        c = mix(c, L.streak, L.streakAmount * streak);
    }
    c = scaled(c, (1.f + 0.035f * fibres) * (1.f + 0.08f * drift));
    out.bump = 0.15f * k * fibres;

    if (L.poreSize > 0.f) {
        const float pore = pores(s, v, depth, &out.bump);
        c = scaled(c, 1.f - L.poreDark * pore);
        out.gloss *= 1.f - 0.6f * pore;
    }
    if (L.rays > 0.f) {
        // Ray flecks: dense, pale and lustrous, lying over the pores.
        const float fleck = L.rays * rayFleck(s, v);
        const Rgb pale = mix(scaled(L.early, 1.04f), rgb(0xD09F5E), 0.45f);
        c = mix(c, pale, 0.28f * fleck);
        out.gloss *= 1.f + 3.f * fleck;
        out.bump += 0.04f * k * fleck;
    }
    if (L.gum > 0.f) {
        const float gum = L.gum * gumFleck(s, v);
        c = mix(c, rgb(0x5A2A18), 0.6f * gum);
    }
    if (L.curl > 0.f) {
        // Ripples across the grain that turn towards and away from the light.
        const float cycles = std::max(1.f, std::round(P / (11.f * k)));
        const float bend = 2.f * n.fbm(s / (120.f * k), alongY(v, cells(900.f)), 0, alongPeriod(cells(900.f)), 2);
        const float patch =
            smoothstep(-0.1f, 0.45f, n.fbm(s / (160.f * k) + 1.9f, alongY(v, cells(700.f)), 0, alongPeriod(cells(700.f)), 2));
        const float ripple = std::sin(2.f * kPi * (v / P * cycles + bend));
        out.bump += L.curl * 0.25f * k * patch * ripple;
        c = scaled(c, 1.f + 0.035f * L.curl * patch * ripple);
    }
    if (L.weathered > 0.f) {
        // How the weather took the board varies along it and across it: long
        // patches silvered pale and worn deep, others sheltered, browner and
        // smoother, and darker where water stood.
        auto patch = [&](float across, float alongPixels, float salt, int octaves) {
            return n.fbm(s / (across * k) + salt, alongY(v, cells(alongPixels)), 0, alongPeriod(cells(alongPixels)),
                         octaves);
        };
        const float exposure = smoothstep(-0.45f, 0.5f, patch(120.f, 1300.f, 5.5f, 3));
        const float damp = smoothstep(0.15f, 0.65f, patch(45.f, 600.f, 8.1f, 3));
        const float wear = 0.35f + 0.9f * smoothstep(-0.5f, 0.6f, patch(80.f, 1700.f, 3.7f, 2));
        // Latewood stays darker and harder; earlywood silvers paler.
        const float lateShade = clamp01(0.65f * late * tone);
        const Rgb silver = mix(rgb(0xADA9A1), rgb(0x76716A), lateShade);
        const Rgb brown = mix(rgb(0x8F8272), rgb(0x5A4D41), lateShade);
        c = mix(mix(brown, silver, exposure), c, 0.15f);
        c = scaled(c, 1.f - 0.16f * damp);
        // Fine streaks where rain ran down the grain, in some places more than others.
        const float streak = patch(6.f, 500.f, 2.9f, 2) * smoothstep(-0.2f, 0.5f, patch(70.f, 900.f, 6.6f, 2));
        c = scaled(c, 1.f + 0.07f * streak);
        // Open fibres, bleached on top with grime between: short, broken and
        // in patches, most where the board wore most; and a fine roughness
        // over everything.
        const float fibrePatch = smoothstep(-0.3f, 0.45f, patch(25.f, 260.f, 9.7f, 2));
        const float hair = fibrePatch
            * n.noise(r / (1.1f * k) + 4.1f, alongY(v, cells(22.f)), 0, alongPeriod(cells(22.f)), 12);
        const float rough = n.noise(s / (1.3f * k), alongY(v, cells(3.f)), 0, alongPeriod(cells(3.f)), 13);
        const float grime = smoothstep(-0.1f, 0.6f, n.fbm(r / (30.f * k) + 1.7f, alongY(v, cells(500.f)), 0,
                                                          alongPeriod(cells(500.f)), 3));
        c = scaled(c, (1.f + 0.05f * hair * wear) * (1.f - 0.14f * grime * (1.f - late)));
        // Raised grain: the soft earlywood has worn away between the latewood
        // ridges, deepest where the weather hit hardest.
        const float ridge = late * clamp01(toEnd + 0.3f);
        // The worn earlywood is torn into fibres along the grain, not left smooth.
        const float torn = (1.f - late)
            * n.noise(r / (0.8f * k) + 6.3f, alongY(v, cells(14.f)), 0, alongPeriod(cells(14.f)), 14);
        out.bump += L.weathered * k
            * (wear * ((0.6f + 0.9f * tone) * ridge - 1.f + 0.45f * hair + 0.35f * torn) + 0.25f * streak
               + 0.18f * rough);
        c = scaled(c, 1.f + 0.04f * torn);
        c = scaled(c, 1.f + 0.03f * rough);

        const Weather w = weathering(s, v, r);
        if (w.knot > 0.f || w.pitch > 0.f) {
            // Knots: hard and resinous, they weather dark grey rather than
            // silver and stand a little proud; the resin greys the wood round them.
            c = mix(c, scaled(c, 0.72f), 0.6f * w.pitch);
            const Rgb face = mix(rgb(0x5B5650), rgb(0x45403A), 1.f - exposure);
            const Rgb knot = mix(scaled(face, 1.f + 0.05f * w.knotRough), rgb(0x24211E), w.knotLine);
            c = mix(c, scaled(knot, 1.f + 0.04f * rough), w.knot);
            out.bump = out.bump * (1.f - w.knot)
                + w.knot * k * (0.5f - 0.8f * w.knotLine + 0.15f * w.knotRough);
            c = mix(c, rgb(0x161412), 0.9f * w.knotCheck);
            out.bump -= 6.f * k * w.knotCheck;
        }
        c = mix(c, rgb(0x3A3530), 0.5f * w.stain * (0.6f + 0.4f * (1.f - late)));
        c = mix(c, rgb(0xB9B4AC), 0.25f * w.lip * (1.f - w.split));
        out.bump += 0.6f * k * w.lip;
        c = mix(c, rgb(0x1E1B18), 0.9f * w.split);
        out.bump -= 9.f * k * w.split;
        c = mix(c, rgb(0x16130F), 0.92f * w.hole);
        out.bump -= 10.f * k * w.hole;
    }
    out.albedo = c;
    return out;
}

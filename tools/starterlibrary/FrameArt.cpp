#include "FrameArt.h"

#include "Noise.h"
#include "Relief.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>

namespace FrameArt {
namespace {

constexpr float kPi = 3.14159265f;

float clamp01(float v)
{
    return std::clamp(v, 0.f, 1.f);
}

float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}

float fract(float v)
{
    return v - std::floor(v);
}

// ---------------------------------------------------------------------------
// Profiles: the height of a moulding across its thickness, outer edge at u = 0.

enum class Shape { Flat, Linear, Convex, Concave, Bead };

struct Segment {
    float u0, u1;
    Shape shape;
    float h0, h1; // start and end height; for Bead the base and the bead's height
    int zone;     // which finish the designs paint this band with
};
using Profile = std::vector<Segment>;

float shapeValue(Shape shape, float t, bool rising)
{
    switch (shape) {
    case Shape::Flat:
        return 0.f;
    case Shape::Linear:
        return t;
    case Shape::Convex: // rounded over: steep at the low end
        return rising ? std::sqrt(1.f - (1.f - t) * (1.f - t)) : 1.f - std::sqrt(std::max(0.f, 1.f - t * t));
    case Shape::Concave: // hollowed: steep at the high end
        return rising ? 1.f - std::sqrt(std::max(0.f, 1.f - t * t)) : std::sqrt(1.f - (1.f - t) * (1.f - t));
    case Shape::Bead:
        return std::sqrt(std::max(0.f, 1.f - (2.f * t - 1.f) * (2.f * t - 1.f)));
    }
    return 0.f;
}

float profileHeight(const Profile& profile, float u, int* zone)
{
    for (const Segment& s : profile) {
        if (u < s.u1 || &s == &profile.back()) {
            const float t = clamp01((u - s.u0) / (s.u1 - s.u0));
            if (zone)
                *zone = s.zone;
            if (s.shape == Shape::Bead)
                return s.h0 + s.h1 * shapeValue(Shape::Bead, t, true);
            if (s.shape == Shape::Flat)
                return s.h0;
            return s.h0 + (s.h1 - s.h0) * shapeValue(s.shape, t, s.h1 >= s.h0);
        }
    }
    return 0.f;
}

// ---------------------------------------------------------------------------
// Finishes

struct WoodLook {
    Rgb light, dark;
    float ringSpacing; // pixels between growth rings across the face
    float ringContrast;
    float warp;
    float fibre;
    float pores;  // oak's open pores
    float cracks; // weathered checks
    Material finish;
};

WoodLook woodLook(Wood wood)
{
    switch (wood) {
    case Wood::Oak:
        return {rgb(0xC99D63), rgb(0x8A5C2E), 15.f, 0.6f, 1.0f, 0.35f, 0.35f, 0.f, {0.f, 0.06f, 18.f}};
    case Wood::Walnut:
        return {rgb(0x7A4F31), rgb(0x3B2314), 20.f, 0.55f, 1.2f, 0.3f, 0.1f, 0.f, {0.f, 0.1f, 26.f}};
    case Wood::Cherry:
        return {rgb(0xB5653A), rgb(0x7A351C), 24.f, 0.4f, 0.8f, 0.22f, 0.f, 0.f, {0.f, 0.14f, 30.f}};
    case Wood::Ebony:
        return {rgb(0x2C2520), rgb(0x0E0B0A), 9.f, 0.45f, 0.6f, 0.3f, 0.f, 0.f, {0.f, 0.32f, 60.f}};
    case Wood::BarnWood:
        return {rgb(0x9C948A), rgb(0x4F4740), 13.f, 0.5f, 1.5f, 0.6f, 0.f, 1.f, {0.f, 0.02f, 8.f}};
    case Wood::Maple:
        return {rgb(0xE6CFA4), rgb(0xC6A26E), 26.f, 0.3f, 0.8f, 0.18f, 0.f, 0.f, {0.f, 0.1f, 28.f}};
    }
    return woodLook(Wood::Oak);
}

// Wood seen on the face of a board: rings run along the length, warped a
// little. s runs across (pixels), v along; the texture repeats every
// `period` pixels along v (0: no repetition). scale enlarges the pattern.
Rgb woodColor(const WoodLook& look, const PeriodicNoise& n, float s, float v, float period, float scale,
              float* relief = nullptr)
{
    s /= scale;
    v /= scale;
    const float len = period > 0 ? period / scale : 640.f;
    const int p = period > 0 ? 1 : 0;
    auto along = [&](int cells) { return v / len * float(cells); };
    const float warp = n.fbm(s / 160.f, along(2), 0, 2 * p, 2);
    const float drift = n.fbm(s / 500.f + 7.3f, along(1), 0, 1 * p, 2);
    const float ripple = n.noise(s / 40.f + 1.7f, along(6), 0, 6 * p, 7);
    const float ringCoord = s / look.ringSpacing + look.warp * warp + 1.5f * drift + 0.12f * ripple;
    const float ring = fract(ringCoord);
    const float late = smoothstep(0.45f, 0.85f, ring) * (1.f - smoothstep(0.9f, 1.f, ring));
    const float fibres = n.fbm(s / 1.6f, along(40), 0, 40 * p, 3);
    const float blotch = n.fbm(s / 140.f + 3.1f, along(5), 0, 5 * p, 3);
    float t = look.ringContrast * late + look.fibre * 0.5f * fibres + 0.25f * blotch + 0.2f;
    Rgb c = mix(look.light, look.dark, clamp01(t));
    if (look.pores > 0.f) {
        const float pore = n.noise(s / 1.4f + 11.f, along(160), 0, 160 * p, 5);
        if (pore > 0.42f)
            c = scaled(c, 1.f - look.pores * smoothstep(0.42f, 0.6f, pore));
    }
    float h = 0.35f * fibres * look.fibre;
    if (look.cracks > 0.f) {
        const float crack = std::abs(n.fbm(s / 30.f + 5.f, along(3), 0, 3 * p, 3));
        const float deep = 1.f - smoothstep(0.004f, 0.022f, crack);
        c = mix(c, rgb(0x2A241F), 0.85f * deep * look.cracks);
        h -= 3.f * deep * look.cracks;
        const float stain = smoothstep(0.1f, 0.5f, n.fbm(s / 60.f + 9.f, along(6), 0, 6 * p, 3));
        c = mix(c, rgb(0x7A5A3C), 0.35f * stain);
    }
    if (relief)
        *relief = h * scale;
    return c;
}

struct MetalLook {
    Rgb base;
    Rgb bole;  // the red clay under gold leaf, showing where the leaf is worn
    float wear;
    Material finish;
};

MetalLook metalLook(Metal metal)
{
    switch (metal) {
    case Metal::Gold:
        return {rgb(0xE2B85E), rgb(0x8C3A22), 0.25f, {1.f, 0.55f, 26.f}};
    case Metal::AntiqueGold:
        return {rgb(0xC49B4D), rgb(0x7A3020), 0.7f, {0.95f, 0.4f, 18.f}};
    case Metal::Silver:
        return {rgb(0xD3D5D8), rgb(0x3C3A3A), 0.15f, {1.f, 0.5f, 22.f}};
    case Metal::Bronze:
        return {rgb(0xA07A45), rgb(0x3E2A18), 0.35f, {0.85f, 0.35f, 16.f}};
    }
    return metalLook(Metal::Gold);
}

// Metal leaf: square leaves with slightly different sheen, fine mottling, and
// the bole showing through on worn high points.
Rgb metalColor(const MetalLook& look, const PeriodicNoise& n, float s, float v, float period, float scale,
               float heightShare)
{
    s /= scale;
    v /= scale;
    const float len = period > 0 ? period / scale : 640.f;
    const int p = period > 0 ? 1 : 0;
    const int leavesAlong = 8;
    const int leafAlong = int(std::floor(v / len * float(leavesAlong)));
    const int leafAcross = int(std::floor(s / 80.f));
    const float leaf = 0.97f + 0.05f * n.random(p ? ((leafAlong % leavesAlong) + leavesAlong) % leavesAlong : leafAlong,
                                                 leafAcross, 17);
    const float mottle = n.fbm(s / 7.f, v / len * 90.f, 0, 90 * p, 3);
    Rgb c = scaled(look.base, leaf * (1.f + 0.06f * mottle));
    const float wearNoise = n.fbm(s / 18.f + 2.f, v / len * 30.f, 0, 30 * p, 4);
    const float worn = smoothstep(0.72f, 0.95f, heightShare + 0.35f * wearNoise) * look.wear;
    return mix(c, look.bole, worn);
}

// ---------------------------------------------------------------------------
// Building strips: x across (outer edge at 0), y along; repeats along y.

using Painter = std::function<void(Relief&, int x, int y, float u, int zone, float height)>;

Relief buildStrip(const Profile& profile, int width, int length, float heightScale, const Painter& paint)
{
    Relief r(width, length);
    std::vector<float> heights(static_cast<size_t>(width));
    std::vector<int> zones(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        heights[size_t(x)] = heightScale * profileHeight(profile, (float(x) + 0.5f) / float(width), &zones[size_t(x)]);
    for (int y = 0; y < length; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            r.h(x, y) = heights[size_t(x)];
            paint(r, x, y, u, zones[size_t(x)], heights[size_t(x)]);
        }
    return r;
}

// Darkens (or tints) whatever lies lower than its surroundings.
void tintRecesses(Relief& r, Rgb colour, float strength, int radius, float depthScale, bool wrapY)
{
    std::vector<float> around(size_t(r.width()) * size_t(r.height()));
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            around[size_t(y) * size_t(r.width()) + size_t(x)] = r.h(x, y);
    BlurField(around, r.width(), r.height(), radius, false, wrapY);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const float depth = around[size_t(y) * size_t(r.width()) + size_t(x)] - r.h(x, y);
            const float k = strength * smoothstep(0.f, depthScale, depth);
            r.albedo(x, y) = mix(r.albedo(x, y), colour, k);
        }
}

// The four side pictures from the left strip, each lit from the top left.
Moulding sidesFromStrip(const Relief& left, bool opaque)
{
    Moulding m;
    m.opaque = opaque;
    m.sides[0] = left.shade(false, true);
    const Relief top = left.transposed();
    m.sides[1] = top.shade(true, false);
    m.sides[2] = left.mirroredX().shade(false, true);
    m.sides[3] = top.mirroredY().shade(true, false);
    return m;
}

// A row of beads along y in the band [s0, s1] of a strip.
void addBeads(Relief& r, float s0, float s1, float base, float heightShare, int count)
{
    const float radius = (s1 - s0) * 0.5f;
    const float centre = (s0 + s1) * 0.5f;
    const float pitch = float(r.height()) / float(count);
    for (int y = 0; y < r.height(); ++y) {
        const float dv = std::fmod(float(y) + 0.5f, pitch) - pitch * 0.5f;
        for (int x = int(s0); x < int(std::ceil(s1)) && x < r.width(); ++x) {
            const float ds = float(x) + 0.5f - centre;
            const float d2 = (ds * ds + dv * dv) / (radius * radius);
            // Beads sit in a small channel; between them the channel shows.
            r.h(x, y) = base + (d2 < 1.f ? heightShare * radius * std::sqrt(1.f - d2) : 0.f);
        }
    }
}

// A twisted rope along y in the band [s0, s1].
void addRope(Relief& r, float s0, float s1, float base, float heightShare, int twists)
{
    const float half = (s1 - s0) * 0.5f;
    const float centre = (s0 + s1) * 0.5f;
    for (int y = 0; y < r.height(); ++y)
        for (int x = int(s0); x < int(std::ceil(s1)) && x < r.width(); ++x) {
            const float c = (float(x) + 0.5f - centre) / half;
            if (std::abs(c) >= 1.f)
                continue;
            const float round = std::sqrt(1.f - c * c);
            const float phase = (float(y) + 0.5f) / float(r.height()) * float(twists) + c * 0.55f;
            const float strand = 0.5f + 0.5f * std::cos(2.f * kPi * phase);
            r.h(x, y) = base + heightShare * half * round * (0.55f + 0.45f * std::sqrt(strand));
        }
}

} // namespace

// ---------------------------------------------------------------------------
// Wood mouldings

Moulding woodMoulding(Wood wood, quint32 seed)
{
    const PeriodicNoise n(seed);
    const WoodLook look = woodLook(wood);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    Profile profile;
    switch (wood) {
    case Wood::BarnWood: // a rough flat board with softened edges
        profile = {{0.00f, 0.06f, Shape::Convex, 8, 22, 0},
                   {0.06f, 0.90f, Shape::Linear, 22, 20, 0},
                   {0.90f, 0.96f, Shape::Convex, 20, 8, 0},
                   {0.96f, 1.00f, Shape::Linear, 8, 6, 1}};
        break;
    case Wood::Ebony: // a high rounded profile with a deep scoop
        profile = {{0.00f, 0.10f, Shape::Convex, 6, 30, 0},
                   {0.10f, 0.28f, Shape::Convex, 30, 26, 0},
                   {0.28f, 0.70f, Shape::Concave, 26, 8, 0},
                   {0.70f, 0.80f, Shape::Bead, 8, 7, 0},
                   {0.80f, 0.95f, Shape::Linear, 8, 6, 0},
                   {0.95f, 1.00f, Shape::Linear, 6, 1, 1}};
        break;
    default: // rounded lip, flat, cove, a small bead and the inner bevel
        profile = {{0.00f, 0.07f, Shape::Convex, 6, 26, 0},
                   {0.07f, 0.24f, Shape::Bead, 26, 6, 0},
                   {0.24f, 0.52f, Shape::Linear, 26, 25, 0},
                   {0.52f, 0.82f, Shape::Concave, 25, 9, 0},
                   {0.82f, 0.90f, Shape::Bead, 9, 5, 0},
                   {0.90f, 0.94f, Shape::Flat, 9, 9, 0},
                   {0.94f, 1.00f, Shape::Linear, 9, 1, 1}};
        break;
    }
    Relief r = buildStrip(profile, W, L, 1.f, [&](Relief& rel, int x, int y, float, int zone, float) {
        float bump = 0.f;
        Rgb c = woodColor(look, n, float(x), float(y), float(L), 1.f, &bump);
        if (zone == 1) // the thin inner bevel is cut wood, lighter and unfinished
            c = mix(c, scaled(look.light, 1.15f), 0.45f);
        rel.albedo(x, y) = c;
        rel.h(x, y) += bump;
        rel.material(x, y) = look.finish;
    });
    tintRecesses(r, rgb(0x1A120C), wood == Wood::BarnWood ? 0.2f : 0.3f, 5, 3.f, true);
    return sidesFromStrip(r, true);
}

Moulding mapleLip(quint32 seed)
{
    const PeriodicNoise n(seed);
    const WoodLook look = woodLook(Wood::Maple);
    // A wide flat face and a narrow raised lip at the sight edge.
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 8, 20, 0},
                             {0.04f, 0.78f, Shape::Linear, 20, 19, 0},
                             {0.78f, 0.82f, Shape::Concave, 19, 24, 0},
                             {0.82f, 0.92f, Shape::Bead, 24, 5, 0},
                             {0.92f, 0.96f, Shape::Convex, 24, 4, 0},
                             {0.96f, 1.00f, Shape::Linear, 4, 1, 1}};
    Relief r = buildStrip(profile, kMouldingThickness, kMouldingRepeat, 1.f,
                          [&](Relief& rel, int x, int y, float, int zone, float) {
                              Rgb c = woodColor(look, n, float(x), float(y), float(kMouldingRepeat), 1.f);
                              if (zone == 1)
                                  c = scaled(c, 1.06f);
                              rel.albedo(x, y) = c;
                              rel.material(x, y) = look.finish;
                          });
    tintRecesses(r, rgb(0x5A4028), 0.25f, 4, 3.f, true);
    return sidesFromStrip(r, true);
}

// ---------------------------------------------------------------------------
// Gilded and metal mouldings

namespace {

Painter metalPainter(const MetalLook& look, const PeriodicNoise& n, float maxHeight, int L)
{
    return [&look, &n, maxHeight, L](Relief& rel, int x, int y, float, int zone, float h) {
        if (zone == 2) { // a painted dark liner
            rel.albedo(x, y) = rgb(0x2B2420);
            rel.material(x, y) = {0.f, 0.08f, 14.f};
            return;
        }
        rel.albedo(x, y) = metalColor(look, n, float(x), float(y), float(L), 1.f, h / maxHeight);
        rel.material(x, y) = look.finish;
    };
}

void repaintMetal(Relief& r, const MetalLook& look, const PeriodicNoise& n, float maxHeight, float x0, float x1)
{
    for (int y = 0; y < r.height(); ++y)
        for (int x = int(x0); x < int(std::ceil(x1)) && x < r.width(); ++x)
            r.albedo(x, y) = metalColor(look, n, float(x), float(y), float(r.height()), 1.f, r.h(x, y) / maxHeight);
}

} // namespace

Moulding goldBead(Metal metal, quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(metal);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    // Rounded outer edge, a scoop, a flat frieze, a row of beads, sight step.
    const Profile profile = {{0.00f, 0.08f, Shape::Convex, 6, 32, 0},
                             {0.08f, 0.20f, Shape::Bead, 32, 5, 0},
                             {0.20f, 0.46f, Shape::Concave, 32, 14, 0},
                             {0.46f, 0.62f, Shape::Linear, 14, 13, 0},
                             {0.62f, 0.80f, Shape::Flat, 12, 12, 0},
                             {0.80f, 0.86f, Shape::Concave, 12, 6, 0},
                             {0.86f, 0.94f, Shape::Bead, 6, 4, 0},
                             {0.94f, 1.00f, Shape::Linear, 6, 1, 0}};
    Relief r = buildStrip(profile, W, L, 1.f, metalPainter(look, n, 36.f, L));
    addBeads(r, 0.63f * W, 0.79f * W, 12.f, 0.85f, 24);
    repaintMetal(r, look, n, 36.f, 0.6f * W, 0.82f * W);
    tintRecesses(r, rgb(0x3A2412), metal == Metal::AntiqueGold ? 0.55f : 0.35f, 4, 4.f, true);
    return sidesFromStrip(r, true);
}

Moulding goldRope(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(Metal::Gold);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    // A rope at the outer edge, a wide cove, a dark liner before the sight edge.
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 4, 18, 0},
                             {0.04f, 0.26f, Shape::Flat, 18, 18, 0},
                             {0.26f, 0.32f, Shape::Convex, 30, 26, 0},
                             {0.32f, 0.70f, Shape::Concave, 26, 8, 0},
                             {0.70f, 0.76f, Shape::Bead, 8, 5, 0},
                             {0.76f, 0.90f, Shape::Linear, 8, 7, 2},
                             {0.90f, 0.95f, Shape::Bead, 7, 3, 0},
                             {0.95f, 1.00f, Shape::Linear, 7, 1, 0}};
    Relief r = buildStrip(profile, W, L, 1.f, metalPainter(look, n, 34.f, L));
    addRope(r, 0.04f * W, 0.27f * W, 14.f, 0.95f, 20);
    repaintMetal(r, look, n, 34.f, 0.02f * W, 0.3f * W);
    tintRecesses(r, rgb(0x3A2412), 0.45f, 3, 3.f, true);
    return sidesFromStrip(r, true);
}

Moulding gildedScoop(Metal metal, quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(metal);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    const Profile profile = {{0.00f, 0.10f, Shape::Convex, 6, 30, 0},
                             {0.10f, 0.22f, Shape::Convex, 30, 26, 0},
                             {0.22f, 0.78f, Shape::Concave, 26, 6, 0},
                             {0.78f, 0.88f, Shape::Bead, 6, 6, 0},
                             {0.88f, 1.00f, Shape::Linear, 6, 1, 0}};
    Relief r = buildStrip(profile, W, L, 1.f, metalPainter(look, n, 32.f, L));
    tintRecesses(r, rgb(0x3A2412), 0.35f, 5, 3.f, true);
    return sidesFromStrip(r, true);
}

Moulding brushedSilver(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(Metal::Silver);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    // A flat, slightly domed bar with crisp eased edges.
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 6, 24, 0},
                             {0.05f, 0.90f, Shape::Bead, 24, 4, 0},
                             {0.90f, 0.95f, Shape::Convex, 24, 6, 0},
                             {0.95f, 1.00f, Shape::Linear, 6, 2, 0}};
    Relief r = buildStrip(profile, W, L, 1.f, [&](Relief& rel, int x, int y, float, int, float) {
        const float brush = n.fbm(float(x) / 0.9f, float(y) / float(L) * 6.f, 0, 6, 3);
        const float sweep = n.fbm(float(x) / 60.f, float(y) / float(L) * 2.f, 0, 2, 2);
        rel.albedo(x, y) = scaled(look.base, 0.92f + 0.1f * brush + 0.05f * sweep);
        rel.h(x, y) += 0.25f * brush;
        rel.material(x, y) = {1.f, 0.35f, 10.f};
    });
    return sidesFromStrip(r, true);
}

Moulding antiqueBronze(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(Metal::Bronze);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    // An ogee with a small bead row and a reeded band.
    const Profile profile = {{0.00f, 0.06f, Shape::Convex, 6, 26, 0},
                             {0.06f, 0.30f, Shape::Convex, 26, 16, 0},
                             {0.30f, 0.50f, Shape::Concave, 16, 8, 0},
                             {0.50f, 0.60f, Shape::Flat, 9, 9, 0},
                             {0.60f, 0.86f, Shape::Linear, 9, 9, 0},
                             {0.86f, 0.94f, Shape::Bead, 9, 4, 0},
                             {0.94f, 1.00f, Shape::Linear, 9, 1, 0}};
    Relief r = buildStrip(profile, W, L, 1.f, metalPainter(look, n, 30.f, L));
    addBeads(r, 0.50f * W, 0.60f * W, 8.f, 0.9f, 40);
    // Reeds: fine ridges along the length.
    for (int y = 0; y < L; ++y)
        for (int x = int(0.62f * W); x < int(0.85f * W); ++x) {
            const float c = std::fmod(float(x) - 0.62f * W, 8.f) / 8.f;
            r.h(x, y) = 9.f + 3.f * std::sqrt(std::max(0.f, 1.f - (2.f * c - 1.f) * (2.f * c - 1.f)));
        }
    repaintMetal(r, look, n, 30.f, 0.45f * W, 0.9f * W);
    tintRecesses(r, rgb(0x3E4A34), 0.75f, 4, 2.5f, true);
    return sidesFromStrip(r, true);
}

// ---------------------------------------------------------------------------
// Modern

Moulding flatPaint(bool black, quint32 seed)
{
    const PeriodicNoise n(seed);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 4, 20, 0},
                             {0.05f, 0.94f, Shape::Linear, 20, 20, 0},
                             {0.94f, 0.97f, Shape::Convex, 20, 12, 0},
                             {0.97f, 1.00f, Shape::Linear, 12, 10, 0}};
    const Rgb paint = black ? rgb(0x1C1C1D) : rgb(0xF1EFEA);
    Relief r = buildStrip(profile, W, L, 1.f, [&](Relief& rel, int x, int y, float, int, float) {
        // Satin paint over wood: a faint grain shows through.
        const float grain = n.fbm(float(x) / 2.f, float(y) / float(L) * 30.f, 0, 30, 2);
        rel.albedo(x, y) = scaled(paint, 1.f + 0.025f * grain);
        rel.h(x, y) += 0.12f * grain;
        rel.material(x, y) = {0.f, black ? 0.1f : 0.05f, 16.f};
    });
    return sidesFromStrip(r, true);
}

Moulding floater(bool black, quint32 seed)
{
    const PeriodicNoise n(seed);
    const int W = kMouldingThickness, L = kMouldingRepeat;
    // A narrow face, then the gap between frame and picture, which falls into
    // shadow and fades out over the picture's edge.
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 4, 22, 0},
                             {0.04f, 0.34f, Shape::Linear, 22, 22, 0},
                             {0.34f, 0.37f, Shape::Convex, 22, 2, 0},
                             {0.37f, 1.00f, Shape::Flat, 2, 2, 1}};
    const Rgb paint = black ? rgb(0x1E1E1F) : rgb(0xEDEBE6);
    Relief r = buildStrip(profile, W, L, 1.f, [&](Relief& rel, int x, int y, float u, int zone, float) {
        if (zone == 0) {
            const float grain = n.fbm(float(x) / 2.f, float(y) / float(L) * 30.f, 0, 30, 2);
            rel.albedo(x, y) = scaled(paint, 1.f + 0.025f * grain);
            rel.material(x, y) = {0.f, 0.08f, 16.f};
            return;
        }
        const float depth = clamp01((u - 0.37f) / 0.63f);
        rel.albedo(x, y) = scaled(rgb(0x111111), 0.6f + 0.4f * depth);
        rel.material(x, y) = {0.f, 0.f, 1.f};
        rel.alpha(x, y) = 1.f - smoothstep(0.42f, 1.f, depth);
    });
    return sidesFromStrip(r, false);
}

// ---------------------------------------------------------------------------
// Corner frames

namespace {

// One acanthus-like leaf: discs along a curved spine, swelling into lobes and
// tapering to a point (discs never fold over themselves on tight curves).
QPainterPath leafPath(QPointF base, QPointF control, QPointF tip, float width, int lobes)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const int steps = 90;
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const QPointF p = (1 - t) * (1 - t) * base + 2 * (1 - t) * t * control + t * t * tip;
        const float lobe = 0.7f + 0.3f * std::pow(std::abs(std::sin(float(lobes) * kPi * t)), 0.6f);
        const float r = width * std::pow(std::sin(kPi * std::min(t * 1.25f, 1.f)), 0.6f) * lobe * (1.f - 0.8f * t);
        if (r > 0.3f)
            path.addEllipse(p, r, r);
    }
    return path;
}

// A scroll: a spiral drawn as a tube.
QPainterPath scrollPath(QPointF centre, float radius, float turns, float startAngle, float width, bool clockwise)
{
    QPainterPath spine;
    const int steps = 80;
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float a = startAngle + (clockwise ? 1.f : -1.f) * turns * 2.f * kPi * t;
        const float r = radius * (1.f - 0.75f * t);
        const QPointF p = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
        if (i == 0)
            spine.moveTo(p);
        else
            spine.lineTo(p);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(spine);
}

// The ornament of the top-left corner square (size c), symmetric about the
// diagonal from the outer corner. Answers the raised shape and the veins.
std::pair<QPainterPath, QPainterPath> acanthusOrnament(float c)
{
    QPainterPath raised;
    QPainterPath veins;
    auto both = [&](const QPainterPath& path, QPainterPath& into) {
        into.addPath(path);
        QTransform swap(0, 1, 1, 0, 0, 0); // mirror about the diagonal
        into.addPath(swap.map(path));
    };
    // A shell at the mitre: lobes fanning from the inner corner outwards.
    const QPointF heart(0.58f * c, 0.58f * c);
    for (int i = -3; i <= 3; ++i) {
        const float angle = 1.25f * kPi + float(i) * 0.2f;
        const QPointF tip = heart + QPointF(std::cos(angle), std::sin(angle)) * (0.5f * c - 0.02f * c * std::abs(i));
        const QPointF ctrl = heart + QPointF(std::cos(angle), std::sin(angle)) * 0.25f * c;
        raised.addPath(leafPath(heart, ctrl, tip, 0.05f * c, 2));
        QPainterPath vein(heart);
        vein.lineTo(heart + (tip - heart) * 0.85);
        veins.addPath(vein);
    }
    raised.addEllipse(heart, 0.09f * c, 0.09f * c);
    // Leaves curling along the left arm from the shell, largest first, and a
    // scroll where they end.
    QPainterPath arm;
    arm.addPath(leafPath(QPointF(0.46f * c, 0.60f * c), QPointF(0.14f * c, 0.62f * c), QPointF(0.22f * c, 0.98f * c),
                         0.13f * c, 5));
    arm.addPath(leafPath(QPointF(0.52f * c, 0.70f * c), QPointF(0.60f * c, 0.86f * c), QPointF(0.46f * c, 1.0f * c),
                         0.08f * c, 3));
    arm.addPath(leafPath(QPointF(0.36f * c, 0.78f * c), QPointF(0.40f * c, 0.90f * c), QPointF(0.33f * c, 1.0f * c),
                         0.05f * c, 3));
    arm.addPath(scrollPath(QPointF(0.16f * c, 0.84f * c), 0.09f * c, 1.3f, -0.4f * kPi, 0.04f * c, true));
    both(arm, raised);
    QPainterPath armVeins;
    armVeins.moveTo(0.46f * c, 0.60f * c);
    armVeins.quadTo(0.16f * c, 0.64f * c, 0.22f * c, 0.95f * c);
    armVeins.moveTo(0.52f * c, 0.70f * c);
    armVeins.quadTo(0.59f * c, 0.85f * c, 0.47f * c, 0.98f * c);
    both(armVeins, veins);
    raised.setFillRule(Qt::WindingFill);
    QPainterPathStroker stroker;
    stroker.setWidth(0.012f * c);
    stroker.setCapStyle(Qt::RoundCap);
    return {raised, stroker.createStroke(veins)};
}

// The four corner squares from the top-left one, lit alike.
std::array<QImage, 4> cornersFromTopLeft(const Relief& topLeft)
{
    return {topLeft.shade(false, false), topLeft.mirroredX().shade(false, false),
            topLeft.mirroredY().shade(false, false), topLeft.mirroredX().mirroredY().shade(false, false)};
}

const Profile& ornateProfile()
{
    static const Profile profile = {{0.00f, 0.08f, Shape::Convex, 6, 28, 0},
                                    {0.08f, 0.20f, Shape::Bead, 28, 5, 0},
                                    {0.20f, 0.62f, Shape::Concave, 28, 10, 0},
                                    {0.62f, 0.74f, Shape::Bead, 10, 6, 0},
                                    {0.74f, 0.90f, Shape::Linear, 10, 8, 0},
                                    {0.90f, 1.00f, Shape::Linear, 8, 1, 0}};
    return profile;
}

} // namespace

CornerFrame ornateCorners(Metal metal, quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(metal);
    const int W = kMouldingThickness, L = kMouldingRepeat, C = kCornerSize;
    const float k = float(C) / float(W);
    const Profile& profile = ornateProfile();

    CornerFrame frame;
    Relief strip = buildStrip(profile, W, L, 1.f, metalPainter(look, n, 34.f, L));
    tintRecesses(strip, rgb(0x3A2412), 0.35f, 4, 3.f, true);
    frame.sides = sidesFromStrip(strip, true);

    // The corner square: the same profile mitred on the diagonal (the height
    // at a point follows its distance to the nearer outer edge), scaled up.
    Relief corner(C, C);
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x) {
            const float across = float(std::min(x, y)) + 0.5f;
            corner.h(x, y) = k * profileHeight(profile, across / float(C), nullptr);
        }
    const auto [raised, veins] = acanthusOrnament(float(C));
    corner.addPathHeight(raised, 30.f * k, 5.f * k);
    corner.addPathHeight(raised, 8.f * k, 1.5f * k);
    corner.addPathHeight(veins, -6.f * k, 1.2f * k);
    float top = 0.f;
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x)
            top = std::max(top, corner.h(x, y));
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x) {
            const float along = float(std::max(x, y));
            const float across = float(std::min(x, y));
            corner.albedo(x, y) = metalColor(look, n, across, along, 0.f, k, corner.h(x, y) / top);
            corner.material(x, y) = look.finish;
        }
    tintRecesses(corner, rgb(0x3A2412), 0.35f, int(4 * k), 3.f * k, false);
    frame.corners = cornersFromTopLeft(corner);
    return frame;
}

CornerFrame cornerBlocks(Wood wood, quint32 seed)
{
    const PeriodicNoise n(seed);
    const WoodLook look = woodLook(wood);
    const int W = kMouldingThickness, L = kMouldingRepeat, C = kCornerSize;
    const float k = float(C) / float(W);

    // Plain sides: a flat board with eased edges and a shallow groove.
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 6, 20, 0},
                             {0.05f, 0.30f, Shape::Linear, 20, 20, 0},
                             {0.30f, 0.36f, Shape::Bead, 20, -4, 0},
                             {0.36f, 0.94f, Shape::Linear, 20, 19, 0},
                             {0.94f, 1.00f, Shape::Convex, 19, 4, 1}};
    CornerFrame frame;
    Relief strip = buildStrip(profile, W, L, 1.f, [&](Relief& rel, int x, int y, float, int zone, float) {
        float bump = 0.f;
        Rgb c = woodColor(look, n, float(x), float(y), float(L), 1.f, &bump);
        if (zone == 1)
            c = mix(c, scaled(look.light, 1.1f), 0.35f);
        rel.albedo(x, y) = c;
        rel.h(x, y) += bump;
        rel.material(x, y) = look.finish;
    });
    tintRecesses(strip, rgb(0x1A120C), 0.3f, 4, 3.f, true);
    frame.sides = sidesFromStrip(strip, true);

    // A raised square block with chamfered edges and a turned rosette.
    Relief block(C, C);
    const float half = float(C) * 0.5f;
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x) {
            const float edge = std::min({float(x), float(y), float(C - 1 - x), float(C - 1 - y)}) + 0.5f;
            float h = 26.f * k + std::min(edge, 0.07f * float(C)) * 0.5f;
            const float r = std::hypot(float(x) + 0.5f - half, float(y) + 0.5f - half) / (half * 0.86f);
            if (r < 1.f) {
                float ring;
                if (r < 0.22f)
                    ring = 16.f * std::sqrt(1.f - (r / 0.22f) * (r / 0.22f)) + 4.f;   // centre boss
                else if (r < 0.3f)
                    ring = 0.f;                                                      // groove
                else if (r < 0.55f)
                    ring = 6.f + 3.f * std::sin(kPi * (r - 0.3f) / 0.25f);           // rounded ring
                else if (r < 0.62f)
                    ring = 1.f;                                                      // groove
                else if (r < 0.72f)
                    ring = 4.f + 4.f * std::sqrt(std::max(0.f, 1.f - std::pow((r - 0.67f) / 0.05f, 2.f)));
                else
                    ring = -6.f * std::sin(kPi * (r - 0.72f) / 0.28f);                // cove out to the face
                h += ring * k;
            }
            block.h(x, y) = h;
            float bump = 0.f;
            // The block's grain runs across; turned rings cut it into end-grain swirls.
            const float s = r < 1.f ? r * 300.f : float(y);
            const float v = r < 1.f ? std::atan2(float(y) - half, float(x) - half) * 90.f + 1000.f : float(x);
            Rgb c = woodColor(look, n, s, v, 0.f, k, &bump);
            block.albedo(x, y) = c;
            block.h(x, y) += bump;
            block.material(x, y) = look.finish;
        }
    tintRecesses(block, rgb(0x1A120C), 0.35f, int(3 * k), 3.f * k, false);
    frame.corners = cornersFromTopLeft(block);
    return frame;
}

// ---------------------------------------------------------------------------
// Full frames

namespace {

constexpr int kFullLong = 1500;
constexpr int kFullShort = 1125;

template <typename Build>
FullFrame bothOrientations(Build build)
{
    return {build(kFullShort, kFullLong), build(kFullLong, kFullShort)};
}

} // namespace

FullFrame ovalPanel(quint32 seed)
{
    const PeriodicNoise n(seed);
    const WoodLook look = woodLook(Wood::Walnut);
    const MetalLook gold = metalLook(Metal::Gold);
    return bothOrientations([&](int w, int h) {
        Relief r(w, h);
        const float cx = w * 0.5f, cy = h * 0.5f;
        const float a = w * 0.36f, b = h * 0.36f;
        const float border = std::min(w, h) * 0.05f;
        const float lip = std::min(w, h) * 0.022f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float edge = std::min({float(x), float(y), float(w - 1 - x), float(h - 1 - y)}) + 0.5f;
                // The panel's rim: a rounded moulding around the edge.
                float height = 24.f;
                if (edge < border) {
                    const float t = edge / border;
                    height = 10.f + 24.f * std::sqrt(1.f - (1.f - t) * (1.f - t)) - 8.f * smoothstep(0.6f, 1.f, t);
                }
                const float dx = (float(x) + 0.5f - cx) / a, dy = (float(y) + 0.5f - cy) / b;
                const float e = std::sqrt(dx * dx + dy * dy);
                const float dist = (e - 1.f) * std::min(a, b); // pixels outside the window
                bool gilt = false;
                if (dist < 0.f) {
                    r.alpha(x, y) = clamp01(1.f + dist);
                    height = 10.f;
                    gilt = true;
                } else if (dist < lip) {
                    const float t = dist / lip;
                    height = 10.f + 14.f * std::sqrt(std::max(0.f, 1.f - (2.f * t - 1.f) * (2.f * t - 1.f)));
                    gilt = true;
                } else if (dist < lip * 3.f) {
                    // A shallow cove from the gilt lip up to the panel's face.
                    height = 10.f + 14.f * smoothstep(0.f, 1.f, (dist - lip) / (lip * 2.f));
                }
                r.h(x, y) = height;
                if (gilt) {
                    r.albedo(x, y) = metalColor(gold, n, dist, std::atan2(dy, dx) * 400.f, 0.f, 1.f, height / 24.f);
                    r.material(x, y) = gold.finish;
                } else {
                    float bump = 0.f;
                    r.albedo(x, y) = woodColor(look, n, float(y) * 1.2f, float(x), 0.f, 1.6f, &bump);
                    r.h(x, y) += bump;
                    r.material(x, y) = look.finish;
                }
            }
        tintRecesses(r, rgb(0x120A06), 0.35f, 6, 4.f, false);
        return r.shade(false, false);
    });
}

FullFrame instantPhoto(quint32 seed)
{
    const PeriodicNoise n(seed);
    return bothOrientations([&](int w, int h) {
        Relief r(w, h);
        const float side = std::min(w, h) * 0.06f;
        const float bottom = std::min(w, h) * 0.24f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float inside = std::min({float(x) - side, float(y) - side, float(w - side) - float(x),
                                               float(h - bottom) - float(y)});
                const float paper = n.fbm(float(x) / 3.f, float(y) / 3.f, 0, 0, 3);
                r.albedo(x, y) = scaled(rgb(0xF5F3EE), 0.985f + 0.02f * paper);
                r.material(x, y) = {0.f, 0.05f, 10.f};
                r.h(x, y) = 4.f + 0.15f * paper;
                if (inside > 0.f) {
                    // The picture sits a little below the card; its edge casts a thin shadow.
                    const float shade = 1.f - smoothstep(0.f, 10.f, inside);
                    r.h(x, y) = 0.f;
                    r.albedo(x, y) = rgb(0x000000);
                    r.alpha(x, y) = 0.45f * shade * shade;
                } else if (inside > -1.f) {
                    r.alpha(x, y) = 1.f;
                }
            }
        return r.shade(false, false, 0.f);
    });
}

FullFrame deckledPaper(quint32 seed)
{
    const PeriodicNoise n(seed);
    return bothOrientations([&](int w, int h) {
        Relief r(w, h);
        const float margin = std::min(w, h) * 0.035f;
        const float sideWindow = std::min(w, h) * 0.13f;
        const float bottomWindow = std::min(w, h) * 0.16f;
        const float plate = std::min(w, h) * 0.035f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                // Torn edge: the sheet's border wanders and frays.
                const float edgeDist = std::min({fx, fy, float(w) - fx, float(h) - fy});
                const float along = (fx + fy) / 38.f;
                const float wander = 10.f * n.fbm(along, edgeDist < float(w) * 0.5f ? 1.7f : 3.3f, 0, 0, 5)
                    + 3.f * n.noise(fx / 2.5f, fy / 2.5f, 0, 0, 9);
                const float torn = edgeDist - margin - wander;
                const float fibres = n.fbm(fx / 2.f, fy / 2.f, 0, 0, 3);
                Rgb paper = scaled(rgb(0xF0E8D6), 0.98f + 0.03f * fibres);
                r.alpha(x, y) = clamp01(torn / 2.f);
                // The frayed margin is thinner paper: lighter and slightly see-through.
                if (torn < 6.f && torn > 0.f) {
                    paper = mix(paper, rgb(0xFBF7EE), 0.4f);
                    r.alpha(x, y) *= 0.75f + 0.25f * smoothstep(0.f, 6.f, torn);
                }
                r.albedo(x, y) = paper;
                r.material(x, y) = {0.f, 0.02f, 6.f};
                float height = 3.f + 0.4f * fibres;
                const float inside = std::min({fx - sideWindow, fy - sideWindow, float(w) - sideWindow - fx,
                                               float(h) - bottomWindow - fy});
                // The plate mark: a shallow pressed step a little outside the picture.
                if (inside > -plate)
                    height -= 1.5f;
                if (inside > 0.f) {
                    r.alpha(x, y) = 0.f;
                }
                r.h(x, y) = height;
            }
        return r.shade(false, false, 0.f);
    });
}

FullFrame softVignette(quint32)
{
    return bothOrientations([&](int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const float dx = (float(x) + 0.5f - w * 0.5f) / (w * 0.5f);
                const float dy = (float(y) + 0.5f - h * 0.5f) / (h * 0.5f);
                // A rounded rectangle-ish falloff: opaque corners, clear centre.
                const float d = std::pow(std::pow(std::abs(dx), 3.f) + std::pow(std::abs(dy), 3.f), 1.f / 3.f);
                const float a = smoothstep(0.62f, 1.02f, d);
                row[x] = qRgba(32, 32, 34, int(std::lround(a * 255.f)));
            }
        }
        return image;
    });
}

QImage maskBadge()
{
    QImage badge(22, 22, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    p.setBrush(QColor(40, 40, 44, 220));
    p.drawRoundedRect(QRectF(1, 1, 20, 20), 4, 4);
    // A window cut out of a filled square: what a mask frame does to the picture.
    QPainterPath cut;
    cut.addRect(QRectF(5, 5, 12, 12));
    cut.addEllipse(QRectF(7.5, 7.5, 7, 7));
    cut.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(cut);
    return badge;
}

} // namespace FrameArt

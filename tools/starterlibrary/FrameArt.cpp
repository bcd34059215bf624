#include "FrameArt.h"

#include "ArtMath.h"
#include "Carving.h"
#include "Noise.h"
#include "Relief.h"
#include "WoodGrain.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace FrameArt {
namespace {

// Profiles and details were laid out for a 160-pixel moulding; this scales
// their pixel sizes and heights to the drawn thickness.
constexpr float S = float(kMouldingThickness) / 160.f;

using ArtMath::clamp01;
using ArtMath::fract;
using ArtMath::kPi;
using ArtMath::smoothstep;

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

float profileTop(const Profile& profile)
{
    float top = 0.f;
    for (int i = 0; i <= 200; ++i)
        top = std::max(top, profileHeight(profile, float(i) / 200.f, nullptr));
    return top;
}

// ---------------------------------------------------------------------------
// Metal leaf

struct MetalLook {
    Rgb base;  // the leaf's (or metal's) own colour
    Rgb bole;  // the clay under the leaf, showing where it is rubbed through
    Rgb toner; // antiquing settled in the hollows
    float wear;      // how readily the high edges are rubbed through, 0..1
    float tone;      // how much toner the hollows hold, 0..1
    float burnished; // mirror sharpness of the burnished high parts
    float matte;     // and of the unburnished hollows
    bool patina;     // cast metal: a dark patina in the hollows, bright rubbed high points
    Material finish; // for pieces not gilded by gild()
};

MetalLook metalLook(Metal metal)
{
    switch (metal) {
    case Metal::Gold:
        return {rgb(0xF4CB74), rgb(0x8E3A24), rgb(0x4A3216), 0.12f, 0.35f, 60.f, 14.f, false, {1.f, 0.f, 40.f}};
    case Metal::AntiqueGold:
        return {rgb(0xE8BA66), rgb(0x7A3424), rgb(0x3A2612), 0.22f, 0.7f, 40.f, 10.f, false, {1.f, 0.f, 26.f}};
    case Metal::Silver:
        return {rgb(0xD9DDE3), rgb(0x3F3D40), rgb(0x4A4846), 0.12f, 0.35f, 60.f, 14.f, false, {1.f, 0.f, 40.f}};
    case Metal::Bronze:
        return {rgb(0xC88E58), rgb(0x3A2A1C), rgb(0x3A2A1C), 0.f, 0.85f, 30.f, 8.f, true, {1.f, 0.f, 24.f}};
    }
    return metalLook(Metal::Gold);
}

// Leaf laid in sheets about 600 pixels long: the sheets differ very slightly
// in tone and their overlaps leave faint lines; fine mottling; the bole shows
// through where high points are worn. Repeats after `period` along v (0: no
// repetition). The sheets are placed so that the repeat falls inside one.
// Without sheets (cast corners, the oval lip) the leaf is one even sheet.
Rgb metalColor(const MetalLook& look, const PeriodicNoise& n, float s, float v, float period, float heightShare,
               bool sheets = true)
{
    const float len = period > 0 ? period : 1200.f;
    const int p = period > 0 ? 1 : 0;
    auto along = [&](float pixels) { return std::max(1, int(std::lround(len / pixels))); };
    float tone = 1.f, line = 0.f;
    if (sheets) {
        const int count = along(600.f);
        const float sheetLength = len / float(count);
        const float fa = (v + 0.5f * sheetLength) / sheetLength;
        const int sheet = ((int(std::floor(fa)) % count) + count) % count;
        const float wobble = 2.5f * S * n.noise(s / (30.f * S), v / len * float(along(80.f)), 0, along(80.f) * p, 12);
        const float toEdge = std::min(fract(fa), 1.f - fract(fa)) * sheetLength + wobble;
        line = 1.f - smoothstep(0.6f * S, 1.6f * S, std::abs(toEdge));
        tone = 1.f + 0.014f * (n.random(sheet, 0, 17) - 0.5f);
    }
    const int mottleCells = along(17.f);
    const float mottle = n.fbm(s / (17.f * S), v / len * float(mottleCells), 0, mottleCells * p, 3);
    Rgb c = scaled(look.base, tone * (1.f + 0.05f * mottle) * (1.f - 0.05f * line));
    (void)heightShare;
    return c;
}

// Gilds a modelled surface: the leaf laid over it, burnished bright on the
// high parts and left matte in the hollows, rubbed through to the bole on
// the sharpest edges, with toner settled in the recesses. Cast metal (bronze)
// has a dark patina in the hollows instead, rubbed back to bright metal on
// the high points. coords gives the leaf's coordinates across and along the
// moulding at a pixel, so pieces that meet share one sheet of leaf.
void gild(Relief& r, const MetalLook& look, const PeriodicNoise& n, float period, bool sheets, bool wrapY,
          const std::function<QPointF(int x, int y)>& coords, int x0 = 0, int x1 = -1)
{
    if (x1 < 0)
        x1 = r.width();
    const std::vector<float> broad = r.convexity(int(6 * S), false, wrapY);
    const std::vector<float> sharp = r.convexity(int(2 * S), false, wrapY);
    const float len = period > 0 ? period : 1200.f;
    const int p = period > 0 ? 1 : 0;
    auto cells = [&](float pixels) { return std::max(1, int(std::lround(len / pixels))); };
    ForEachRow(r.height(), [&](int y) {
        for (int x = x0; x < x1; ++x) {
            const size_t i = size_t(y) * size_t(r.width()) + size_t(x);
            const QPointF c = coords(x, y);
            const float s = float(c.x()), v = float(c.y());
            const float ridge = smoothstep(0.2f * S, 2.2f * S, broad[i] + 0.6f * sharp[i]);
            const float hollow = smoothstep(0.2f * S, 2.5f * S, -broad[i]);
            Rgb albedo = metalColor(look, n, s, v, period, 0.f, sheets);
            Material m{1.f, 0.f, look.matte + (look.burnished - look.matte) * clamp01(1.f - 1.5f * hollow), 0.f};
            // Rubbed along the length: streaky wear, crisp at its edge.
            const float rub = 0.55f * n.fbm(s / (5.f * S) + 7.f, v / len * float(cells(28.f * S)), 0, cells(28.f * S) * p, 3)
                + 0.25f * n.noise(s / (1.6f * S), v / len * float(cells(6.f * S)), 0, cells(6.f * S) * p, 5);
            if (look.patina) {
                // Bronze: dark patina in the hollows and over most of the
                // field, bright metal where hands and cloths rub.
                const float bright = smoothstep(0.15f, 0.45f, 0.9f * ridge + 0.35f * rub);
                const float patina = clamp01(look.tone * (0.45f + 0.55f * hollow) * (1.f - bright));
                albedo = mix(albedo, look.toner, patina);
                m.metal = 1.f - 0.75f * patina;
                m.gloss = look.matte + (look.burnished - look.matte) * bright;
            } else {
                const float worn = look.wear > 0.f
                    ? smoothstep(0.9f, 0.96f, ridge * (0.6f + look.wear) + 0.5f * rub + 0.3f * look.wear)
                    : 0.f;
                const float toner = look.tone * clamp01(1.2f * hollow + 0.25f * (rub + 0.3f) * look.wear);
                albedo = mix(albedo, look.toner, 0.55f * toner);
                m.metal = 1.f - 0.45f * toner;
                albedo = mix(albedo, look.bole, worn);
                m.metal *= 1.f - worn;
                if (worn > 0.5f)
                    m = {m.metal, 0.06f, 12.f, 0.f};
            }
            r.albedo(x, y) = albedo;
            r.material(x, y) = m;
        }
    });
}

void gildStrip(Relief& r, const MetalLook& look, const PeriodicNoise& n, int x0 = 0, int x1 = -1)
{
    gild(r, look, n, float(r.height()), true, true, [](int x, int y) { return QPointF(x, y); }, x0, x1);
}

// ---------------------------------------------------------------------------
// Building strips: x across (outer edge at 0), y along; repeats along y.

using Painter = std::function<void(Relief&, int x, int y, float u, int zone, float height)>;

Relief buildStrip(const Profile& profile, int width, int length, const Painter& paint)
{
    Relief r(width, length);
    std::vector<float> heights(static_cast<size_t>(width));
    std::vector<int> zones(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        heights[size_t(x)] = S * profileHeight(profile, (float(x) + 0.5f) / float(width), &zones[size_t(x)]);
    ForEachRow(length, [&](int y) {
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            r.h(x, y) = heights[size_t(x)];
            paint(r, x, y, u, zones[size_t(x)], heights[size_t(x)]);
        }
    });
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

// The four side pictures, each lit from the top left: the left strip as it
// is, the others turned into place (a quarter turn clockwise for the top,
// half a turn for the right, three quarters for the bottom). Turned, never
// mirrored: a mirrored stick would twist a rope the other way. Four strips
// give four sticks of wood.
Moulding sidesFromStrips(const Relief& left, const Relief& top, const Relief& right, const Relief& bottom)
{
    Moulding m;
    m.sides[0] = left.shade(false, true);
    m.sides[1] = top.transposed().mirroredX().shade(true, false);
    m.sides[2] = right.mirroredX().mirroredY().shade(false, true);
    m.sides[3] = bottom.transposed().mirroredY().shade(true, false);
    return m;
}

Moulding sidesFromStrip(const Relief& strip)
{
    return sidesFromStrips(strip, strip, strip, strip);
}

// The rails of a frame with corner pieces: the corner pieces are one
// piece, symmetric about its mitre, mirrored into the four corners, and the
// rails are mirrored alike, so that the leaf runs on from each corner piece
// into the rail it meets.
Moulding railsFromStrip(const Relief& strip)
{
    Moulding m;
    m.sides[0] = strip.shade(false, true);
    m.sides[1] = strip.transposed().shade(true, false);
    m.sides[2] = strip.mirroredX().shade(false, true);
    m.sides[3] = strip.transposed().mirroredY().shade(true, false);
    return m;
}

// A twisted rope along y in the band [s0, s1], one twist every `pitch`
// pixels (the strip's length holds whole twists).
void addRope(Relief& r, float s0, float s1, float base, float heightShare, int pitch)
{
    const float half = (s1 - s0) * 0.5f;
    const float centre = (s0 + s1) * 0.5f;
    for (int y = 0; y < r.height(); ++y)
        for (int x = int(s0); x < int(std::ceil(s1)) && x < r.width(); ++x) {
            const float c = (float(x) + 0.5f - centre) / half;
            if (std::abs(c) >= 1.f)
                continue;
            const float round = std::sqrt(1.f - c * c);
            const float phase = (float(y) + 0.5f) / float(pitch) + c * 0.55f;
            const float strand = 0.5f + 0.5f * std::cos(2.f * kPi * phase);
            r.h(x, y) = base + heightShare * half * round * (0.55f + 0.45f * std::sqrt(strand));
        }
}

WoodGrain::Species species(Wood wood)
{
    switch (wood) {
    case Wood::Oak:
        return WoodGrain::Species::Oak;
    case Wood::Walnut:
        return WoodGrain::Species::Walnut;
    case Wood::Cherry:
        return WoodGrain::Species::Cherry;
    case Wood::Ebony:
        return WoodGrain::Species::Ebony;
    case Wood::BarnWood:
        return WoodGrain::Species::BarnWood;
    case Wood::Maple:
        return WoodGrain::Species::Maple;
    }
    return WoodGrain::Species::Oak;
}

// A stick of wood machined to the profile: the grain is cut at the depth of
// each part of the profile. Zone 1 is left as bare cut wood.
Relief woodStrip(Wood wood, quint32 seed, const Profile& profile, int length = kMouldingLength)
{
    const int W = kMouldingThickness, L = length;
    const WoodGrain grain(species(wood), seed, float(W), float(L));
    const float top = S * profileTop(profile);
    const Material finish = grain.finish();
    const Rgb cut = grain.cutColour();
    return buildStrip(profile, W, L, [&](Relief& rel, int x, int y, float, int zone, float height) {
        const WoodGrain::Sample sample = grain.at(float(x) + 0.5f, float(y) + 0.5f, top - height);
        rel.albedo(x, y) = zone == 1 ? mix(sample.albedo, cut, 0.45f) : sample.albedo;
        // A high polish is filled and rubbed flat: the grain shows in the
        // wood's colour, not as texture that would break up its reflections.
        rel.h(x, y) += finish.reflect >= 1.f ? 0.1f * sample.bump : sample.bump;
        Material m = finish;
        m.specular *= sample.gloss;
        rel.material(x, y) = m;
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Wood mouldings

Moulding woodMoulding(Wood wood, quint32 seed)
{
    Profile profile;
    switch (wood) {
    case Wood::BarnWood: // a rough flat board with worn edges
        profile = {{0.00f, 0.07f, Shape::Convex, 8, 22, 0},
                   {0.07f, 0.90f, Shape::Linear, 22, 20, 0},
                   {0.90f, 0.97f, Shape::Convex, 20, 7, 0},
                   {0.97f, 1.00f, Shape::Linear, 7, 6, 0}};
        break;
    case Wood::Ebony: // a high rounded back falling into a deep scoop
        profile = {{0.00f, 0.08f, Shape::Convex, 6, 34, 0},
                   {0.08f, 0.22f, Shape::Convex, 34, 30, 0},
                   {0.22f, 0.78f, Shape::Concave, 30, -22, 0},
                   {0.78f, 0.86f, Shape::Bead, -20, 6, 0},
                   {0.86f, 0.95f, Shape::Linear, -20, -22, 0},
                   {0.95f, 1.00f, Shape::Linear, -22, -26, 1}};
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
    std::array<Relief, 4> strips = {woodStrip(wood, seed, profile), woodStrip(wood, seed + 1000, profile),
                                    woodStrip(wood, seed + 2000, profile), woodStrip(wood, seed + 3000, profile)};
    for (Relief& strip : strips)
        tintRecesses(strip, rgb(0x1A120C), wood == Wood::BarnWood ? 0.35f : 0.3f, int(5 * S), 3.f * S, true);
    return sidesFromStrips(strips[0], strips[1], strips[2], strips[3]);
}

Moulding mapleLip(quint32 seed)
{
    // A wide flat face and a narrow raised lip at the sight edge.
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 8, 20, 0},
                             {0.04f, 0.78f, Shape::Linear, 20, 19, 0},
                             {0.78f, 0.82f, Shape::Concave, 19, 24, 0},
                             {0.82f, 0.92f, Shape::Bead, 24, 5, 0},
                             {0.92f, 0.96f, Shape::Convex, 24, 4, 0},
                             {0.96f, 1.00f, Shape::Linear, 4, 1, 1}};
    std::array<Relief, 4> strips = {woodStrip(Wood::Maple, seed, profile), woodStrip(Wood::Maple, seed + 1000, profile),
                                    woodStrip(Wood::Maple, seed + 2000, profile),
                                    woodStrip(Wood::Maple, seed + 3000, profile)};
    for (Relief& strip : strips)
        tintRecesses(strip, rgb(0x5A4028), 0.25f, int(4 * S), 3.f * S, true);
    return sidesFromStrips(strips[0], strips[1], strips[2], strips[3]);
}

// ---------------------------------------------------------------------------
// Gilded and metal mouldings

namespace {

Painter metalPainter()
{
    return [](Relief& rel, int x, int y, float, int zone, float) {
        if (zone == 2) { // a painted dark liner
            rel.albedo(x, y) = rgb(0x2B2420);
            rel.material(x, y) = {0.f, 0.08f, 14.f};
        }
    };
}

// The bead moulding's profile, and its row of beads: centred 275 pixels in
// from the outer edge, 50 pixels apart, the first half a pitch from a
// strip's end. So in a corner square as deep as the moulding (400 pixels)
// the beads run on from the rail and one sits on the mitre, halved by it.
const Profile& beadProfile()
{
    static const Profile profile = {{0.00f, 0.08f, Shape::Convex, 6, 32, 0},
                                    {0.08f, 0.20f, Shape::Bead, 32, 5, 0},
                                    {0.20f, 0.46f, Shape::Concave, 32, 14, 0},
                                    {0.46f, 0.60f, Shape::Linear, 14, 13, 0},
                                    {0.60f, 0.78f, Shape::Flat, 11, 11, 0},
                                    {0.78f, 0.84f, Shape::Convex, 11, 13, 0},
                                    {0.84f, 0.86f, Shape::Concave, 13, 6, 0},
                                    {0.86f, 0.94f, Shape::Bead, 6, 4, 0},
                                    {0.94f, 1.00f, Shape::Linear, 6, 1, 0}};
    return profile;
}
std::array<QImage, 4> cornersFromTopLeft(const Relief& topLeft);

constexpr float kBeadCentre = 275.f;
constexpr float kBeadPitch = 50.f;
constexpr float kBeadRadius = 23.f;

// The height a bead adds at a point across and along the moulding.
float beadHeight(float across, float along)
{
    const float dv = std::fmod(along, kBeadPitch) - 0.5f * kBeadPitch;
    const float ds = across - kBeadCentre;
    const float d2 = (ds * ds + dv * dv) / (kBeadRadius * kBeadRadius);
    return d2 < 1.f ? 0.95f * kBeadRadius * std::sqrt(1.f - d2) : 0.f;
}

} // namespace

CornerFrame goldBead(Metal metal, quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(metal);
    const int W = kMouldingThickness, C = kCornerSize;
    const Profile& profile = beadProfile();
    CornerFrame frame;
    Relief strip = buildStrip(profile, W, kRailRepeat, metalPainter());
    ForEachRow(strip.height(), [&](int y) {
        for (int x = 0; x < W; ++x)
            strip.h(x, y) += beadHeight(float(x) + 0.5f, float(y) + 0.5f);
    });
    gildStrip(strip, look, n);
    frame.sides = railsFromStrip(strip);

    // The corner: the profile mitred on the diagonal, the beads running on
    // from each rail and meeting on the mitre as two halves of one bead.
    Relief corner(C, C);
    ForEachRow(C, [&](int y) {
        for (int x = 0; x < C; ++x) {
            const float across = float(std::min(x, y)) + 0.5f;
            const float along = float(std::max(x, y)) + 0.5f;
            // From the joint with the rail, beads sit half a pitch apart as on the rail.
            corner.h(x, y) = S * profileHeight(profile, across / float(W), nullptr)
                + beadHeight(across, along - float(C) + 100.f * kBeadPitch);
        }
    });
    gild(corner, look, n, float(kRailRepeat), false, false, [C](int x, int y) {
        return QPointF(std::min(x, y) + 0.5, std::max(x, y) - C + kRailRepeat + 0.5);
    });
    frame.corners = cornersFromTopLeft(corner);
    return frame;
}

Moulding goldRope(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(Metal::Gold);
    const int W = kMouldingThickness;
    // A rope at the outer edge, a wide cove, a dark liner before the sight edge.
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 4, 18, 0},
                             {0.04f, 0.26f, Shape::Flat, 18, 18, 0},
                             {0.26f, 0.32f, Shape::Convex, 30, 26, 0},
                             {0.32f, 0.70f, Shape::Concave, 26, 8, 0},
                             {0.70f, 0.76f, Shape::Bead, 8, 5, 0},
                             {0.76f, 0.90f, Shape::Linear, 8, 7, 2},
                             {0.90f, 0.95f, Shape::Bead, 7, 3, 0},
                             {0.95f, 1.00f, Shape::Linear, 7, 1, 0}};
    Relief r = buildStrip(profile, W, kMouldingLength, metalPainter());
    addRope(r, 0.04f * W, 0.27f * W, 14.f * S, 0.95f, 60);
    gildStrip(r, look, n, 0, int(0.76f * W));
    gildStrip(r, look, n, int(0.90f * W), W);
    return sidesFromStrip(r);
}

Moulding gildedScoop(Metal metal, quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(metal);
    // A rounded back, a deep scoop falling to a bead at the sight edge.
    const Profile profile = {{0.00f, 0.10f, Shape::Convex, 6, 32, 0},
                             {0.10f, 0.20f, Shape::Convex, 32, 28, 0},
                             {0.20f, 0.78f, Shape::Concave, 28, -22, 0},
                             {0.78f, 0.88f, Shape::Bead, -20, 7, 0},
                             {0.88f, 1.00f, Shape::Linear, -20, -24, 0}};
    Relief r = buildStrip(profile, kMouldingThickness, kMouldingLength, metalPainter());
    gildStrip(r, look, n);
    return sidesFromStrip(r);
}

Moulding brushedSilver(quint32 seed)
{
    const PeriodicNoise n(seed);
    const int L = kMouldingLength;
    // A flat, slightly domed bar with crisp eased edges, brushed along its length.
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 6, 24, 0},
                             {0.05f, 0.90f, Shape::Bead, 24, 4, 0},
                             {0.90f, 0.95f, Shape::Convex, 24, 6, 0},
                             {0.95f, 1.00f, Shape::Linear, 6, 2, 0}};
    const Rgb silver = rgb(0xD6D9DE);
    const int brushCells = L / 50, sweepCells = L / 400;
    Relief r = buildStrip(profile, kMouldingThickness, L, [&](Relief& rel, int x, int y, float, int, float) {
        // Strokes about 50 pixels long, and slow sweeps of the brush 400 long.
        const float brush = n.fbm(float(x) / (0.8f * S), float(y) / float(L) * float(brushCells), 0, brushCells, 3);
        const float sweep = n.fbm(float(x) / (40.f * S), float(y) / float(L) * float(sweepCells), 0, sweepCells, 2);
        rel.albedo(x, y) = scaled(silver, 0.95f + 0.07f * brush + 0.03f * sweep);
        rel.h(x, y) += 0.08f * S * brush;
        rel.material(x, y) = {1.f, 0.f, 16.f + 4.f * sweep};
    });
    return sidesFromStrip(r);
}

Moulding antiqueBronze(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook look = metalLook(Metal::Bronze);
    const int W = kMouldingThickness, L = kMouldingLength;
    // An ogee, two beads and a reeded band. Every part runs unbroken along the
    // length, so the sides meet in clean mitres whatever their length: a row
    // of separate beads would be cut through at a different point at each
    // corner.
    const Profile profile = {{0.00f, 0.06f, Shape::Convex, 6, 26, 0},
                             {0.06f, 0.30f, Shape::Convex, 26, 16, 0},
                             {0.30f, 0.50f, Shape::Concave, 16, 8, 0},
                             {0.50f, 0.60f, Shape::Bead, 8, 7, 0},
                             {0.60f, 0.86f, Shape::Linear, 9, 9, 0},
                             {0.86f, 0.94f, Shape::Bead, 9, 4, 0},
                             {0.94f, 1.00f, Shape::Linear, 9, 1, 0}};
    Relief r = buildStrip(profile, W, L, metalPainter());
    // Reeds: fine ridges along the length.
    const float pitch = 8.f * S;
    for (int y = 0; y < L; ++y)
        for (int x = int(0.62f * W); x < int(0.85f * W); ++x) {
            const float c = std::fmod(float(x) - 0.62f * W, pitch) / pitch;
            r.h(x, y) = 9.f * S + 3.f * S * std::sqrt(std::max(0.f, 1.f - (2.f * c - 1.f) * (2.f * c - 1.f)));
        }
    gildStrip(r, look, n);
    return sidesFromStrip(r);
}

// ---------------------------------------------------------------------------
// Modern

Moulding flatPaint(bool black, quint32 seed)
{
    const PeriodicNoise n(seed);
    const int L = kMouldingLength;
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 4, 20, 0},
                             {0.05f, 0.94f, Shape::Linear, 20, 20, 0},
                             {0.94f, 0.97f, Shape::Convex, 20, 12, 0},
                             {0.97f, 1.00f, Shape::Linear, 12, 10, 0}};
    const Rgb paint = black ? rgb(0x1C1C1D) : rgb(0xF1EFEA);
    const int peelCells = int(std::lround(float(L) / (2.2f * S)));
    const int coatCells = L / 150;
    Relief r = buildStrip(profile, kMouldingThickness, L, [&](Relief& rel, int x, int y, float, int, float) {
        // Sprayed satin paint over a sealed, sanded ground: no grain shows,
        // only the paint's faint orange peel and a slow unevenness of the coat.
        const float peel = n.fbm(float(x) / (2.2f * S), float(y) / float(L) * float(peelCells), 0, peelCells, 2);
        const float coat = n.fbm(float(x) / (60.f * S) + 4.1f, float(y) / float(L) * float(coatCells), 0, coatCells, 2);
        rel.albedo(x, y) = scaled(paint, 1.f + 0.004f * peel + 0.006f * coat);
        rel.h(x, y) += 0.012f * S * peel;
        rel.material(x, y) = {0.f, black ? 0.1f : 0.05f, 16.f};
    });
    return sidesFromStrip(r);
}

Moulding floater(bool black, quint32 seed)
{
    const PeriodicNoise n(seed);
    const int L = kMouldingLength;
    // A narrow face, then the gap between frame and picture: the recess the
    // picture floats over, in the frame's own shadow. Opaque throughout. The
    // white frame's gap is narrower: a white backing in a wide gap reads as a
    // second, grey frame.
    const float wall = black ? 0.66f : 0.81f;
    const float drop = black ? 0.03f : 0.015f; // the wall's eased edge
    const float floor = black ? 2.f : 10.f;
    const Profile profile = {{0.00f, 0.04f, Shape::Convex, 4, 22, 0},
                             {0.04f, wall, Shape::Linear, 22, 22, 0},
                             {wall, wall + drop, Shape::Convex, 22, floor, 0},
                             {wall + drop, 1.00f, Shape::Flat, floor, floor, 1}};
    const Rgb paint = black ? rgb(0x1E1E1F) : rgb(0xEDEBE6);
    const float gap = 1.f - (wall + drop);
    const int peelCells = int(std::lround(float(L) / (2.2f * S)));
    const int grainCells = L / 30;
    // The gap, seen down to the backing. Light comes from the top left, so
    // the frame's wall casts a soft shadow onto the backing along the top
    // and left sides, darkest against the wall and fading towards the
    // picture; along the bottom and right the backing is lit up to the wall,
    // with only a thin contact shadow. The white frame's backing is the
    // frame's own white: the gap reads as shadow, not as a grey band. A black
    // floater's gap is near black all round.
    auto strip = [&](bool shaded) {
        return buildStrip(profile, kMouldingThickness, L, [&](Relief& rel, int x, int y, float u, int zone, float) {
            const float grain = n.fbm(float(x) / (3.f * S), float(y) / float(L) * float(grainCells), 0, grainCells, 2);
            if (zone == 0) {
                if (black) {
                    rel.albedo(x, y) = scaled(paint, 1.f + 0.012f * grain);
                } else {
                    const float peel = n.fbm(float(x) / (2.2f * S), float(y) / float(L) * float(peelCells), 0, peelCells, 2);
                    rel.albedo(x, y) = scaled(paint, 1.f + 0.004f * peel);
                }
                rel.material(x, y) = {0.f, 0.08f, 16.f};
                return;
            }
            const float away = clamp01((u - (1.f - gap)) / gap);
            Rgb backing;
            if (black) {
                // Darkest against the frame's wall, opening up towards the picture.
                backing = mix(rgb(0x080808), rgb(0x1C1C1C), std::pow(away, 0.7f));
                rel.albedo(x, y) = scaled(backing, 1.f + 0.015f * grain);
            } else {
                const float shadow = shaded ? 0.3f * std::exp(-away / 0.4f) + 0.08f * std::exp(-away / 0.08f)
                                            : 0.08f * std::exp(-away / 0.06f);
                backing = scaled(rgb(0xE9E7E2), 1.f - shadow);
                rel.albedo(x, y) = backing;
            }
            rel.material(x, y) = {0.f, 0.f, 1.f};
        });
    };
    const Relief shaded = strip(true);
    const Relief lit = black ? shaded : strip(false);
    return sidesFromStrips(shaded, shaded, lit, lit);
}

// ---------------------------------------------------------------------------
// Corner frames

namespace {

// The ornament of the top-left corner square (size c; outer corner at the
// origin, y down), carved and symmetric about the diagonal: an acanthus leaf
// on the mitre pointing out to the outer corner, and on each arm a leaf that
// sweeps along the cove towards the rail and ends in a scroll. Each leaf is
// a raised midrib between two cut channels, with lobes of pointed fingers;
// every finger rises in crisp facets to a sharp ridge along its vein and
// stands off the ground on a cut wall. It keeps clear of the two edges where
// the rails join.
Carving acanthusOrnament(int c)
{
    const float C = float(c);
    Carving carving(c, c);
    const float H = S; // heights are laid out for a 160-pixel moulding

    // One leaf: a midrib along a curve, its lobes fanning out from it.
    struct Lobe {
        float at;      // where along the midrib (0..1)
        float side;    // +1 or -1: which side of it
        float angle;   // off the midrib, radians
        float spread;  // between neighbouring fingers
        int fingers;
        float length;  // of the middle finger, a share of c
    };
    struct Leaf {
        QPointF p0, p1, p2, p3;
        float width;   // of the leaf's body, a share of c
        float height;  // of its midrib
        std::vector<Lobe> lobes;
        int notches = 0; // fingers along each edge, each with its vein
    };
    auto point = [](const Leaf& l, float t) {
        const float u = 1.f - t;
        return u * u * u * l.p0 + 3.f * u * u * t * l.p1 + 3.f * u * t * t * l.p2 + t * t * t * l.p3;
    };
    auto addLeaf = [&](const Leaf& leaf, bool both) {
        auto add = [&](const Carving::Spine& spine) {
            if (both)
                carving.addMirrored(spine);
            else
                carving.addCarved(spine);
        };
        // The lobes first, lower than the body they grow from.
        for (const Lobe& lobe : leaf.lobes) {
            const QPointF at = point(leaf, lobe.at);
            const QPointF ahead = point(leaf, std::min(1.f, lobe.at + 0.02f)) - point(leaf, std::max(0.f, lobe.at - 0.02f));
            const float heading = float(std::atan2(ahead.y(), ahead.x()));
            for (int f = 0; f < lobe.fingers; ++f) {
                const float off = float(f) - 0.5f * float(lobe.fingers - 1);
                const float a = heading + lobe.side * (lobe.angle + lobe.spread * off);
                // The middle fingers longest; each bends back towards the leaf's tip.
                const float length = lobe.length * C * (1.f - 0.12f * off * off);
                const float bend = -lobe.side * 0.35f;
                const QPointF d0(std::cos(a), std::sin(a));
                const QPointF d1(std::cos(a + bend), std::sin(a + bend));
                Carving::Finger finger;
                finger.p0 = at;
                finger.p1 = at + d0 * (0.35 * length);
                finger.p2 = at + d0 * (0.6 * length) + d1 * (0.1 * length);
                finger.p3 = at + d0 * (0.45 * length) + d1 * (0.55 * length);
                finger.width = std::min(0.021f * C, 0.4f * length);
                finger.ridge = 0.8f * leaf.height;
                finger.edge = 0.32f * leaf.height;
                finger.widest = 0.3f;
                finger.tipRise = 0.08f * leaf.height;
                add(Carving::finger(finger));
            }
        }
        Carving::Finger body;
        body.p0 = leaf.p0;
        body.p1 = leaf.p1;
        body.p2 = leaf.p2;
        body.p3 = leaf.p3;
        body.width = leaf.width * C;
        body.ridge = leaf.height;
        body.edge = 0.45f * leaf.height;
        body.widest = 0.3f;
        body.baseWidth = 0.8f;
        body.notches = leaf.notches;
        body.notchDepth = 0.45f;
        add(Carving::finger(body));
        // A vein from the midrib out to each finger's point: a sharp ridge
        // between the hollowed facets of the leaf.
        for (int k = 0; k < leaf.notches; ++k) {
            const float t = (float(k) + 0.93f) / float(leaf.notches);
            if (t > 0.9f)
                break;
            const float shape = t < body.widest ? body.baseWidth + (1.f - body.baseWidth) * std::sin(0.5f * kPi * t / body.widest)
                                                : std::pow(1.f - (t - body.widest) / (1.f - body.widest), 0.85f);
            const float reach = body.width * shape;
            const QPointF from = point(leaf, std::max(0.f, t - 0.06f));
            for (float side : {-1.f, 1.f}) {
                const QPointF ahead = point(leaf, std::min(1.f, t + 0.02f)) - point(leaf, std::max(0.f, t - 0.02f));
                const float len = float(std::hypot(ahead.x(), ahead.y()));
                const QPointF normal(-ahead.y() / len, ahead.x() / len);
                const QPointF to = point(leaf, t) + normal * (side * 0.8 * reach);
                Carving::Finger vein;
                vein.p0 = from;
                vein.p1 = from + (to - from) * 0.33;
                vein.p2 = from + (to - from) * 0.66;
                vein.p3 = to;
                vein.width = 0.02f * C;
                vein.widest = 0.2f;
                vein.baseWidth = 1.f;
                // Falling with the leaf from the midrib to the point, only
                // just proud of it.
                Carving::Spine spine = Carving::finger(vein);
                for (size_t j = 0; j < spine.heights.size(); ++j) {
                    const float u = float(j) / float(spine.heights.size() - 1);
                    spine.heights[j] = leaf.height * (0.97f - 0.45f * u);
                    spine.edges[j] = 0.f;
                }
                add(spine);
            }
        }
        // The hollows either side of the midrib, scooped with a gouge.
        for (float side : {-1.f, 1.f}) {
            Carving::Spine channel;
            for (int i = 0; i <= 400; ++i) {
                const float t = 0.04f + 0.6f * float(i) / 400.f;
                const QPointF p = point(leaf, t);
                const QPointF ahead = point(leaf, t + 0.01f) - point(leaf, t - 0.01f);
                const float len = float(std::hypot(ahead.x(), ahead.y()));
                const QPointF normal(-ahead.y() / len, ahead.x() / len);
                const float taper = std::sin(kPi * (t - 0.04f) / 0.6f);
                channel.points.push_back(p + normal * (side * 0.36 * leaf.width * C * (1.0 - 0.5 * t)));
                channel.widths.push_back(0.25f * leaf.width * C * (0.5f + 0.5f * taper));
                channel.heights.push_back(0.3f * leaf.height * taper);
            }
            if (both) {
                carving.cut(channel);
                for (QPointF& p : channel.points)
                    p = QPointF(p.y(), p.x());
            }
            carving.cut(channel);
        }
    };

    // Laid out on the unit square, drawn a little towards the outer corner so
    // that it stays within the cove and the outer mouldings.
    auto P = [C](float x, float y) { return QPointF(x * C * 0.82f, y * C * 0.82f); };
    auto carved = [](Carving::Spine spine, float edge) {
        spine.edges.clear();
        for (float h : spine.heights)
            spine.edges.push_back(edge * h);
        return spine;
    };

    // The stems: scrolls along the frieze of each arm, under the leaves.
    Carving::Finger stem;
    stem.p0 = P(0.56f, 0.60f);
    stem.p1 = P(0.60f, 0.72f);
    stem.p2 = P(0.62f, 0.82f);
    stem.p3 = P(0.55f, 0.88f);
    stem.width = 0.026f * C;
    stem.ridge = 10.f * H;
    stem.edge = 5.f * H;
    stem.widest = 0.15f;
    stem.baseWidth = 0.9f;
    carving.addMirrored(Carving::finger(stem));
    carving.addMirrored(
        carved(Carving::volute(P(0.49f, 0.855f), 0.045f * C, 1.1f, 0.1f * kPi, 0.028f * C, 11.f * H, true), 0.5f));

    // The acanthus leaf on each arm: a broad lower lobe lying along the
    // frieze, a middle lobe and a tip that curls out over the cove; each a
    // ribbed leaf with fingers along both sides, pointing to its tip.
    struct LobeSpec {
        float x0, y0, x1, y1, x2, y2, x3, y3, width, height;
        int fingers;
    };
    const LobeSpec lobes[] = {
        {0.50f, 0.64f, 0.44f, 0.74f, 0.40f, 0.84f, 0.33f, 0.90f, 0.070f, 0.85f, 4}, // along the frieze
        {0.48f, 0.62f, 0.36f, 0.66f, 0.26f, 0.74f, 0.22f, 0.86f, 0.080f, 1.00f, 5}, // the main lobe
        {0.46f, 0.60f, 0.32f, 0.58f, 0.20f, 0.60f, 0.10f, 0.68f, 0.062f, 0.92f, 4}, // curling over the cove
        {0.30f, 0.70f, 0.18f, 0.74f, 0.12f, 0.80f, 0.09f, 0.88f, 0.042f, 0.80f, 3}, // a turned-back tip
    };
    for (const LobeSpec& l : lobes) {
        Leaf leaf;
        leaf.p0 = P(l.x0, l.y0);
        leaf.p1 = P(l.x1, l.y1);
        leaf.p2 = P(l.x2, l.y2);
        leaf.p3 = P(l.x3, l.y3);
        leaf.width = 1.05f * l.width;
        leaf.height = 12.f * H * l.height;
        leaf.notches = l.fingers;
        addLeaf(leaf, true);
    }

    // The shell: flutes fanning from a hinge near the sight corner out to a
    // scalloped rim towards the outer corner, the middle ones longest. Each
    // flute is cut to a crisp arris against its neighbours.
    const QPointF hinge = P(0.6f, 0.6f);
    const int flutes = 11;
    for (int i = -(flutes / 2); i <= flutes / 2; ++i) {
        const float angle = 1.25f * kPi + float(i) * 0.135f;
        const float length = (0.42f - 0.012f * float(std::abs(i))) * C;
        const QPointF dir(std::cos(angle), std::sin(angle));
        const QPointF side(-dir.y(), dir.x());
        Carving::Finger flute;
        flute.p0 = hinge;
        flute.p1 = hinge + dir * (0.4 * length);
        flute.p2 = hinge + dir * (0.8 * length);
        flute.p3 = hinge + dir * length + side * (0.02 * length * float(i));
        flute.width = 0.036f * C;
        flute.ridge = H * (15.f - 0.3f * float(std::abs(i)));
        flute.edge = 5.f * H;
        flute.widest = 0.85f;
        flute.baseWidth = 0.3f;
        flute.tipRise = 2.f * H;
        carving.addCarved(Carving::finger(flute), 1.f);
        // A pearl at the end of every flute: the shell's rim.
        carving.addBoss(hinge + dir * (length + 0.012 * C), 0.017f * C, 12.f * H);
    }
    // Where the leaves and the shell spring from, a carved flower: eight
    // petals round a small button, each rising to a sharp ridge, the set
    // symmetric about the mitre.
    for (int k = 0; k < 8; ++k) {
        const float a = 0.25f * kPi + 0.125f * kPi + float(k) * 0.25f * kPi;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF side(-dir.y(), dir.x());
        Carving::Finger petal;
        petal.p0 = hinge + dir * (0.014 * C);
        petal.p1 = hinge + dir * (0.042 * C);
        petal.p2 = hinge + dir * (0.072 * C);
        petal.p3 = hinge + dir * (0.092 * C);
        petal.width = 0.028f * C;
        petal.ridge = 18.f * H;
        petal.edge = 8.f * H;
        petal.widest = 0.55f;
        petal.baseWidth = 0.45f;
        petal.tipRise = 3.f * H;
        carving.addCarved(Carving::finger(petal), 1.f);
    }
    carving.addBoss(hinge, 0.027f * C, 22.f * H);
    return carving;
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
    const int C = kCornerSize;
    const Profile& profile = ornateProfile();

    CornerFrame frame;
    Relief strip = buildStrip(profile, kMouldingThickness, kRailRepeat, metalPainter());
    gildStrip(strip, look, n);
    frame.sides = railsFromStrip(strip);

    // The corner square at the rails' own scale. The inner bead and the
    // sight steps run round the corner, mitred on the diagonal. Outside
    // them the ornament grows out of the cove: under it the profile's steps
    // melt into one smooth swell, so the leaves and the shell form the
    // corner rather than lying on the rail's mouldings. The ornament is
    // modelled symmetric about the mitre.
    Relief corner(C, C);
    const Carving ornament = acanthusOrnament(C);
    // Where the ornament stands, widened: there the profile gives way to the swell.
    std::vector<float> footprint(size_t(C) * size_t(C));
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x)
            footprint[size_t(y) * size_t(C) + size_t(x)] = ornament.at(x, y) > 0.25f ? 1.f : 0.f;
    BlurField(footprint, C, C, int(12 * S), false, false);
    // The swell: the profile averaged over a wide band, so its steps vanish.
    std::vector<float> swell(static_cast<size_t>(C));
    for (int i = 0; i < C; ++i) {
        float sum = 0.f;
        int count = 0;
        for (int j = i - int(24 * S); j <= i + int(24 * S); ++j) {
            sum += S * profileHeight(profile, (float(std::clamp(j, 0, C - 1)) + 0.5f) / float(C), nullptr);
            ++count;
        }
        swell[size_t(i)] = sum / float(count);
    }
    const float innerBead = 0.62f * float(C);
    // The ornament's relief, kept to the outer field: the inner bead runs round untouched.
    std::vector<float> relief(size_t(C) * size_t(C));
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x) {
            const float across = float(std::min(x, y)) + 0.5f;
            const float keep = 1.f - smoothstep(innerBead - 6.f * S, innerBead, across);
            relief[size_t(y) * size_t(C) + size_t(x)] = ornament.at(x, y) * keep;
        }
    // The carving stands on that ground as it was cut: crisp ridges and
    // walls, nothing smoothed away.
    ForEachRow(C, [&](int y) {
        for (int x = 0; x < C; ++x) {
            const size_t i = size_t(y) * size_t(C) + size_t(x);
            const int a = std::min(x, y);
            const float across = float(a) + 0.5f;
            const float base = S * profileHeight(profile, across / float(C), nullptr);
            const float keep = 1.f - smoothstep(innerBead - 6.f * S, innerBead, across);
            // Towards the joints the profile is the rail's own again.
            const float along = float(std::max(x, y)) + 0.5f;
            const float f = footprint[i] * keep * (1.f - smoothstep(0.78f * float(C), 0.9f * float(C), along));
            const float ground = base + (swell[size_t(a)] - base) * smoothstep(0.f, 1.f, f);
            corner.h(x, y) = ground + relief[i];
        }
    });
    // The gilding and the occlusion see the carving at a third of its
    // height, so toner and shade keep to its crevices instead of ringing it
    // in a dark halo; its own height casts the shadows under its edges.
    Relief low = corner;
    corner.casters().assign(size_t(C) * size_t(C), 0.f);
    ForEachRow(C, [&](int y) {
        for (int x = 0; x < C; ++x) {
            const size_t i = size_t(y) * size_t(C) + size_t(x);
            low.h(x, y) -= 0.65f * relief[i];
            if (relief[i] > 0.f)
                corner.casters()[i] = corner.h(x, y);
        }
    });
    gild(low, look, n, float(kRailRepeat), false, false, [C](int x, int y) {
        return QPointF(std::min(x, y) + 0.5, std::max(x, y) - C + kRailRepeat + 0.5);
    });
    corner.occluders().resize(size_t(C) * size_t(C));
    for (int y = 0; y < C; ++y)
        for (int x = 0; x < C; ++x) {
            corner.albedo(x, y) = low.albedo(x, y);
            corner.material(x, y) = low.material(x, y);
            corner.occluders()[size_t(y) * size_t(C) + size_t(x)] = low.h(x, y);
        }
    frame.corners = cornersFromTopLeft(corner);
    return frame;
}

CornerFrame cornerBlocks(Wood wood, quint32 seed)
{
    const PeriodicNoise n(seed);
    const int C = kCornerSize;
    // Plain sides: a flat board with eased edges and a shallow groove.
    const Profile profile = {{0.00f, 0.05f, Shape::Convex, 6, 20, 0},
                             {0.05f, 0.30f, Shape::Linear, 20, 20, 0},
                             {0.30f, 0.36f, Shape::Bead, 20, -4, 0},
                             {0.36f, 0.94f, Shape::Linear, 20, 19, 0},
                             {0.94f, 1.00f, Shape::Convex, 19, 4, 1}};
    CornerFrame frame;
    // Rails between blocks are stretched to fit whole pictures: shorter sticks
    // than the mouldings', so a short rail is not squeezed much.
    const int length = kMouldingLength * 2 / 3;
    std::array<Relief, 4> strips = {woodStrip(wood, seed, profile, length), woodStrip(wood, seed + 1000, profile, length),
                                    woodStrip(wood, seed + 2000, profile, length),
                                    woodStrip(wood, seed + 3000, profile, length)};
    for (Relief& strip : strips)
        tintRecesses(strip, rgb(0x1A120C), 0.3f, int(4 * S), 3.f * S, true);
    frame.sides = sidesFromStrips(strips[0], strips[1], strips[2], strips[3]);

    if (wood == Wood::BarnWood) {
        // A plain block of the same weathered board, edges worn round, held
        // by two forged nails.
        const WoodGrain grain(WoodGrain::Species::BarnWood, seed + 4000, float(C), 0.f);
        Relief block(C, C);
        const float top = 26.f * S;
        const QPointF nails[2] = {QPointF(0.3 * C, 0.3 * C), QPointF(0.7 * C, 0.7 * C)};
        ForEachRow(C, [&](int y) {
            for (int x = 0; x < C; ++x) {
                const float edge = std::min({float(x), float(y), float(C - 1 - x), float(C - 1 - y)}) + 0.5f;
                const float t = clamp01(edge / (0.08f * float(C)));
                float h = 10.f * S + 16.f * S * std::sqrt(1.f - (1.f - t) * (1.f - t));
                const WoodGrain::Sample sample = grain.at(float(x) + 0.5f, float(y) + 0.5f, std::max(0.f, top - h));
                Rgb albedo = sample.albedo;
                Material m = grain.finish();
                h += sample.bump;
                for (size_t k = 0; k < 2; ++k) {
                    // A hand-forged head: squarish, hammered into low facets,
                    // dark iron with some rust, set a little into the wood;
                    // the rust has run along the grain.
                    const float turn = k == 0 ? 0.35f : -0.2f;
                    const float dx = float(x) + 0.5f - float(nails[k].x()), dy = float(y) + 0.5f - float(nails[k].y());
                    const float a = (dx * std::cos(turn) + dy * std::sin(turn)) / (5.5f * S);
                    const float b = (-dx * std::sin(turn) + dy * std::cos(turn)) / (5.f * S);
                    const float d = std::pow(std::pow(std::abs(a), 3.f) + std::pow(std::abs(b), 3.f), 1.f / 3.f)
                        * (1.f + 0.06f * n.noise(std::atan2(b, a) * 2.f, float(k), 0, 0, 5));
                    if (d < 1.f) {
                        h = top - 0.5f * S + 1.4f * S * (1.f - std::max(std::abs(a), std::abs(b)));
                        const float rust = n.fbm(dx / (3.f * S), dy / (3.f * S) + 5.f * float(k), 0, 0, 2);
                        albedo = mix(rgb(0x2C2926), rgb(0x5E3F2A), smoothstep(-0.1f, 0.6f, rust));
                        m = {0.f, 0.06f, 12.f};
                    } else {
                        const float stain = std::exp(-std::pow((d - 1.f) / 0.35f, 2.f))
                            + 0.5f * std::exp(-(dx * dx) / (20.f * S * S) - (dy * dy) / (300.f * S * S));
                        albedo = mix(albedo, rgb(0x4A3C30), 0.55f * clamp01(stain));
                    }
                }
                block.h(x, y) = h;
                block.albedo(x, y) = albedo;
                block.material(x, y) = m;
            }
        });
        tintRecesses(block, rgb(0x2A2622), 0.3f, int(3 * S), 3.f * S, false);
        frame.corners = cornersFromTopLeft(block);
        return frame;
    }

    // A raised square block with chamfered edges and a turned rosette. The
    // turning cuts down through the block's face grain, so its rings show the
    // grain at each depth, as on a real turned block.
    const WoodGrain grain(species(wood), seed + 4000, float(C), 0.f);
    const Material finish = grain.finish();
    Relief block(C, C);
    const float half = float(C) * 0.5f;
    const float top = 36.f * S;
    ForEachRow(C, [&](int y) {
        for (int x = 0; x < C; ++x) {
            const float edge = std::min({float(x), float(y), float(C - 1 - x), float(C - 1 - y)}) + 0.5f;
            const float chamfer = 0.07f * float(C);
            float h = 26.f * S + std::min(edge, chamfer) * 0.5f;
            const float r = std::hypot(float(x) + 0.5f - half, float(y) + 0.5f - half) / (half * 0.86f);
            if (r < 1.f) {
                float ring;
                if (r < 0.22f)
                    ring = 16.f * std::sqrt(1.f - (r / 0.22f) * (r / 0.22f)) + 4.f; // centre boss
                else if (r < 0.3f)
                    ring = 0.f; // groove
                else if (r < 0.55f)
                    ring = 6.f + 3.f * std::sin(kPi * (r - 0.3f) / 0.25f); // rounded ring
                else if (r < 0.62f)
                    ring = 1.f; // groove
                else if (r < 0.72f)
                    ring = 4.f + 4.f * std::sqrt(std::max(0.f, 1.f - std::pow((r - 0.67f) / 0.05f, 2.f)));
                else
                    ring = -6.f * std::sin(kPi * (r - 0.72f) / 0.28f); // cove out to the face
                h += ring * S * 0.9f;
            }
            const WoodGrain::Sample sample = grain.at(float(x) + 0.5f, float(y) + 0.5f, std::max(0.f, top - h));
            block.h(x, y) = h + sample.bump;
            block.albedo(x, y) = sample.albedo;
            Material m = finish;
            m.specular *= sample.gloss;
            block.material(x, y) = m;
        }
    });
    tintRecesses(block, rgb(0x1A120C), 0.2f, int(3 * S), 3.f * S, false);
    frame.corners = cornersFromTopLeft(block);
    return frame;
}

// ---------------------------------------------------------------------------
// Full frames

namespace {

template <typename Build>
FullFrame bothOrientations(int longSide, int shortSide, Build build)
{
    return {build(shortSide, longSide), build(longSide, shortSide)};
}

// A soft shadow falling into an opening from its edge, stronger on the side
// away from the light (top left): the alpha of black over the picture.
float openingShadow(float inside, float nx, float ny, float reach)
{
    // nx, ny: the opening edge's inward direction (y down).
    const float towardsLight = std::clamp(0.5f + 0.5f * (nx * 0.63f + ny * 0.77f), 0.f, 1.f);
    const float falloff = 1.f - smoothstep(0.f, reach * (0.6f + 0.8f * towardsLight), inside);
    return 0.42f * (0.35f + 0.65f * towardsLight) * falloff * falloff;
}

} // namespace

FullFrame ovalPanel(quint32 seed)
{
    const PeriodicNoise n(seed);
    const MetalLook gold = metalLook(Metal::Gold);
    // Drawn at the size it is shown round a 24-megapixel photo (6000 x 4000
    // pixels), so its late-wood lines, pores and cut edges stay crisp.
    constexpr int longSide = 6000, shortSide = 4500;
    return bothOrientations(longSide, shortSide, [&](int w, int h) {
        // The grain runs along the panel's longer side.
        const bool wide = w >= h;
        // One wide flat-sawn board with the log's pith under its middle, so
        // the rings rise into arches; the figure at its natural size round
        // the photo.
        const WoodGrain grain(WoodGrain::Species::Walnut, seed + (wide ? 0 : 1), float(wide ? h : w), 0.f,
                              1.6f * float(longSide) / 6000.f, 0.3f);
        const Material finish = grain.finish();
        Relief r(w, h);
        const float cx = w * 0.5f, cy = h * 0.5f;
        const float a = w * 0.36f, b = h * 0.36f;
        const float unit = std::min(w, h) / 1125.f; // the panel was laid out 1125 pixels across
        const float rim = std::min(w, h) * 0.05f;
        const float lip = std::min(w, h) * 0.022f;
        const float top = 34.f * unit;
        ForEachRow(h, [&](int y) {
            for (int x = 0; x < w; ++x) {
                const float edge = std::min({float(x), float(y), float(w - 1 - x), float(h - 1 - y)}) + 0.5f;
                // The panel's rim: a quarter round at the outer edge, a flat
                // top, then a crisp step down to the field.
                float height = 26.f * unit;
                if (edge < rim) {
                    const float t = edge / rim;
                    const float round = std::sqrt(std::max(0.f, 1.f - std::pow(1.f - std::min(1.f, t / 0.55f), 2.f)));
                    const float step = clamp01((t - 0.82f) * rim / 1.5f);
                    height = (10.f + 24.f * round - 8.f * step) * unit;
                }
                const float dx = (float(x) + 0.5f - cx) / a, dy = (float(y) + 0.5f - cy) / b;
                const float e = std::sqrt(dx * dx + dy * dy);
                const float dist = (e - 1.f) * std::min(a, b); // pixels outside the window
                bool gilt = false;
                if (dist < 0.f) {
                    // The window, with the lip's shadow on the picture's edge.
                    const float inward = -dist;
                    const float len = std::max(1e-3f, std::hypot(dx / a, dy / b));
                    const float nx = -(dx / a) / len, ny = -(dy / b) / len;
                    const float coverage = clamp01(1.f + dist);
                    r.alpha(x, y) = std::max(coverage, openingShadow(inward, nx, ny, 26.f * unit));
                    r.albedo(x, y) = coverage > 0.f ? gold.base : rgb(0x000000);
                    r.material(x, y) = coverage > 0.f ? gold.finish : Material{0.f, 0.f, 1.f};
                    r.h(x, y) = coverage > 0.f ? 10.f * unit : 0.f;
                    if (coverage <= 0.f)
                        continue;
                    gilt = true;
                    height = 10.f * unit;
                } else if (dist < lip) {
                    const float t = dist / lip;
                    height = (10.f + 14.f * std::sqrt(std::max(0.f, 1.f - (2.f * t - 1.f) * (2.f * t - 1.f)))) * unit;
                    gilt = true;
                } else if (dist < lip * 3.f) {
                    // A cove from the gilt lip up to the panel's field, meeting
                    // the field in a crisp edge.
                    const float t = (dist - lip) / (lip * 2.f);
                    height = (10.f + 16.f * (1.f - std::sqrt(std::max(0.f, 1.f - t * t)))) * unit;
                }
                r.h(x, y) = height;
                if (gilt) {
                    r.albedo(x, y) = metalColor(gold, n, dist, std::atan2(dy, dx) * 400.f, 0.f, height / (24.f * unit), false);
                    r.material(x, y) = gold.finish;
                } else {
                    const float s = wide ? float(y) + 0.5f : float(x) + 0.5f;
                    const float v = wide ? float(x) + 0.5f : float(y) + 0.5f;
                    const WoodGrain::Sample sample = grain.at(s, v, std::max(0.f, top - height));
                    r.albedo(x, y) = sample.albedo;
                    r.h(x, y) += sample.bump;
                    Material m = finish;
                    m.specular *= sample.gloss;
                    r.material(x, y) = m;
                }
            }
        });
        tintRecesses(r, rgb(0x120A06), 0.3f, int(8 * unit), 5.f * unit, false);
        return r.shade(false, false, 0.018f / unit, int(15 * unit));
    });
}

FullFrame instantPhoto(quint32 seed)
{
    const PeriodicNoise n(seed);
    return bothOrientations(2000, 1500, [&](int w, int h) {
        Relief r(w, h);
        const float side = std::min(w, h) * 0.06f;
        const float bottom = std::min(w, h) * 0.22f;
        const float unit = std::min(w, h) / 1125.f;
        ForEachRow(h, [&](int y) {
            for (int x = 0; x < w; ++x) {
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                const float left = fx - side, right = float(w) - side - fx;
                const float above = fy - side, below = float(h) - bottom - fy;
                const float inside = std::min({left, right, above, below});
                // A smooth card with a faint satin sheen.
                const float paper = n.fbm(fx / (6.f * unit), fy / (6.f * unit), 0, 0, 2);
                r.albedo(x, y) = scaled(rgb(0xF5F3EE), 0.99f + 0.01f * paper);
                r.material(x, y) = {0.f, 0.06f, 14.f};
                r.h(x, y) = 4.f * unit + 0.03f * unit * paper;
                if (inside > 0.f) {
                    // The picture is part of the print: it meets the card in a
                    // clean edge, with nothing laid over it.
                    r.h(x, y) = 4.f * unit;
                    r.alpha(x, y) = 1.f - clamp01(inside);
                    if (inside >= 1.f) // nothing of the card: store plain black, which packs small
                        r.albedo(x, y) = rgb(0x000000);
                }
            }
        });
        return r.shade(false, false, 0.f);
    });
}

FullFrame deckledPaper(quint32 seed)
{
    const PeriodicNoise n(seed);
    return bothOrientations(4800, 3600, [&](int w, int h) {
        // A sheet of cotton paper with deckled edges, lying on a charcoal
        // backing board and casting a soft shadow onto it; the picture is
        // printed inside a pressed plate mark.
        const float unit = std::min(w, h) / 1125.f;
        const float margin = std::min(w, h) * 0.045f;
        const float sideWindow = std::min(w, h) * 0.1f;
        const float bottomWindow = std::min(w, h) * 0.125f;
        const float plate = std::min(w, h) * 0.03f;
        // The deckle: where the pulp ran thin against the mould's frame. The
        // sheet thins out over a few millimetres in an uneven, lumpy border
        // and ends in a crisp but ragged edge, with loose fibres standing out
        // past it.
        const float deckle = 9.f * unit;
        // Where the edge runs, in from the sheet's side, at a point along it.
        auto edgeAt = [&](float along, int side) {
            const float salt = 1.7f + 2.3f * float(side);
            return margin + 7.f * unit * n.fbm(along / (70.f * unit), salt, 0, 0, 2)
                + 3.f * unit * n.fbm(along / (22.f * unit), salt + 20.f, 0, 0, 2)
                + 0.9f * unit * n.fbm(along / (6.f * unit), salt + 40.f, 0, 0, 2, 0.45f);
        };
        // Thickness of the sheet, 0 at its edge, 1 where it is whole.
        std::vector<float> sheet(size_t(w) * size_t(h));
        std::vector<float> thickness(size_t(w) * size_t(h));
        ForEachRow(h, [&](int y) {
            for (int x = 0; x < w; ++x) {
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                const float d[4] = {fx, fy, float(w) - fx, float(h) - fy}; // left, top, right, bottom
                const int side = int(std::min_element(d, d + 4) - d);
                const float along = side % 2 == 0 ? fy : fx;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (d[side] > margin + 16.f * unit + deckle * 2.f) {
                    sheet[i] = thickness[i] = 1.f;
                    continue;
                }
                float into = d[side] - edgeAt(along, side);
                // Round a corner the two edges' raggedness blend, rather
                // than meeting in a seam along the diagonal.
                const int next = side % 2 == 0 ? (d[1] < d[3] ? 1 : 3) : (d[0] < d[2] ? 0 : 2);
                const float blend = 3.f * unit;
                if (d[next] < d[side] + 40.f * unit) {
                    const float other = d[next] - edgeAt(next % 2 == 0 ? fy : fx, next);
                    const float lo = std::min(into, other);
                    into = lo - blend * std::log(std::exp((lo - into) / blend) + std::exp((lo - other) / blend));
                }
                if (into > deckle * 2.f) {
                    sheet[i] = thickness[i] = 1.f;
                    continue;
                }
                // Clouds of fibre: the pulp lay unevenly near the edge.
                const float cloud = n.fbm(fx / (5.f * unit), fy / (5.f * unit), 0, 0, 2, 0.5f);
                const float t = into / deckle + 0.55f * cloud * (1.f - clamp01(into / deckle));
                thickness[i] = clamp01(t);
                // Crisp: the edge itself is under a pixel wide.
                float cover = clamp01(t * deckle + 0.5f);
                // Loose fibres past the edge, one to every few pixels along it,
                // leaning every way outwards and curling a little.
                if (into < 2.f * unit && into > -6.f * unit) {
                    const float pitch = 2.2f * unit;
                    const int c0 = int(std::floor(along / pitch));
                    for (int c = c0 - 4; c <= c0 + 4; ++c) {
                        const int salt = side * 100003 + c;
                        if (n.random(salt, 1, 811) > 0.1f)
                            continue;
                        const float at = (float(c) + n.random(salt, 2, 811)) * pitch;
                        const float length = (0.6f + 2.2f * std::pow(n.random(salt, 3, 811), 2.f)) * unit;
                        const float lean = (n.random(salt, 4, 811) - 0.5f) * 2.2f;
                        const float curl = (n.random(salt, 5, 811) - 0.5f) * 1.2f;
                        const float half = (0.25f + 0.2f * n.random(salt, 6, 811)) * unit;
                        // From just inside the edge, outwards (negative into),
                        // as a few straight pieces.
                        const float root = edgeAt(at, side) - 0.3f * unit;
                        float best = 1e9f;
                        float pa = at, pd = root;
                        for (int k = 1; k <= 4; ++k) {
                            const float a = lean + curl * float(k) / 4.f;
                            const float qa = pa + std::sin(a) * length / 4.f, qd = pd - std::cos(a) * length / 4.f;
                            // Distance from the point to the piece (pa, pd)-(qa, qd).
                            const float ea = qa - pa, ed = qd - pd;
                            const float wa = along - pa, wd = d[side] - pd;
                            const float u = clamp01((wa * ea + wd * ed) / (ea * ea + ed * ed + 1e-6f));
                            const float ra = wa - u * ea, rd = wd - u * ed;
                            best = std::min(best, ra * ra + rd * rd);
                            pa = qa;
                            pd = qd;
                        }
                        cover = std::max(cover, 0.45f * clamp01(half + 0.5f - std::sqrt(best)));
                    }
                }
                sheet[i] = cover;
            }
        });
        // The sheet's shadow on the board: its coverage blurred and moved away
        // from the light.
        // The sheet is floated a little off the board, so its shadow is
        // close and fairly crisp.
        std::vector<float> shadow = sheet;
        BlurField(shadow, w, h, int(4 * unit), false, false);
        const int ox = int(std::lround(3 * unit)), oy = int(std::lround(4 * unit));
        // The plate's outline: the picture's window grown by the plate's
        // margin, its corners rounded as a plate's are. Positive inside.
        const float plateX0 = sideWindow - plate, plateY0 = sideWindow - plate;
        const float plateX1 = float(w) - sideWindow + plate, plateY1 = float(h) - bottomWindow + plate;
        const float corner = 5.f * unit;
        auto insidePlate = [&](float fx, float fy) {
            const float dx = std::max(plateX0 + corner - fx, fx - (plateX1 - corner));
            const float dy = std::max(plateY0 + corner - fy, fy - (plateY1 - corner));
            return corner - (std::hypot(std::max(dx, 0.f), std::max(dy, 0.f)) + std::min(std::max(dx, dy), 0.f));
        };
        Relief r(w, h);
        ForEachRow(h, [&](int y) {
            for (int x = 0; x < w; ++x) {
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const float cover = sheet[i];
                const int sx = std::clamp(x - ox, 0, w - 1), sy = std::clamp(y - oy, 0, h - 1);
                const float shade = shadow[size_t(sy) * size_t(w) + size_t(sx)];
                const float board = n.fbm(fx / (10.f * unit) + 40.f, fy / (10.f * unit), 0, 0, 2);
                // A neutral charcoal: its colour channels stay equal, so the
                // compact encoding's small errors cannot tint it in patches.
                const Rgb boardColour = scaled(rgb(0x333333), (1.f + 0.03f * board) * (1.f - 0.5f * shade));
                const float fibres = n.fbm(fx / (9.f * unit), fy / (9.f * unit), 0, 0, 2);
                Rgb paper = scaled(rgb(0xF0E8D6), 0.985f + 0.02f * fibres);
                // Near the deckle the paper is thin and lets the board through.
                // The thin margin is narrow and uneven, fibres crossing it.
                if (thickness[i] < 0.7f) {
                    const float strands = n.noise(fx / (1.3f * unit) + 11.f, fy / (1.3f * unit), 0, 0, 5);
                    const float thin = 1.f - smoothstep(0.f, 0.7f, thickness[i]);
                    paper = mix(paper, mix(paper, boardColour, 0.4f), thin * (0.65f + 0.35f * strands));
                }
                // The sheet lies flat: thin at the deckle, a fraction of a
                // millimetre where whole.
                float height = cover * (0.7f + 0.3f * std::sqrt(thickness[i]) + 0.05f * fibres) * unit;
                const float inside = std::min({fx - sideWindow, fy - sideWindow, float(w) - sideWindow - fx,
                                               float(h) - bottomWindow - fy});
                // The plate mark: the press sank the plate's area into the
                // sheet, leaving a bevelled step with the paper pushed up in a
                // slight ridge just outside it; inside, the wiped plate left a
                // faint warm tone.
                const float mark = insidePlate(fx, fy);
                if (mark > -6.f * unit) {
                    const float pressed = smoothstep(-1.6f * unit, 1.6f * unit, mark);
                    height -= 1.4f * unit * pressed;
                    height += 0.35f * unit * std::exp(-std::pow((mark + 2.2f * unit) / (1.3f * unit), 2.f));
                    paper = mix(paper, scaled(rgb(0xE6DCC6), 0.985f + 0.02f * fibres), 0.55f * pressed);
                }
                r.albedo(x, y) = mix(boardColour, paper, cover);
                r.material(x, y) = {0.f, 0.02f, 6.f};
                r.h(x, y) = height;
                if (inside > 0.f) // the print itself: the picture shows through
                    r.alpha(x, y) = 1.f - clamp01(inside);
                if (inside >= 1.f) // nothing of the paper: store plain black, which packs small
                    r.albedo(x, y) = rgb(0x000000);
            }
        });
        // The fields are done with: free them before shading, the peak of the work.
        std::vector<float>().swap(sheet);
        std::vector<float>().swap(thickness);
        std::vector<float>().swap(shadow);
        return r.shade(false, false, 0.f);
    });
}

namespace {

// 0 in the middle of the picture, 1 at its edges: a rounded rectangle falloff.
float edgeFade(int x, int y, int w, int h, float from, float to)
{
    const float dx = (float(x) + 0.5f - w * 0.5f) / (w * 0.5f);
    const float dy = (float(y) + 0.5f - h * 0.5f) / (h * 0.5f);
    const float d = std::pow(std::pow(std::abs(dx), 3.f) + std::pow(std::abs(dy), 3.f), 1.f / 3.f);
    return smoothstep(from, to, d);
}

} // namespace

FullFrame softVignette(quint32)
{
    return bothOrientations(1200, 900, [&](int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Warm white paper, solid at the edges, the picture clear in the middle.
                const float a = edgeFade(x, y, w, h, 0.55f, 0.97f);
                row[x] = qRgba(244, 240, 231, int(std::lround(a * 255.f)));
            }
        }
        return image;
    });
}

FullFrame softFadeMask(quint32)
{
    return bothOrientations(1200, 900, [&](int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Where this is opaque the mask erases the picture.
                const float a = edgeFade(x, y, w, h, 0.62f, 1.02f);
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

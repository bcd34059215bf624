#include "WoodGrain.h"

#include "ArtMath.h"

#include <algorithm>
#include <cmath>

namespace {

// The length a board that does not repeat uses as its unit along the grain.
constexpr float kReferenceLength = 1200.f;

using ArtMath::clamp01;
using ArtMath::fract;
using ArtMath::kPi;
using ArtMath::smoothstep;

} // namespace

WoodGrain::Look WoodGrain::look(Species species)
{
    switch (species) {
    case Species::Oak:
        return {rgb(0xD0A168), rgb(0x9E6C38), 15.f, 0.4f, 0.7f, rgb(0x7A5A38), 0.12f, 0.7f, 0.25f, 0.8f, 0.f, 0.f,
                620.f, 36.f};
    case Species::Walnut:
        return {rgb(0x7A5136), rgb(0x4B2D1B), 17.f, 0.4f, 0.45f, rgb(0x33201A), 0.3f, 0.2f, 0.4f, 0.1f, 0.f, 0.f,
                640.f, 40.f};
    case Species::Cherry:
        return {rgb(0xB56A42), rgb(0x8E4A2A), 13.f, 0.35f, 0.45f, rgb(0x5E2E1C), 0.12f, 0.f, 0.3f, 0.15f, 0.1f, 0.f,
                600.f, 34.f};
    case Species::Ebony:
        return {rgb(0x2A2420), rgb(0x14100E), 8.f, 0.45f, 0.45f, rgb(0x4A3A2C), 0.3f, 0.f, 0.25f, 0.f, 0.f, 0.f, 700.f,
                30.f};
    case Species::BarnWood:
        return {rgb(0xA0968A), rgb(0x5E544A), 13.f, 0.3f, 0.8f, rgb(0x6E5238), 0.3f, 0.f, 0.2f, 0.f, 0.f, 1.f, 520.f,
                44.f};
    case Species::Maple:
        return {rgb(0xE6D0A6), rgb(0xCFAF7E), 12.f, 0.25f, 0.35f, rgb(0xB89468), 0.1f, 0.f, 0.2f, 0.1f, 0.35f, 0.f,
                640.f, 30.f};
    }
    return look(Species::Oak);
}

WoodGrain::WoodGrain(Species species, quint32 seed, float width, float period, float scale)
    : m_species(species)
    , m_look(look(species))
    , m_noise(seed)
    , m_width(width)
    , m_period(period)
    , m_scale(scale)
{
    switch (species) {
    case Species::Oak:
        m_finish = {0.f, 0.07f, 18.f};
        break;
    case Species::Walnut:
        m_finish = {0.f, 0.12f, 28.f};
        break;
    case Species::Cherry:
        m_finish = {0.f, 0.16f, 32.f};
        break;
    case Species::Ebony:
        m_finish = {0.f, 0.35f, 70.f};
        break;
    case Species::BarnWood:
        m_finish = {0.f, 0.015f, 6.f};
        break;
    case Species::Maple:
        m_finish = {0.f, 0.12f, 30.f};
        break;
    }
}

Rgb WoodGrain::cutColour() const
{
    return mix(m_look.early, rgb(0xF2E2C4), m_species == Species::Ebony ? 0.1f : 0.3f);
}

// The coordinate along v for noise with `cells` lattice cells per repeat; a
// board that does not repeat uses the reference length instead.
float WoodGrain::alongY(float v, float cells) const
{
    const float length = m_period > 0 ? m_period : kReferenceLength * m_scale;
    return v / length * float(std::max(1, int(std::lround(cells))));
}

int WoodGrain::alongPeriod(float cells) const
{
    return m_period > 0 ? std::max(1, int(std::lround(cells))) : 0;
}

float WoodGrain::pithX(float v) const
{
    return m_width * 0.5f + m_width * 0.45f * m_noise.fbm(7.1f, alongY(v, 1), 0, alongPeriod(1), 2);
}

float WoodGrain::pithDepth(float v) const
{
    const float base = m_look.pithDepth * m_scale;
    const float swing = m_look.cathedral * m_scale;
    const float wobble = 0.2f * swing * m_noise.fbm(3.3f, alongY(v, 2), 0, alongPeriod(2), 2);
    if (m_period > 0) // up and down once per repeat: arches point both ways
        return base + swing * (0.5f - 0.5f * std::cos(2.f * kPi * v / m_period)) + wobble;
    return base + swing * 1.6f * (v / (kReferenceLength * m_scale) - 0.5f) + wobble;
}

WoodGrain::Sample WoodGrain::at(float s, float v, float depth) const
{
    const Look& L = m_look;
    const PeriodicNoise& n = m_noise;
    const float k = m_scale;
    const float P = m_period > 0 ? m_period : kReferenceLength * k;
    auto cells = [&](float pixels) { return P / (pixels * k); }; // lattice cells for a feature size

    // Rings: distance from the pith, warped a little, with rings of uneven width.
    const float dx = s - pithX(v);
    const float dz = pithDepth(v) - depth;
    const float R = std::sqrt(dx * dx + dz * dz);
    const float spacing = L.ringSpacing * k;
    const float warp = 0.35f * n.fbm(s / (160.f * k), alongY(v, cells(500.f)), 0, alongPeriod(cells(500.f)), 3)
        + 0.05f * n.noise(s / (30.f * k), alongY(v, cells(90.f)), 0, alongPeriod(cells(90.f)), 4);
    float rc = R / spacing + warp;
    rc += 1.2f * n.fbm(rc * 0.15f, 3.7f, 0, 0, 2);
    const float ring = fract(rc);
    const float index = std::floor(rc);
    const float lateStart = 1.f - L.lateShare;
    // Latewood comes on quickly and ends abruptly at the next ring, so rings
    // read as lines in the wood rather than as waves in its surface.
    const float late = smoothstep(lateStart - 0.12f, lateStart + 0.06f, ring) * (1.f - smoothstep(0.93f, 1.f, ring));
    const float ringTone = 0.5f + 1.0f * n.random(int(index), 91);

    Sample out;
    Rgb c = mix(L.early, L.late, clamp01(L.ringContrast * late * ringTone));

    // Fibres, colour drifting along the board, mineral streaks.
    const float fibres = 0.6f * n.fbm(s / (1.2f * k), alongY(v, cells(40.f)), 0, alongPeriod(cells(40.f)), 2)
        + 0.4f * n.noise(s / (4.f * k) + 2.3f, alongY(v, cells(150.f)), 0, alongPeriod(cells(150.f)), 9);
    const float drift = n.fbm(s / (260.f * k) + 3.3f, alongY(v, 2), 0, alongPeriod(2), 2);
    const float streak = smoothstep(0.15f, 0.6f, n.fbm(s / (35.f * k) + 9.1f, alongY(v, 3), 0, alongPeriod(3), 3));
    c = mix(c, L.streak, L.streakAmount * streak);
    c = scaled(c, (1.f + 0.07f * fibres) * (1.f + 0.1f * drift));
    out.bump = 0.25f * k * fibres;

    // Open pores at the start of each ring, fine pores everywhere.
    if (L.pores > 0.f) {
        const float band = 1.f - smoothstep(0.04f, 0.22f, ring);
        const float field = n.noise(s / (1.0f * k) + 11.f, alongY(v, cells(9.f)), 0, alongPeriod(cells(9.f)), 5);
        const float pore = smoothstep(0.4f, 0.62f, field) * band * L.pores;
        c = scaled(c, 1.f - 0.3f * pore);
        out.bump -= 0.8f * k * pore;
        out.gloss *= 1.f - 0.5f * pore;
    }
    if (L.fine > 0.f) {
        const float field = n.noise(s / (1.f * k) + 23.f, alongY(v, cells(4.f)), 0, alongPeriod(cells(4.f)), 6);
        const float pore = smoothstep(0.5f, 0.7f, field) * L.fine;
        c = scaled(c, 1.f - 0.25f * pore);
        out.bump -= 0.5f * k * pore;
    }
    // Ray flecks: short, thin, slightly lighter streaks that catch the light.
    if (L.rays > 0.f) {
        const float streakField =
            n.noise(s / (1.1f * k) + 31.f, alongY(v, cells(22.f)), 0, alongPeriod(cells(22.f)), 7);
        const float patch = n.noise(s / (6.f * k), alongY(v, cells(60.f)), 0, alongPeriod(cells(60.f)), 8);
        const float ray = smoothstep(0.5f, 0.72f, streakField) * smoothstep(0.1f, 0.45f, patch) * L.rays;
        c = mix(c, scaled(L.early, 1.12f), 0.45f * ray);
        out.gloss *= 1.f + 1.5f * ray;
    }
    // Curl: ripples across the grain that turn towards and away from the light.
    if (L.curl > 0.f) {
        const float cycles = std::max(1.f, std::round(P / (13.f * k)));
        const float phase = v / P * cycles + 2.5f * n.fbm(s / (90.f * k), alongY(v, 4), 0, alongPeriod(4), 3);
        const float patch = smoothstep(-0.1f, 0.4f, n.fbm(s / (150.f * k) + 1.9f, alongY(v, 3), 0, alongPeriod(3), 2));
        out.bump += L.curl * 0.3f * k * patch * std::sin(2.f * kPi * phase);
    }
    // Weathering: silvered, the soft earlywood worn away between latewood
    // ridges, brown where the weather reached less, long checks along the grain.
    if (L.weathered > 0.f) {
        const float brown = smoothstep(0.05f, 0.55f, n.fbm(s / (70.f * k) + 5.5f, alongY(v, 4), 0, alongPeriod(4), 3));
        const Rgb silver = mix(rgb(0xA7A39C), rgb(0x7E7870), clamp01(0.8f * late * ringTone));
        c = mix(c, silver, L.weathered * (0.75f - 0.45f * brown));
        out.bump += L.weathered * k * (3.0f * late * ringTone - 1.5f + 1.2f * fibres);
        const float lane = 46.f * k;
        const int laneIndex = int(std::floor(s / lane));
        float crack = 0.f, lip = 0.f;
        for (int j = laneIndex - 1; j <= laneIndex + 1; ++j) {
            if (n.random(j, 5, 201) > 0.5f)
                continue;
            const float start = n.random(j, 1, 201) * P;
            const float length = (0.15f + 0.3f * n.random(j, 2, 201)) * P;
            const float t = std::fmod(v - start + 4.f * P, P) / length;
            if (t <= 0.f || t >= 1.f)
                continue;
            // A split along the grain: wandering, widest in the middle, with
            // ragged edges and a slightly raised, lighter lip.
            const float centre = (float(j) + 0.2f + 0.6f * n.random(j, 3, 201)) * lane
                + 9.f * k * n.fbm(float(j) * 7.1f, alongY(v, 7), 0, alongPeriod(7), 4);
            const float ragged =
                0.55f + 0.45f * n.fbm(s / (3.f * k) + float(j), alongY(v, cells(10.f)), 0, alongPeriod(cells(10.f)), 2);
            const float half =
                12.f * k * std::pow(std::sin(kPi * t), 0.6f) * (0.5f + 0.7f * n.random(j, 4, 201)) * ragged;
            const float d = std::abs(s - centre);
            crack = std::max(crack, 1.f - smoothstep(half * 0.6f, half + 1.5f, d));
            lip = std::max(lip, (1.f - smoothstep(half, half + 4.f * k, d)) * std::sin(kPi * t));
        }
        c = mix(c, scaled(rgb(0xB4AEA6), 1.f), 0.25f * lip * (1.f - crack));
        c = mix(c, rgb(0x2A241E), 0.8f * crack);
        out.bump += 1.2f * k * lip - 7.f * k * crack;
    }
    out.albedo = c;
    return out;
}

#include "Noise.h"

#include <array>
#include <cmath>

namespace {

int wrap(int value, int period)
{
    if (period <= 0)
        return value;
    const int r = value % period;
    return r < 0 ? r + period : r;
}

float fade(float t)
{
    return t * t * t * (t * (t * 6.f - 15.f) + 10.f);
}

} // namespace

uint32_t PeriodicNoise::hash(int x, int y, int z) const
{
    uint32_t h = m_seed * 0x9E3779B9u;
    h ^= uint32_t(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xC2B2AE35u;
    h = (h << 17) | (h >> 15);
    h ^= uint32_t(z) * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float PeriodicNoise::random(int x, int y, int z) const
{
    return float(hash(x, y, z) >> 8) / float(1u << 24);
}

float PeriodicNoise::noise(float x, float y, int periodX, int periodY, int layer) const
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    const float dx = x - fx;
    const float dy = y - fy;

    // 256 unit gradients around the circle, computed once.
    static const auto gradients = [] {
        std::array<std::array<float, 2>, 256> table{};
        for (size_t i = 0; i < table.size(); ++i) {
            const double angle = double(i) * (6.283185307179586 / 256.0);
            table[i] = {float(std::cos(angle)), float(std::sin(angle))};
        }
        return table;
    }();
    auto grad = [&](int cx, int cy, float ox, float oy) {
        const auto& g = gradients[hash(wrap(cx, periodX), wrap(cy, periodY), layer) & 0xff];
        return g[0] * ox + g[1] * oy;
    };
    const float n00 = grad(ix, iy, dx, dy);
    const float n10 = grad(ix + 1, iy, dx - 1.f, dy);
    const float n01 = grad(ix, iy + 1, dx, dy - 1.f);
    const float n11 = grad(ix + 1, iy + 1, dx - 1.f, dy - 1.f);
    const float u = fade(dx);
    const float v = fade(dy);
    const float a = n00 + u * (n10 - n00);
    const float b = n01 + u * (n11 - n01);
    return 1.41421356f * (a + v * (b - a));
}

float PeriodicNoise::fbm(float x, float y, int periodX, int periodY, int octaves, float gain) const
{
    float sum = 0.f;
    float amplitude = 1.f;
    float norm = 0.f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * noise(x, y, periodX, periodY, i + 1);
        norm += amplitude;
        amplitude *= gain;
        x *= 2.f;
        y *= 2.f;
        periodX *= 2;
        periodY *= 2;
    }
    return sum / norm;
}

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

float PeriodicNoise::random(int x, int y, int z) const
{
    return float(hash(x, y, z) >> 8) / float(1u << 24);
}

namespace {

// 256 unit gradients around the circle.
const std::array<std::array<float, 2>, 256>& gradientTable()
{
    static const auto table = [] {
        std::array<std::array<float, 2>, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double angle = double(i) * (6.283185307179586 / 256.0);
            t[i] = {float(std::cos(angle)), float(std::sin(angle))};
        }
        return t;
    }();
    return table;
}

} // namespace

float PeriodicNoise::noise(float x, float y, int periodX, int periodY, int layer) const
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float dx = x - fx;
    const float dy = y - fy;
    // Lattice corners, wrapped once each when the noise repeats.
    const int x0 = wrap(int(fx), periodX), y0 = wrap(int(fy), periodY);
    const int x1 = periodX > 0 && x0 + 1 == periodX ? 0 : x0 + 1;
    const int y1 = periodY > 0 && y0 + 1 == periodY ? 0 : y0 + 1;

    const auto& gradients = gradientTable();
    auto grad = [&](int cx, int cy, float ox, float oy) {
        const auto& g = gradients[hash(cx, cy, layer) & 0xff];
        return g[0] * ox + g[1] * oy;
    };
    const float n00 = grad(x0, y0, dx, dy);
    const float n10 = grad(x1, y0, dx - 1.f, dy);
    const float n01 = grad(x0, y1, dx, dy - 1.f);
    const float n11 = grad(x1, y1, dx - 1.f, dy - 1.f);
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

#pragma once

#include <algorithm>
#include <cmath>

// Small shaping functions the procedural pictures share.
namespace ArtMath {

inline constexpr float kPi = 3.14159265f;

inline float clamp01(float v)
{
    return std::clamp(v, 0.f, 1.f);
}

// 0 below e0, 1 above e1, a smooth S-curve between.
inline float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}

inline float fract(float v)
{
    return v - std::floor(v);
}

} // namespace ArtMath

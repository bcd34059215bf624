#pragma once

#include <cstdint>

// Deterministic, seeded gradient noise that can repeat with a whole number of
// lattice cells in either direction, so textures tile seamlessly along a
// moulding. Uses its own hash (no standard-library random engines), so every
// build on every machine draws the same pictures.
class PeriodicNoise {
public:
    explicit PeriodicNoise(uint32_t seed) : m_seed(seed) {}

    // Gradient noise, roughly in -1..1. periodX/periodY are in lattice cells;
    // 0 means no repetition in that direction.
    float noise(float x, float y, int periodX = 0, int periodY = 0, int layer = 0) const;
    // Sum of octaves, each at twice the frequency (and twice the period) of the
    // one before, so the sum repeats like the first octave.
    float fbm(float x, float y, int periodX, int periodY, int octaves, float gain = 0.5f) const;

    // A number in 0..1 from integer coordinates (for scattering details).
    float random(int x, int y = 0, int z = 0) const;

private:
    uint32_t hash(int x, int y, int z = 0) const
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
    uint32_t m_seed;
};

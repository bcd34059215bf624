#pragma once

#include "Noise.h"
#include "Relief.h"

#include <vector>

// Wood as a board cut from a log: growth rings are cylinders round the pith,
// and the board's face (and every cut into it, such as a cove or a turned
// ring) slices through them. Where the pith runs at an angle to the face the
// rings show as nested arches ("cathedrals"); earlywood and latewood, pores,
// ray flecks, curl, mineral streaks and colour drifting along the length are
// laid over that. Coordinates are pixels: s across the board, v along the
// grain, depth below the board's top face.
class WoodGrain {
public:
    enum class Species { Oak, Walnut, Cherry, Ebony, BarnWood, Maple };

    struct Sample {
        Rgb albedo;
        float bump = 0; // height added to the surface, pixels
        float gloss = 1; // multiplies the finish's highlight
    };

    // period: the length along v after which the grain repeats exactly (for
    // tiled moulding strips); 0 for a board that does not repeat. width: the
    // width of the face across s.
    WoodGrain(Species species, quint32 seed, float width, float period, float scale = 1.f);

    // The wood at one point. Thread-safe.
    Sample at(float s, float v, float depth) const;

    // The finish: how much highlight and how sharp.
    Material finish() const { return m_finish; }
    // A colour of the wood's cut end grain, slightly lighter, for bevels.
    Rgb cutColour() const;

private:
    struct Look {
        Rgb early, late;
        float ringSpacing;  // pixels between rings, before scaling
        float lateShare;    // share of a ring that is dark latewood
        float ringContrast; // 0..1
        Rgb streak;         // mineral streaks and colour drift
        float streakAmount;
        float pores;        // open pores in the earlywood (ring-porous woods)
        float fine;         // small pores all over
        float rays;         // ray flecks
        float curl;         // curly figure across the grain
        float weathered;    // silvered, eroded and checked surface
        float pithDepth;    // pixels from the face down to the pith
        float cathedral;    // how much the pith's depth swings along the board
    };
    static Look look(Species species);

    float alongY(float v, float cells) const;
    int alongPeriod(float cells) const;
    // Per-position values along v, computed once for the whole length.
    float pithX(float v) const;
    float pithDepth(float v) const;

    Species m_species;
    Look m_look;
    PeriodicNoise m_noise;
    float m_width;
    float m_period;
    float m_scale;
    Material m_finish;
};

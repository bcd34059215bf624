#pragma once

#include "Noise.h"
#include "Relief.h"

#include <limits>
#include <vector>

// Wood as a board cut from a log. Growth rings are (roughly) cylinders round
// the pith; the board's face, and every cut into it such as a cove or a
// turned ring, slices through them. Each species has its own cut and figure:
// - oak is quarter-sawn: straight ring lines of open earlywood pores, crossed
//   by the broad ray flecks that catch the light;
// - walnut is flat-sawn: dark, with wavy ring lines, fine pores and streaks;
// - cherry is flat-sawn: fine and even, warm, with the odd dark gum fleck;
// - maple is pale and fine with a faint ripple;
// - ebony is near-black with faint brown stripes;
// - barn wood is weathered softwood: grey, the soft earlywood worn away
//   between raised latewood, checks that split along the rings, nail holes.
// Coordinates are pixels: s across the board, v along the grain, depth below
// the board's top face.
class WoodGrain {
public:
    enum class Species { Oak, Walnut, Cherry, Ebony, BarnWood, Maple };

    struct Sample {
        Rgb albedo;
        float bump = 0;  // height added to the surface, pixels
        float gloss = 1; // multiplies the finish's highlight
    };

    // period: the length along v after which the grain repeats exactly (for
    // tiled moulding strips); 0 for a board that does not repeat. width: the
    // width of the face across s. scale enlarges the figure. pithSide, when
    // given, places the log's pith across the board (in board widths, 0.5
    // centred): under a wide panel it shows the arches of flat-sawn wood.
    WoodGrain(Species species, quint32 seed, float width, float period, float scale = 1.f,
              float pithSide = std::numeric_limits<float>::quiet_NaN());

    // The wood at one point. Thread-safe.
    Sample at(float s, float v, float depth) const;

    // The finish: how much highlight and how sharp.
    Material finish() const { return m_finish; }
    // A colour of the wood's cut end grain, slightly lighter, for bevels.
    Rgb cutColour() const;

private:
    enum class Cut { Flat, Quarter };
    struct Look {
        Cut cut;
        Rgb early, late;     // earlywood and latewood
        float ringWidth;     // mean pixels between rings
        float ringSpread;    // how unevenly the years grew (0 even)
        float lateShare;     // share of a ring that is latewood
        float ringContrast;  // 0..1
        float lineDark;      // a crisp dark line where latewood ends
        Rgb streak;          // colour streaks along the board
        float streakAmount;
        float poreSize;      // half-width of the pores, pixels (0 none)
        float poreLength;    // mean length of a pore along the grain
        float earlyPores;    // share of earlywood places that hold a pore
        float latePores;     // the same in latewood
        float poreDark;      // how dark a pore is (filled with wax and dirt)
        float rays;          // ray flecks (oak)
        float gum;           // gum flecks (cherry)
        float wave;          // wavy grain, pixels of swing (walnut)
        float curl;          // ripple across the grain (maple)
        float weathered;     // silvered, eroded, checked (barn wood)
        float pithDepth;     // pixels from the face down to the pith
        float pithSwing;     // how much that depth changes along the board
        float pithSide;      // where the pith lies across the board, in board widths (0.5 centred)
        float pithWander;    // how far it wanders from there, in board widths
    };
    static Look look(Species species);
    static Look withPith(Look look, float pithSide);

    // A coordinate along v for noise with `cells` lattice cells per repeat.
    float alongY(float v, float cells) const;
    int alongPeriod(float cells) const;
    // The ring coordinate (pixels out from the pith) at a point, and roughly
    // how much it changes over a pixel there.
    float ringRadius(float s, float v, float depth, float* perPixel) const;
    // Which ring a radius falls in and where in that ring (0 at its start).
    void ringAt(float radius, int* index, float* phase, float* width) const;

    float pores(float s, float v, float depth, float* bump) const;
    float rayFleck(float s, float v) const;
    float gumFleck(float s, float v) const;
    struct Weather {
        float split = 0;  // 0..1, inside a split
        float lip = 0;    // raised, lighter edge of a split
        float hole = 0;   // inside a nail hole
        float stain = 0;  // iron stain round a nail
        float knot = 0;   // 0..1, inside a knot
        float knotLine = 0; // a growth ring of the branch, or the bark round it
        float knotCheck = 0; // a check across the knot
        float knotRough = 0; // the knot's pitted end grain, -1..1
        float pitch = 0;  // resin darkening the wood round a knot
    };
    Weather weathering(float s, float v, float radius) const;
    // Along-the-board distance from a feature at v0, wrapped for a repeating strip.
    float alongFrom(float v, float v0) const;

    Species m_species;
    Look m_look;
    PeriodicNoise m_noise;
    float m_width;
    float m_period;
    float m_scale;
    float m_length; // the period, or the unit length of a board that does not repeat
    Material m_finish;
    // Ring boundaries out from the pith, each ring's tone.
    std::vector<float> m_ringStart;
    std::vector<float> m_ringTone;
    // The pith's position along the board, sampled every kStep pixels.
    std::vector<float> m_pithX, m_pithZ;
    struct Nail {
        float s, v, size, turn;
    };
    std::vector<Nail> m_nails;
    struct Split {
        int ring;
        float v0, length, width;
    };
    std::vector<Split> m_splits;
    // Knots: where a branch grew out through the board. The rings swerve
    // round them.
    struct Knot {
        float s, v;
        float radius;    // across the board
        float stretch;   // how much longer it is along the board
        float push;      // how far the rings swerve round it (pixels of radius)
        float ringWidth; // the branch's own rings
        float checkAngle;
        float checkShare; // how many checks it has, 0..1
        bool loose;      // a dead knot, ringed by its dark bark
    };
    std::vector<Knot> m_knots;
};

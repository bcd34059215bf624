#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <vector>

// The procedural pictures of the starter library. Every function is
// deterministic: the same build draws the same pixels.
namespace FrameArt {

// Thickness of a moulding side picture. A moulding drawn around a
// 24-megapixel photo is about 400 pixels thick, so the pictures are drawn at
// that thickness and hold up at full size.
inline constexpr int kMouldingThickness = 400;
// A moulding repeats its side picture along each side. Each side picture is
// one stick long enough for a whole side of a 24-megapixel frame (18 times
// its thickness), so no knot, fleck, leaf sheet, rubbed spot or brush stroke
// comes back along one side.
inline constexpr int kMouldingLength = 7200;
// The rails of a frame with corner pieces are stretched to a whole number of
// repeats between the corners, so a short repeat keeps the stretch small and
// the ornament in step with the corners.
inline constexpr int kRailRepeat = 1200;
// Corner pieces are drawn at the scale of the sides they meet.
inline constexpr int kCornerSize = kMouldingThickness;

// Side pictures in the order left, top, right, bottom; each shows the moulding
// as it lies on that side, outer edge away from the photo: the left side
// turned a quarter clockwise for the top, half a turn for the right and three
// quarters for the bottom, as a stick is cut and joined. Side pictures are
// opaque.
struct Moulding {
    std::array<QImage, 4> sides;
};

// Corner pictures in the order top-left, top-right, bottom-left, bottom-right.
struct CornerFrame {
    Moulding sides;
    std::array<QImage, 4> corners;
};

struct FullFrame {
    QImage portrait;
    QImage landscape;
};

enum class Wood { Oak, Walnut, Cherry, Ebony, BarnWood, Maple };
enum class Metal { Gold, AntiqueGold, Silver, Bronze };

Moulding woodMoulding(Wood wood, quint32 seed);
Moulding mapleLip(quint32 seed);
// Beads that run round the corner: corner squares join the rails.
CornerFrame goldBead(Metal metal, quint32 seed);
Moulding goldRope(quint32 seed);
Moulding gildedScoop(Metal metal, quint32 seed);
Moulding brushedSilver(quint32 seed);
Moulding antiqueBronze(quint32 seed);
Moulding flatPaint(bool black, quint32 seed);
Moulding floater(bool black, quint32 seed);

CornerFrame ornateCorners(Metal metal, quint32 seed);
CornerFrame cornerBlocks(Wood wood, quint32 seed);

FullFrame ovalPanel(quint32 seed);
FullFrame instantPhoto(quint32 seed);
FullFrame deckledPaper(quint32 seed);
// The picture's edges fade into warm white paper (an ordinary, opaque frame).
FullFrame softVignette(quint32 seed);
// The picture's edges fade away to transparency (a mask frame).
FullFrame softFadeMask(quint32 seed);

// The badge drawn on the icons of mask frames.
QImage maskBadge();

} // namespace FrameArt

#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <vector>

// The procedural pictures of the starter library. Every function is
// deterministic: the same build draws the same pixels.
namespace FrameArt {

// Thickness of a moulding side picture and the length of one repeat.
inline constexpr int kMouldingThickness = 160;
inline constexpr int kMouldingRepeat = 640;
inline constexpr int kCornerSize = 320;

// Side pictures in the order left, top, right, bottom; each shows the moulding
// as it lies on that side, outer edge away from the photo.
struct Moulding {
    std::array<QImage, 4> sides;
    bool opaque = true; // no transparency anywhere (stored as JPEG)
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
Moulding goldBead(Metal metal, quint32 seed);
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
FullFrame softVignette(quint32 seed);

// The badge drawn on the icons of mask frames.
QImage maskBadge();

} // namespace FrameArt

#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The value cell of colour attributes: the colour drawn as a swatch with a
// black outline, twice as wide as high where the cell has the room.
class GMColorWellCell {
public:
    // The swatch inside a cell frame: the frame inset by 0.5 on every side;
    // in a wide cell twice the inset height wide (at most the cell width less
    // 8, but never narrower than high) and centred across; in a tall or square
    // cell a square of the inset width, centred up and down.
    static QRectF swatchRect(const QRectF& cellFrame);
    // Strokes the swatch in black, then fills it with the colour (over a
    // checkerboard, so a translucent colour shows as such).
    static void drawWithFrame(QPainter& painter, const QRectF& cellFrame, const QColor& color);
};

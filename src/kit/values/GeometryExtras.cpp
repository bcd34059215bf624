/*
 * Places an image in a destination rectangle, first choosing its size and then its origin, and
 * converts the direction of quarter turns.
 */
#include "GeometryExtras.h"

#include <algorithm>

QRectF ScaleImageRectToRect(unsigned scaling, unsigned alignment, const QRectF& imageRect, const QRectF& destRect)
{
    const double iw = imageRect.width(), ih = imageRect.height();
    const double dx = destRect.x(), dy = destRect.y(), dw = destRect.width(), dh = destRect.height();

    double w = iw, h = ih;      // the size the origin is placed for
    double resultW = 0, resultH = 0;
    switch (scaling) {
    case ImageScaleProportionally:
        if (iw > 0 && ih > 0) {
            // The smaller ratio lets both sides fit: 200 x 100 into 100 x 100 gives 0.5, so 100 x
            // 50, centred 25 above the lower edge.
            const double s = std::min(dw / iw, dh / ih);
            w = iw * s;
            h = ih * s;
        } else {
            // Avoids dividing by a zero width or height.
            w = h = 0;
        }
        resultW = w;
        resultH = h;
        break;
    case ImageScaleAxesIndependently:
        // The image fills the destination, so alignment has no effect.
        return destRect;
    case ImageScaleNone:
        resultW = w;
        resultH = h;
        break;
    default:
        break; // size (0, 0), placed as if it had the image's size
    }

    double x = 0, y = 0;
    switch (alignment) {
    case ImageAlignCenter: x = dx + (dw - w) / 2; y = dy + (dh - h) / 2; break;
    // With y up, the top edge is at dy + dh, so the origin lies h below it.
    case ImageAlignTop: x = dx + (dw - w) / 2; y = dy + dh - h; break;
    case ImageAlignTopLeft: x = dx; y = dy + dh - h; break;
    case ImageAlignTopRight: x = dx + dw - w; y = dy + dh - h; break;
    case ImageAlignLeft: x = dx; y = dy + (dh - h) / 2; break;
    case ImageAlignBottom: x = dx + (dw - w) / 2; y = dy; break;
    case ImageAlignBottomLeft: x = dx; y = dy; break;
    case ImageAlignBottomRight: x = dx + dw - w; y = dy; break;
    case ImageAlignRight: x = dx + dw - w; y = dy + (dh - h) / 2; break;
    default: break;
    }
    return QRectF(x, y, resultW, resultH);
}

std::uint8_t GMRotationToVImageRotation(unsigned quarterTurns)
{
    static constexpr std::uint8_t constants[] = {0, 3, 2, 1};
    // One clockwise turn equals three anticlockwise ones.
    return quarterTurns < 4 ? constants[quarterTurns] : 0;
}

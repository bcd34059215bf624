#pragma once

#include <QRectF>

#include <cstdint>

// Image scaling modes, numbered as the image views of the original platform
// numbered them (values are stored and passed as numbers).
enum ImageScaling : unsigned {
    ImageScaleProportionally = 0,    // largest size that fits, up or down
    ImageScaleAxesIndependently = 1, // fill the destination exactly
    ImageScaleNone = 2,
};

// Image alignments; "top" is the larger y.
enum ImageAlignment : unsigned {
    ImageAlignCenter = 0,
    ImageAlignTop = 1,
    ImageAlignTopLeft = 2,
    ImageAlignTopRight = 3,
    ImageAlignLeft = 4,
    ImageAlignBottom = 5,
    ImageAlignBottomLeft = 6,
    ImageAlignBottomRight = 7,
    ImageAlignRight = 8,
};

// Where an image of imageRect's size lands in the destination (y-up). Only the
// size of imageRect counts. An unknown scaling gives a size of (0, 0) placed
// as if it had the image's size; an unknown alignment gives the origin (0, 0).
// An image with no area scales proportionally to (0, 0).
QRectF ScaleImageRectToRect(unsigned scaling, unsigned alignment, const QRectF& imageRect, const QRectF& destRect);

// Clockwise quarter turns (0..3) as the rotation constant of the pixel
// functions, which counts anticlockwise: 0 -> 0, 1 -> 3, 2 -> 2, 3 -> 1,
// anything above 3 -> 0.
std::uint8_t GMRotationToVImageRotation(unsigned quarterTurns);

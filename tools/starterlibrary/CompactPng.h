#pragma once

#include <QByteArray>
#include <QImage>

// PNG files for large pictures with a see-through window, which must stay
// PNG but would weigh heavily on the bundle. Each colour value may differ
// from the picture's by up to `tolerance` levels, chosen so that what the
// row filter leaves is a multiple of 2 * tolerance + 1: small, repetitive
// numbers that deflate packs far tighter. The error is bounded and follows
// the picture's texture, so it neither bands nor drifts. Alpha is kept
// exactly; colour under fully transparent pixels is not kept at all.
// tolerance 0 writes the picture losslessly.
namespace CompactPng {

QByteArray encode(const QImage& picture, int tolerance);

} // namespace CompactPng

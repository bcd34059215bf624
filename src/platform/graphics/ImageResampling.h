#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// Scaling of premultiplied ARGB32 pictures for drawing and renditions.
//
// Each axis on its own: a target pixel of a reduced axis is the average of
// the source pixels its area covers (parts of pixels weighed by the part
// covered); of an enlarged axis, the two source pixels nearest its centre
// mixed linearly (the edges extended). Both axes are weighed together and
// rounded once to the nearest level, so a picture keeps its mean level at
// every factor (truncating, as Qt's smooth scaling does, darkens a picture
// by half a level when reducing and by a whole one when enlarging).
namespace ImageResampling {

// The picture scaled to the size, in its colour space; null when the size
// is empty or the memory cannot be had.
QImage scaled(const QImage& source, const QSize& size);
// The part of the picture (source pixels, y down, inside the picture)
// scaled to the size.
QImage scaled(const QImage& source, const QRect& part, const QSize& size);

} // namespace ImageResampling

#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

#include "DrawingContext.h"

// The first image in encoded file data (any format Qt reads), or a null image
// when the data cannot be decoded.
QImage CreateCGImageFromData(const QByteArray& data);

// An independent copy of the image as Format_ARGB32_Premultiplied, or a null
// image for a null one.
QImage newCGImage(const QImage& image);

// Writes the image as a PNG without metadata. The file is replaced only when
// the whole image was written. Answers whether it was.
bool saveAsPNGAtPath(const QImage& image, const QString& path);

// A transparent image of the size (truncated to whole pixels) in the colour
// space, premultiplied ARGB, with the block drawing into it through a y-up
// context. A null image for an invalid colour space or an empty size.
QImage imageWithSize(const QSizeF& size, const QColorSpace& colorSpace,
                     const std::function<void(DrawingContext&)>& drawingBlock);

// (0, 0, width, height) of the image in its own units (pixels over its device
// pixel ratio).
QRectF qm_bounds(const QImage& image);

// Draws the whole image at its own size centred on the point, with the blend
// mode and the fraction as opacity (times the context's alpha).
void drawCenteredOnPoint(DrawingContext& context, const QImage& image, const QPointF& point,
                         DrawingContext::BlendMode operation, double fraction);

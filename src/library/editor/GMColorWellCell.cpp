/*
 * Works out the swatch from the cell frame and paints it in layers: outline, checkerboard under a
 * translucent colour, then the colour itself.
 */
#include "GMColorWellCell.h"

#include <QPainter>

#include <algorithm>

QRectF GMColorWellCell::swatchRect(const QRectF& cellFrame)
{
    const QRectF inset = cellFrame.adjusted(0.5, 0.5, -0.5, -0.5);
    if (inset.width() > inset.height()) {
        // A 100 by 20 cell has a 99 by 19 inset, so the swatch is 38 wide; a 30 by 20 cell has no
        // room for 38 and gets 22.
        double width = inset.height() * 2.0;
        if (width > cellFrame.width())
            width = std::max(cellFrame.width() - 8.0, inset.height());
        return {inset.x() + (cellFrame.width() - width) / 2.0, inset.y(), width, inset.height()};
    }
    return {inset.x(), inset.y() + (cellFrame.height() - inset.width()) / 2.0, inset.width(), inset.width()};
}

void GMColorWellCell::drawWithFrame(QPainter& painter, const QRectF& cellFrame, const QColor& color)
{
    const QRectF swatch = swatchRect(cellFrame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(swatch);
    const QRectF inside = swatch.adjusted(1, 1, -1, -1);
    if (color.isValid() && color.alpha() < 255) {
        // The squares of 5 can run past the right and bottom edges; the clip keeps them off the
        // outline.
        painter.setClipRect(inside);
        const double cell = 5.0;
        for (double y = inside.top(); y < inside.bottom(); y += cell)
            for (double x = inside.left(); x < inside.right(); x += cell) {
                const bool dark = (int((x - inside.left()) / cell) + int((y - inside.top()) / cell)) % 2;
                painter.fillRect(QRectF(x, y, cell, cell), dark ? QColor(190, 190, 190) : Qt::white);
            }
    }
    // An invalid colour leaves the outline empty.
    if (color.isValid())
        painter.fillRect(inside, color);
    painter.restore();
}

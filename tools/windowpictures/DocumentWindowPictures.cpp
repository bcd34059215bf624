// Pictures of the document window: the layers palette's top bar and scroll
// arrows, the pointer shown while a layer is dragged out of the palette, and
// the canvas's busy spinner.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The bar along the palette's top edge: a bevelled strip, lighter at the top.
QImage layersBar()
{
    QImage image = transparent(8, 11);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 11);
    gradient.setColorAt(0, QColor(132, 132, 132));
    gradient.setColorAt(1, QColor(96, 96, 96));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(158, 158, 158));
    painter.drawLine(0, 0, 7, 0);
    painter.setPen(QColor(58, 58, 58));
    painter.drawLine(0, 10, 7, 10);
    return image;
}

// A light chevron pointing left or right, drawn at twice the size it shows.
QImage arrow(bool left, int scale)
{
    const int w = 12 * scale, h = 24 * scale;
    QImage image = transparent(w, h);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QPainterPath path;
    if (left) {
        path.moveTo(8, 6);
        path.lineTo(3.5, 12);
        path.lineTo(8, 18);
    } else {
        path.moveTo(4, 6);
        path.lineTo(8.5, 12);
        path.lineTo(4, 18);
    }
    painter.setPen(QPen(QColor(235, 235, 235), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    return image;
}

// A puff of smoke with a small cross: what a layer dragged out of the palette
// turns into when it is let go.
QImage poofCursor()
{
    QImage image = transparent(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath cloud;
    cloud.addEllipse(QPointF(11, 17), 7, 6.5);
    cloud.addEllipse(QPointF(17, 12), 7.5, 7);
    cloud.addEllipse(QPointF(22, 18), 6.5, 6);
    cloud.addEllipse(QPointF(16, 21), 7, 5.5);
    cloud = cloud.simplified();
    painter.setPen(QPen(QColor(40, 40, 40), 1.4));
    QLinearGradient fill(0, 5, 0, 27);
    fill.setColorAt(0, QColor(250, 250, 250));
    fill.setColorAt(1, QColor(200, 200, 200));
    painter.setBrush(fill);
    painter.drawPath(cloud);
    painter.setPen(QPen(QColor(150, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(13, 13.5), QPointF(20, 20.5));
    painter.drawLine(QPointF(20, 13.5), QPointF(13, 20.5));
    return image;
}

// The busy spinner: twelve rounded bars around a circle, fading
// counter-clockwise from the darkest, so that turning clockwise reads as
// motion. Drawn at `scale` times its 40-pixel size.
QImage frameWait(int scale)
{
    const int side = 40 * scale;
    QImage image = transparent(side, side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(side / 2.0, side / 2.0);
    painter.scale(scale, scale);
    for (int i = 0; i < 12; ++i) {
        const double fade = 1.0 - i / 13.0;
        painter.save();
        painter.rotate(-30.0 * i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(70, 58, 36, int(255 * fade)));
        painter.drawRoundedRect(QRectF(-2.2, -18, 4.4, 9.5), 2.2, 2.2);
        painter.restore();
    }
    return image;
}

const WindowPicture layersBarPicture("layers_bar.png", [] { return layersBar(); });
const WindowPicture arrowLeftPicture("arrow-l.png", [] { return arrow(true, 1); });
const WindowPicture arrowLeftPicture2x("arrow-l@2x.png", [] { return arrow(true, 2); });
const WindowPicture arrowRightPicture("arrow-r.png", [] { return arrow(false, 1); });
const WindowPicture arrowRightPicture2x("arrow-r@2x.png", [] { return arrow(false, 2); });
const WindowPicture poofCursorPicture("poof_cursor.png", [] { return poofCursor(); });
const WindowPicture frameWaitPicture("frame_wait.png", [] { return frameWait(1); });
const WindowPicture frameWaitPicture2x("frame_wait@2x.png", [] { return frameWait(2); });

} // namespace

// Pictures of the templates and variations browsers: the instructions shown
// while there are no variations, the arrow that points from them at the plus
// button, and the search field's menu button.
#include "WindowPicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage transparent(int width, int height, int scale)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QFont dejaVu(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A small framed picture: a moulding, a mat and a landscape inside.
void drawFramedPicture(QPainter& painter, const QRectF& outer, const QColor& moulding, const QColor& mat)
{
    painter.setPen(QPen(QColor(30, 30, 30, 140), 0.8));
    painter.setBrush(moulding);
    painter.drawRect(outer);
    const double side = outer.width() * 0.12;
    const QRectF matRect = outer.adjusted(side, side, -side, -side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mat);
    painter.drawRect(matRect);
    const double margin = matRect.width() * 0.14;
    const QRectF photo = matRect.adjusted(margin, margin, -margin, -margin);
    QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
    sky.setColorAt(0, QColor(120, 160, 210));
    sky.setColorAt(1, QColor(200, 215, 230));
    painter.setBrush(sky);
    painter.drawRect(photo);
    QPainterPath hills;
    hills.moveTo(photo.left(), photo.bottom());
    hills.lineTo(photo.left(), photo.top() + photo.height() * 0.65);
    hills.quadTo(photo.left() + photo.width() * 0.35, photo.top() + photo.height() * 0.35,
                 photo.left() + photo.width() * 0.6, photo.top() + photo.height() * 0.6);
    hills.quadTo(photo.left() + photo.width() * 0.8, photo.top() + photo.height() * 0.5, photo.right(),
                 photo.top() + photo.height() * 0.62);
    hills.lineTo(photo.right(), photo.bottom());
    hills.closeSubpath();
    painter.setBrush(QColor(86, 120, 70));
    painter.drawPath(hills);
}

// Shown in VARIATIONS while it holds no snapshot: three takes of one photo in
// different frames, and what the panel is for. 250 x 150 points, light on
// the panel's dark grey.
QImage variationsInstructions(int scale)
{
    const int width = 250, height = 150;
    QImage image = transparent(width, height, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);

    drawFramedPicture(painter, QRectF(70, 12, 38, 30), QColor(92, 60, 36), QColor(240, 234, 218));
    drawFramedPicture(painter, QRectF(106, 6, 44, 36), QColor(196, 160, 84), QColor(250, 248, 240));
    drawFramedPicture(painter, QRectF(148, 12, 38, 30), QColor(24, 24, 24), QColor(226, 226, 226));

    painter.setPen(QColor(236, 236, 236));
    painter.setFont(dejaVu(13, true));
    painter.drawText(QRectF(12, 52, width - 24, 20), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("No variations yet"));
    painter.setPen(QColor(212, 212, 212));
    painter.setFont(dejaVu(11, false));
    painter.drawText(QRectF(16, 74, width - 32, 72), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Try other frames and mats, and click + below to keep each look. "
                                    "Double-click a snapshot to bring it back."));
    return image;
}

// A hand-drawn arrow curving down to the plus button, 44 x 72 points.
QImage downArrow(int scale)
{
    QImage image = transparent(44, 72, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QColor chalk(236, 236, 236);
    QPainterPath shaft;
    shaft.moveTo(34, 3);
    shaft.cubicTo(40, 24, 10, 30, 16, 62);
    painter.setPen(QPen(chalk, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shaft);
    QPainterPath head;
    head.moveTo(6, 54);
    head.lineTo(17, 69);
    head.lineTo(26, 52);
    painter.drawPath(head);
    return image;
}

// The search field's menu button: a magnifying glass with a small triangle
// saying that it opens a menu. 22 x 16 points, dark on the white field.
QImage searchMenu(int scale)
{
    QImage image = transparent(22, 16, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QColor ink(90, 90, 90);
    painter.setPen(QPen(ink, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(7, 7), 4.6, 4.6);
    painter.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
    QPainterPath triangle;
    triangle.moveTo(16, 7);
    triangle.lineTo(21, 7);
    triangle.lineTo(18.5, 10.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(triangle);
    return image;
}

const WindowPicture instructionsPicture("VariationsInstructions.png", [] { return variationsInstructions(1); });
const WindowPicture instructionsPicture2x("VariationsInstructions@2x.png", [] { return variationsInstructions(2); });
const WindowPicture downArrowPicture("DownArrow.png", [] { return downArrow(1); });
const WindowPicture downArrowPicture2x("DownArrow@2x.png", [] { return downArrow(2); });
const WindowPicture searchMenuPicture("SearchMenu.png", [] { return searchMenu(1); });
const WindowPicture searchMenuPicture2x("SearchMenu@2x.png", [] { return searchMenu(2); });

} // namespace

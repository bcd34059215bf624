// Pictures of the panels' icon toolbars and of the frame library browser: the
// toolbar's background strip and selection well, and the library's "All" and
// "Favorites" icons (the overlay controls' "Image" and "Text" icons are with
// the other editing controls' pictures). Icons are 40 x 40 with a
// twice-as-large version for dense screens; they are drawn light, to stand on
// the toolbar's dark strip.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr int kToolbarHeight = 66;
constexpr int kIconSide = 40;

QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The toolbar's background, stretched across its width: a dark brushed strip,
// lit along its top edge and closed by a black line at the bottom.
QImage iconBar()
{
    QImage image = transparent(4, kToolbarHeight);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, kToolbarHeight);
    gradient.setColorAt(0, QColor(92, 92, 92));
    gradient.setColorAt(0.5, QColor(74, 74, 74));
    gradient.setColorAt(1, QColor(60, 60, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(122, 122, 122));
    painter.drawLine(0, 0, 3, 0);
    painter.setPen(QColor(28, 28, 28));
    painter.drawLine(0, kToolbarHeight - 1, 3, kToolbarHeight - 1);
    return image;
}

// The well behind the selected icon (80 wide, the toolbar's height): a
// recessed panel, darkest at the top, with a dark edge and a lit rim on both
// sides so it reads as pressed into the strip.
QImage toolbarSelection()
{
    const int width = 80;
    QImage image = transparent(width, kToolbarHeight);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, kToolbarHeight);
    gradient.setColorAt(0, QColor(36, 36, 36));
    gradient.setColorAt(0.25, QColor(46, 46, 46));
    gradient.setColorAt(1, QColor(54, 54, 54));
    painter.fillRect(image.rect(), gradient);
    // A soft shadow falling from the top edge into the well.
    QLinearGradient shade(0, 0, 0, 8);
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(0, 0, width, 8), shade);
    painter.setPen(QColor(22, 22, 22));
    painter.drawLine(0, 0, 0, kToolbarHeight - 1);
    painter.drawLine(width - 1, 0, width - 1, kToolbarHeight - 1);
    painter.setPen(QColor(255, 255, 255, 38));
    painter.drawLine(1, 1, 1, kToolbarHeight - 2);
    painter.drawLine(width - 2, 1, width - 2, kToolbarHeight - 2);
    return image;
}

// Starts an icon picture at the scale (1 or 2), drawing in 40 x 40 units.
QImage iconCanvas(int scale)
{
    return transparent(kIconSide * scale, kIconSide * scale);
}

void beginIcon(QPainter& painter, int scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
}

const QColor kInk(236, 236, 236);
const QColor kShadow(0, 0, 0, 120);

// A small framed picture: a gilded moulding with a mitre at each corner,
// a pale mat and a landscape behind it.
QImage frameIcon(int scale)
{
    QImage image = iconCanvas(scale);
    QPainter painter(&image);
    beginIcon(painter, scale);
    const QRectF outer(4.5, 6.5, 31, 27);
    painter.fillRect(outer.translated(0.8, 1.2), kShadow);

    QLinearGradient gold(outer.topLeft(), outer.bottomRight());
    gold.setColorAt(0, QColor(246, 218, 140));
    gold.setColorAt(0.5, QColor(206, 160, 72));
    gold.setColorAt(1, QColor(150, 104, 40));
    painter.fillRect(outer, gold);
    const QRectF matRect = outer.adjusted(4.5, 4.5, -4.5, -4.5);
    painter.setPen(QPen(QColor(110, 74, 26), 0.6));
    for (const auto& [a, b] : {std::pair{outer.topLeft(), matRect.topLeft()},
                               std::pair{outer.topRight(), matRect.topRight()},
                               std::pair{outer.bottomLeft(), matRect.bottomLeft()},
                               std::pair{outer.bottomRight(), matRect.bottomRight()}})
        painter.drawLine(a, b);
    painter.setPen(QPen(QColor(255, 240, 200, 170), 0.8));
    painter.drawLine(outer.topLeft() + QPointF(0.4, 0.4), outer.topRight() + QPointF(-0.4, 0.4));
    painter.drawLine(outer.topLeft() + QPointF(0.4, 0.4), outer.bottomLeft() + QPointF(0.4, -0.4));

    painter.fillRect(matRect, QColor(244, 238, 224));
    const QRectF photo = matRect.adjusted(2.5, 2.5, -2.5, -2.5);
    QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
    sky.setColorAt(0, QColor(120, 170, 222));
    sky.setColorAt(1, QColor(206, 226, 240));
    painter.fillRect(photo, sky);
    QPainterPath hills;
    hills.moveTo(photo.left(), photo.bottom());
    hills.lineTo(photo.left(), photo.top() + photo.height() * 0.62);
    hills.quadTo(photo.left() + photo.width() * 0.3, photo.top() + photo.height() * 0.3,
                 photo.left() + photo.width() * 0.55, photo.top() + photo.height() * 0.6);
    hills.quadTo(photo.left() + photo.width() * 0.8, photo.top() + photo.height() * 0.45, photo.right(),
                 photo.top() + photo.height() * 0.58);
    hills.lineTo(photo.right(), photo.bottom());
    hills.closeSubpath();
    painter.fillPath(hills, QColor(82, 134, 72));
    painter.setBrush(QColor(255, 236, 170));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(photo.right() - 3.2, photo.top() + 3.2), 1.6, 1.6);
    return image;
}

QPainterPath starPath(const QPointF& centre, double outerRadius, double innerRadius)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? outerRadius : innerRadius;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

// A bright five-pointed star: the frames the user keeps at hand.
QImage favoriteIcon(int scale)
{
    QImage image = iconCanvas(scale);
    QPainter painter(&image);
    beginIcon(painter, scale);
    const QPointF centre(20, 21);
    const QPainterPath star = starPath(centre, 15.5, 6.6);
    painter.fillPath(star.translated(0.8, 1.2), kShadow);
    QRadialGradient glow(centre - QPointF(3, 4), 18);
    glow.setColorAt(0, QColor(255, 246, 196));
    glow.setColorAt(0.55, QColor(246, 206, 96));
    glow.setColorAt(1, QColor(206, 150, 40));
    painter.fillPath(star, glow);
    painter.setPen(QPen(QColor(140, 96, 24), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(star);
    return image;
}

const WindowPicture iconBarPicture("iconbar.png", iconBar);
const WindowPicture toolbarSelectionPicture("toolbar_selection.png", toolbarSelection);
const WindowPicture frameIconPicture("Frame icon.png", [] { return frameIcon(1); });
const WindowPicture frameIconPicture2x("Frame icon@2x.png", [] { return frameIcon(2); });
const WindowPicture favoriteIconPicture("Favorite icon.png", [] { return favoriteIcon(1); });
const WindowPicture favoriteIconPicture2x("Favorite icon@2x.png", [] { return favoriteIcon(2); });

} // namespace

// The application's icon: a gilded picture frame with a cream mat around a
// small landscape (evening sky, sun, hills). Drawn at each size the desktop
// asks for, so small sizes stay crisp instead of being scaled down.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paints back to front on one canvas: shadow, moulding, mat, then the photo, so later layers cover
// the edges of earlier ones. Every coordinate is given in a 256-unit design and multiplied by s,
// while thin lines keep a minimum width in real pixels. The constants at the end pair a file name
// with a capture-free lambda that calls this at one fixed size.
QImage drawApplicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A QImage of a given size starts with undefined pixels, so it must be cleared before anything
    // is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 256.0;

    // Soft shadow under the frame.
    const QRectF outer(16 * s, 20 * s, 224 * s, 216 * s);
    p.setPen(Qt::NoPen);
    // Six faint layers overlap, largest first: the rim gets one and the middle all six, about 42%
    // black. The widest grows 12 units and sits 5 lower, ending at 236 + 5 + 12 = 253, still
    // inside the canvas.
    for (int step = 6; step >= 1; --step) {
        const double grow = step * 2.0 * s;
        p.setBrush(QColor(0, 0, 0, 22));
        p.drawRoundedRect(outer.translated(0, 5 * s).adjusted(-grow, -grow, grow, grow), grow, grow);
    }

    // The moulding: four bevelled sides, lit from the top left.
    const double border = 34 * s;
    const QRectF inner = outer.adjusted(border, border, -border, -border);
    const QColor light(250, 222, 132), mid(214, 164, 58), dark(138, 92, 24), deep(96, 60, 14);
    // The gradient runs from a to b across the moulding's width. Callers leave the other
    // coordinate at 0 in both points, which keeps the bands parallel to the side.
    auto side = [&](const QPolygonF& shape, const QColor& from, const QColor& to, QPointF a, QPointF b) {
        QLinearGradient gradient(a, b);
        gradient.setColorAt(0.0, from);
        gradient.setColorAt(0.45, mid);
        gradient.setColorAt(1.0, to);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawPolygon(shape);
    };
    const QPointF tl = outer.topLeft(), tr = outer.topRight(), bl = outer.bottomLeft(), br = outer.bottomRight();
    const QPointF itl = inner.topLeft(), itr = inner.topRight(), ibl = inner.bottomLeft(), ibr = inner.bottomRight();
    side(QPolygonF({tl, tr, itr, itl}), light, dark, QPointF(0, tl.y()), QPointF(0, itl.y()));
    side(QPolygonF({tl, itl, ibl, bl}), light, dark, QPointF(tl.x(), 0), QPointF(itl.x(), 0));
    side(QPolygonF({tr, br, ibr, itr}), dark, light, QPointF(itr.x(), 0), QPointF(tr.x(), 0));
    side(QPolygonF({bl, ibl, ibr, br}), dark, light, QPointF(0, ibl.y()), QPointF(0, bl.y()));
    // A bead along the middle of the moulding and crisp edges.
    p.setBrush(Qt::NoBrush);
    // At 48 pixels 3 * s is only 0.56, so the minimum keeps the line one pixel wide.
    p.setPen(QPen(QColor(255, 240, 190, 170), std::max(1.0, 3 * s)));
    // 0.45 matches the gradient's middle stop, so the bead lies on the mid tone.
    p.drawRect(outer.adjusted(border * 0.45, border * 0.45, -border * 0.45, -border * 0.45));
    p.setPen(QPen(deep, std::max(1.0, 2 * s)));
    p.drawRect(outer.adjusted(1 * s, 1 * s, -1 * s, -1 * s));
    p.drawRect(inner);

    // The mat with its bevel.
    const double matWidth = 16 * s;
    // This also covers the inner half of the dark line just drawn around the opening.
    p.fillRect(inner, QColor(246, 238, 220));
    const QRectF window = inner.adjusted(matWidth, matWidth, -matWidth, -matWidth);
    p.setPen(QPen(QColor(255, 255, 250), std::max(1.0, 2 * s)));
    p.drawRect(window.adjusted(-2 * s, -2 * s, 2 * s, 2 * s));

    // The photo: an evening landscape.
    p.save();
    // The clip holds the landscape inside the window; restore() lifts it before the shadow lines,
    // which straddle the window's edge and would lose half their width.
    p.setClipRect(window);
    QLinearGradient sky(window.topLeft(), window.bottomLeft());
    sky.setColorAt(0.0, QColor(70, 120, 200));
    // Below 70% of the height the sky keeps this last colour.
    sky.setColorAt(0.7, QColor(250, 190, 120));
    p.fillRect(window, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 150));
    p.drawEllipse(QPointF(window.left() + window.width() * 0.68, window.top() + window.height() * 0.45),
                  window.width() * 0.11, window.width() * 0.11);
    QPainterPath far;
    far.moveTo(window.bottomLeft());
    far.lineTo(window.left(), window.top() + window.height() * 0.62);
    // A quadratic curve stays short of its control point: this crest reaches about 0.52 of the
    // height, not 0.40.
    far.quadTo(window.left() + window.width() * 0.35, window.top() + window.height() * 0.40,
               window.left() + window.width() * 0.62, window.top() + window.height() * 0.64);
    far.quadTo(window.left() + window.width() * 0.85, window.top() + window.height() * 0.55, window.right(),
               window.top() + window.height() * 0.60);
    far.lineTo(window.bottomRight());
    p.setBrush(QColor(86, 130, 96));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(window.bottomLeft());
    near.lineTo(window.left(), window.top() + window.height() * 0.80);
    near.quadTo(window.left() + window.width() * 0.55, window.top() + window.height() * 0.66, window.right(),
                window.top() + window.height() * 0.84);
    near.lineTo(window.bottomRight());
    p.setBrush(QColor(48, 92, 62));
    p.drawPath(near);
    p.restore();
    // A thin shadow the mat casts onto the photo.
    p.setPen(QPen(QColor(0, 0, 0, 60), std::max(1.0, 2 * s)));
    p.drawLine(window.topLeft(), window.topRight());
    p.drawLine(window.topLeft(), window.bottomLeft());
    return image;
}

// At 256 pixels s is 1, so design units are pixels here.
const WindowPicture icon256("gildmark.png", [] { return drawApplicationIcon(256); });
const WindowPicture icon128("gildmark-128.png", [] { return drawApplicationIcon(128); });
const WindowPicture icon48("gildmark-48.png", [] { return drawApplicationIcon(48); });

} // namespace

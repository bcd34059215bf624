// Pictures of the preferences toolbar ("Export", "Updates"), the newsletter
// window and the review window.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The drawing code below uses fixed coordinates made for 64 x 64, so another value here would crop
// or pad the pictures, not scale them.
constexpr int kSize = 64;

QImage canvas()
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted with
    // transparency around it.
    image.fill(Qt::transparent);
    return image;
}

// A small gilded frame around a landscape, filling the rectangle.
void drawFramedPicture(QPainter& p, const QRectF& r)
{
    QLinearGradient gold(r.topLeft(), r.bottomRight());
    gold.setColorAt(0, QColor(246, 214, 120));
    gold.setColorAt(0.45, QColor(196, 146, 44));
    gold.setColorAt(1, QColor(128, 86, 22));
    p.setPen(QPen(QColor(92, 62, 18), 1));
    p.setBrush(gold);
    p.drawRoundedRect(r, 2, 2);
    // The border is taken from the width and used on all four sides, so the rectangle must be
    // taller than 32% of its width to leave an opening. At 44 x 38 it is 7.04, leaving about 29.9
    // x 23.9.
    const double border = r.width() * 0.16;
    const QRectF inner = r.adjusted(border, border, -border, -border);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(120, 176, 226));
    sky.setColorAt(1, QColor(206, 230, 246));
    p.setPen(QPen(QColor(92, 62, 18, 160), 1));
    p.setBrush(sky);
    p.drawRect(inner);
    p.save();
    p.setClipRect(inner);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(252, 226, 120));
    p.drawEllipse(QPointF(inner.right() - inner.width() * 0.28, inner.top() + inner.height() * 0.3),
                  inner.width() * 0.1, inner.width() * 0.1);
    QPainterPath hills;
    hills.moveTo(inner.left(), inner.bottom());
    hills.lineTo(inner.left(), inner.top() + inner.height() * 0.7);
    hills.quadTo(inner.left() + inner.width() * 0.3, inner.top() + inner.height() * 0.38,
                 inner.left() + inner.width() * 0.62, inner.top() + inner.height() * 0.72);
    hills.quadTo(inner.left() + inner.width() * 0.8, inner.top() + inner.height() * 0.6, inner.right(),
                 inner.top() + inner.height() * 0.66);
    hills.lineTo(inner.right(), inner.bottom());
    hills.closeSubpath();
    p.setBrush(QColor(78, 140, 72));
    p.drawPath(hills);
    // Lifts the clip so that callers can paint outside the picture. The brown pen and sky brush
    // set before the save remain on the painter, so each caller sets its own before its next
    // shape.
    p.restore();
}

QImage exportPicture()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawFramedPicture(p, QRectF(4, 6, 44, 38));
    // An arrow leaving the picture towards the lower right.
    QPainterPath arrow;
    arrow.moveTo(30, 38);
    arrow.lineTo(46, 38);
    arrow.lineTo(46, 32);
    arrow.lineTo(60, 46);
    arrow.lineTo(46, 60);
    arrow.lineTo(46, 54);
    arrow.lineTo(30, 54);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(255, 255, 255), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // This first pass leaves a white halo: its pen reaches 1.25 beyond the outline and the green
    // one below only 0.5, so about 0.75 of white still shows around the arrow.
    p.drawPath(arrow);
    QLinearGradient green(30, 32, 30, 60);
    green.setColorAt(0, QColor(86, 170, 92));
    green.setColorAt(1, QColor(40, 118, 52));
    p.setPen(QPen(QColor(28, 86, 38), 1));
    p.setBrush(green);
    p.drawPath(arrow);
    return image;
}

QImage updatesPicture()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawFramedPicture(p, QRectF(4, 4, 40, 34));
    // Two arcs chasing each other: something new is fetched.
    const QPointF centre(42, 42);
    const double radius = 15;
    QRadialGradient disc(centre, radius + 6);
    disc.setColorAt(0, QColor(255, 255, 255));
    disc.setColorAt(1, QColor(232, 240, 250));
    p.setPen(QPen(QColor(60, 98, 160), 1));
    p.setBrush(disc);
    p.drawEllipse(centre, radius + 5, radius + 5);
    QPen arc(QColor(44, 110, 200), 4.5, Qt::SolidLine, Qt::FlatCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius + 4, centre.y() - radius + 4, 2 * radius - 8, 2 * radius - 8);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs run from 20 to 160 and from 200 to 340 degrees, leaving gaps of 40 at the left and
    // right.
    p.drawArc(box, 20 * 16, 140 * 16);
    p.drawArc(box, 200 * 16, 140 * 16);
    auto head = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        const double r = box.width() / 2;
        // The sine is subtracted because y grows downwards, which matches the angles of drawArc:
        // 20 degrees gives about (52.3, 38.2), the start of the first arc. This point is the
        // middle of the triangle's base; the apex lies 6 further along.
        const QPointF tip(centre.x() + r * std::cos(a), centre.y() - r * std::sin(a));
        const QPointF along(-std::sin(a), -std::cos(a)); // clockwise direction on the screen
        const QPointF out(std::cos(a), -std::sin(a));
        QPolygonF triangle;
        triangle << tip + along * 6 << tip + out * 5 << tip - out * 5;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(44, 110, 200));
        p.drawPolygon(triangle);
    };
    head(20);
    head(200);
    return image;
}

QImage newsletterPicture()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF envelope(4, 14, 56, 38);
    QLinearGradient paper(envelope.topLeft(), envelope.bottomLeft());
    paper.setColorAt(0, QColor(252, 248, 236));
    paper.setColorAt(1, QColor(232, 222, 196));
    p.setPen(QPen(QColor(150, 128, 92), 1.2));
    p.setBrush(paper);
    p.drawRoundedRect(envelope, 3, 3);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft() + QPointF(1, 1));
    flap.lineTo(envelope.center().x(), envelope.top() + 22);
    flap.lineTo(envelope.topRight() + QPointF(-1, 1));
    // The flap is an open path, and a brush would fill it as if it were closed; without one only
    // its two folds are drawn.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    p.drawLine(envelope.bottomLeft() + QPointF(2, -1), QPointF(26, 34));
    p.drawLine(envelope.bottomRight() + QPointF(-2, -1), QPointF(38, 34));
    // A stamp in the corner: a tiny framed picture.
    drawFramedPicture(p, QRectF(44, 4, 18, 16));
    // The wax seal.
    QRadialGradient wax(QPointF(30, 34), 8);
    wax.setColorAt(0, QColor(196, 40, 40));
    wax.setColorAt(1, QColor(128, 16, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(wax);
    // Painted last to cover the point of the flap and the inner ends of the lower folds. Those
    // ends, (26, 34) and (38, 34), lie about 6.1 from the seal's centre, inside its radius of 6.5.
    p.drawEllipse(QPointF(32, 35), 6.5, 6.5);
    return image;
}

QImage reviewPicture()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawFramedPicture(p, QRectF(2, 10, 42, 36));
    QPolygonF star;
    const QPointF centre(44, 40);
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? 19 : 8;
        // Starts at -90 degrees, which is straight up with y growing downwards, and moves on 36
        // degrees a step. Even steps are tips and odd ones notches: step 0 is (44, 21), step 1
        // about (48.7, 33.5).
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    QLinearGradient gold(centre - QPointF(0, 19), centre + QPointF(0, 17));
    gold.setColorAt(0, QColor(255, 222, 92));
    gold.setColorAt(1, QColor(236, 152, 24));
    p.setPen(QPen(QColor(170, 100, 10), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(gold);
    p.drawPolygon(star);
    return image;
}

// These names become file names in the output folder and must be unique among the pictures of all
// families, or main stops with an error.
const WindowPicture exportIcon("Export.png", exportPicture);
const WindowPicture updatesIcon("Updates.png", updatesPicture);
const WindowPicture newsletterIcon("Newsletter.png", newsletterPicture);
const WindowPicture reviewIcon("Review.png", reviewPicture);

} // namespace

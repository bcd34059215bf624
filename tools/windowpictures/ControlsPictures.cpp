// Pictures of the editing controls: the bottom bar's icons, the shadow and
// rotation controls, the eyedropper cursor, the overlay toolbar's icons and the
// picture a new image overlay starts with.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A painter on the picture, antialiased, scaled so that drawing in the
// picture's one-times units fills the bigger picture.
struct ScaledPainter {
    ScaledPainter(QImage& image, int scale) : painter(&image)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
    }
    QPainter painter;
};

// ---- Bottom bar (18 x 18, dark glyphs on the bar's light grey) ----

const QColor kGlyph(52, 52, 52);

QImage plusIcon(int scale)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    s.painter.setPen(QPen(kGlyph, 2.2, Qt::SolidLine, Qt::RoundCap));
    s.painter.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
    s.painter.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
    return image;
}

QImage minusIcon(int scale)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    s.painter.setPen(QPen(kGlyph, 2.2, Qt::SolidLine, Qt::RoundCap));
    s.painter.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
    return image;
}

// A cog wheel with eight teeth.
QImage actionIcon(int scale)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    QPainterPath cog;
    const QPointF c(9, 9);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / teeth;
        const double a1 = (i + 0.5) * M_PI / teeth;
        const double r = i % 2 == 0 ? 7.4 : 5.6;
        const QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
        const QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
        if (i == 0)
            cog.moveTo(p0);
        else
            cog.lineTo(p0);
        cog.lineTo(p1);
    }
    cog.closeSubpath();
    cog.addEllipse(c, 2.4, 2.4);
    cog.setFillRule(Qt::OddEvenFill);
    s.painter.setPen(Qt::NoPen);
    s.painter.setBrush(kGlyph);
    s.painter.drawPath(cog);
    return image;
}

// A tray with an arrow rising out of it.
QImage shareIcon(int scale)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    s.painter.setPen(QPen(kGlyph, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    s.painter.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(6, 7);
    tray.lineTo(3.5, 7);
    tray.lineTo(3.5, 16);
    tray.lineTo(14.5, 16);
    tray.lineTo(14.5, 7);
    tray.lineTo(12, 7);
    s.painter.drawPath(tray);
    s.painter.drawLine(QPointF(9, 11.5), QPointF(9, 2));
    QPainterPath head;
    head.moveTo(6, 5);
    head.lineTo(9, 2);
    head.lineTo(12, 5);
    s.painter.drawPath(head);
    return image;
}

// A padlock, open or shut.
QImage lockIcon(int scale, bool locked)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    s.painter.setPen(QPen(kGlyph, 1.7));
    s.painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (locked) {
        shackle.moveTo(5.5, 8.5);
        shackle.lineTo(5.5, 6);
        shackle.arcTo(QRectF(5.5, 2.5, 7, 7), 180, -180);
        shackle.lineTo(12.5, 8.5);
    } else {
        shackle.moveTo(12.5, 8.5);
        shackle.lineTo(12.5, 5);
        shackle.arcTo(QRectF(12.5, 1.5, 7, 7), 180, -180);
    }
    s.painter.drawPath(shackle);
    s.painter.setPen(Qt::NoPen);
    s.painter.setBrush(kGlyph);
    s.painter.drawRoundedRect(QRectF(3.5, 8.5, 11, 8), 1.5, 1.5);
    s.painter.setBrush(QColor(200, 200, 200));
    s.painter.drawEllipse(QPointF(9, 12), 1.3, 1.3);
    return image;
}

// A small or a large picture: the ends of the zoom slider.
QImage zoomIcon(int scale, bool large)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    const QRectF r = large ? QRectF(1.5, 3.5, 15, 11) : QRectF(5, 6.5, 8, 6);
    s.painter.setPen(QPen(kGlyph, 1.3));
    s.painter.setBrush(QColor(236, 236, 236));
    s.painter.drawRect(r);
    QPainterPath hill;
    hill.moveTo(r.left(), r.bottom());
    hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
    hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.75);
    hill.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.55);
    hill.lineTo(r.right(), r.bottom());
    hill.closeSubpath();
    s.painter.setPen(Qt::NoPen);
    s.painter.setBrush(kGlyph);
    s.painter.drawPath(hill);
    return image;
}

// A dark or a light square: the ends of the background slider.
QImage backgroundIcon(int scale, bool light)
{
    QImage image = transparent(18 * scale, 18 * scale);
    ScaledPainter s(image, scale);
    s.painter.setPen(QPen(kGlyph, 1.2));
    s.painter.setBrush(light ? QColor(250, 250, 250) : QColor(30, 30, 30));
    s.painter.drawRoundedRect(QRectF(3.5, 3.5, 11, 11), 1.5, 1.5);
    return image;
}

// ---- Eyedropper cursor (32 x 32, the tip at (3, 30)) ----

QImage eyedropper()
{
    QImage image = transparent(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn along the diagonal from the tip (3, 30) up to the bulb at the top right.
    painter.translate(3, 30);
    painter.rotate(-45);
    // In this system the pipette points along +x, the tip at the origin.
    QPainterPath glass;
    glass.moveTo(0, 0);
    glass.lineTo(6, -1.6);
    glass.lineTo(20, -1.6);
    glass.lineTo(20, 1.6);
    glass.lineTo(6, 1.6);
    glass.closeSubpath();
    painter.setPen(QPen(Qt::black, 1.2));
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawPath(glass);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(19, -3.2, 5, 6.4), 1, 1);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawRoundedRect(QRectF(23.5, -3.6, 13, 7.2), 3.6, 3.6);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
    painter.drawLine(QPointF(26, -1.8), QPointF(33, -1.8));
    return image;
}

// ---- Rotation control ----

// A curved arrow turning clockwise (19 x 22 at one times).
QImage rotateArrow(int scale)
{
    QImage image = transparent(19 * scale, 22 * scale);
    ScaledPainter s(image, scale);
    const QColor ink(235, 235, 235);
    s.painter.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    s.painter.setBrush(Qt::NoBrush);
    // An arc from the bottom left, over the top, to the right side.
    const QRectF circle(2.5, 5, 14, 14);
    s.painter.drawArc(circle, 200 * 16, -200 * 16);
    // The head at the arc's end (right side, pointing down).
    const QPointF end(16.5, 12);
    QPainterPath head;
    head.moveTo(end + QPointF(-4.2, -0.8));
    head.lineTo(end + QPointF(0, 4.6));
    head.lineTo(end + QPointF(3.6, -1.6));
    head.closeSubpath();
    s.painter.setPen(Qt::NoPen);
    s.painter.setBrush(ink);
    s.painter.drawPath(head);
    return image;
}

// A landscape photograph with a standing figure on it (33 x 23 at one
// times): turned, it shows which way the frame's pictures point.
QImage rotatePerson(int scale)
{
    QImage image = transparent(33 * scale, 23 * scale);
    ScaledPainter s(image, scale);
    QPainter& p = s.painter;
    const QRectF card(1, 1, 31, 21);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(248, 248, 244));
    p.drawRoundedRect(card, 1.5, 1.5);
    const QRectF photo = card.adjusted(2, 2, -2, -2);
    QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
    sky.setColorAt(0, QColor(110, 166, 220));
    sky.setColorAt(1, QColor(196, 222, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(photo);
    p.setBrush(QColor(92, 150, 78));
    p.drawRect(QRectF(photo.left(), photo.bottom() - 5, photo.width(), 5));
    // The figure stands on the grass, head up.
    p.setBrush(QColor(40, 36, 32));
    p.drawEllipse(QPointF(16.5, 7.2), 2.3, 2.3);
    QPainterPath body;
    body.moveTo(13, 19);
    body.lineTo(13.6, 12.4);
    body.quadTo(16.5, 9.6, 19.4, 12.4);
    body.lineTo(20, 19);
    body.closeSubpath();
    p.drawPath(body);
    return image;
}

// ---- Overlays ----

// The overlay toolbar's icons are 40 x 40 and stand on the same dark strip as
// the library's "All" and "Favorites": drawn light, each with the soft shadow
// the library's icons cast down and to the right.
const QColor kToolbarInk(236, 236, 236);
const QColor kToolbarShadow(0, 0, 0, 120);
const QPointF kToolbarShadowOffset(0.8, 1.2);

// The "Image" icon: a print with a white border and a landscape on it.
QImage imageOverlayIcon(int scale)
{
    QImage image = transparent(40 * scale, 40 * scale);
    ScaledPainter s(image, scale);
    QPainter& p = s.painter;
    const QRectF print(4.5, 8.5, 31, 24);
    p.fillRect(print.translated(kToolbarShadowOffset), kToolbarShadow);
    p.fillRect(print, QColor(246, 244, 238));
    const QRectF photo = print.adjusted(2.2, 2.2, -2.2, -2.2);
    QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
    sky.setColorAt(0, QColor(120, 170, 222));
    sky.setColorAt(1, QColor(206, 226, 240));
    p.fillRect(photo, sky);
    QPainterPath hills;
    hills.moveTo(photo.left(), photo.bottom());
    hills.lineTo(photo.left(), photo.top() + photo.height() * 0.6);
    hills.quadTo(photo.left() + photo.width() * 0.3, photo.top() + photo.height() * 0.28,
                 photo.left() + photo.width() * 0.55, photo.top() + photo.height() * 0.62);
    hills.quadTo(photo.left() + photo.width() * 0.8, photo.top() + photo.height() * 0.45, photo.right(),
                 photo.top() + photo.height() * 0.56);
    hills.lineTo(photo.right(), photo.bottom());
    hills.closeSubpath();
    p.fillPath(hills, QColor(82, 134, 72));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 170));
    p.drawEllipse(QPointF(photo.left() + 4.5, photo.top() + 4), 2, 2);
    return image;
}

// The "Text" icon: a light serif capital.
QImage textOverlayIcon(int scale)
{
    QImage image = transparent(40 * scale, 40 * scale);
    ScaledPainter s(image, scale);
    QPainter& p = s.painter;
    // The letter "A" as a path, so it looks the same whatever fonts exist.
    QPainterPath letter;
    letter.moveTo(10.5, 32);
    letter.lineTo(20, 7);
    letter.lineTo(29.5, 32);
    QPainterPath bar;
    bar.moveTo(14.1, 23.5);
    bar.lineTo(25.9, 23.5);
    QPainterPath serifs;
    serifs.moveTo(7, 32);
    serifs.lineTo(14.5, 32);
    serifs.moveTo(25.5, 32);
    serifs.lineTo(33, 32);
    const auto draw = [&](const QPointF& offset, const QColor& color) {
        p.save();
        p.translate(offset);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(letter);
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(bar);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(serifs);
        p.restore();
    };
    draw(kToolbarShadowOffset, kToolbarShadow);
    draw(QPointF(0, 0), kToolbarInk);
    return image;
}

// The picture a new image overlay shows until the user chooses one: a white,
// half-transparent badge with a dashed edge and a picture glyph, which reads
// as "put your logo here" on any photo.
QImage placeholder()
{
    const int w = 480, h = 320;
    QImage image = transparent(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(10, 10, w - 20, h - 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(badge, 28, 28);
    QPen dash(QColor(60, 60, 60, 200), 6, Qt::DashLine, Qt::RoundCap);
    dash.setDashPattern({3, 2.5});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(badge.adjusted(14, 14, -14, -14), 18, 18);
    // The glyph: a picture with a sun and two hills.
    const QRectF glyph(w / 2.0 - 95, h / 2.0 - 68, 190, 136);
    p.setPen(QPen(QColor(60, 60, 60, 220), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(glyph, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60, 220));
    p.drawEllipse(QPointF(glyph.right() - 48, glyph.top() + 40), 17, 17);
    QPainterPath hills;
    hills.moveTo(glyph.left() + 14, glyph.bottom() - 14);
    hills.lineTo(glyph.left() + 68, glyph.top() + 56);
    hills.lineTo(glyph.left() + 112, glyph.bottom() - 48);
    hills.lineTo(glyph.left() + 136, glyph.top() + 84);
    hills.lineTo(glyph.right() - 14, glyph.bottom() - 14);
    hills.closeSubpath();
    p.drawPath(hills);
    return image;
}

const WindowPicture plus1("bottombar-plus.png", [] { return plusIcon(1); });
const WindowPicture plus2("bottombar-plus@2x.png", [] { return plusIcon(2); });
const WindowPicture minus1("bottombar-minus.png", [] { return minusIcon(1); });
const WindowPicture minus2("bottombar-minus@2x.png", [] { return minusIcon(2); });
const WindowPicture action1("bottombar-action.png", [] { return actionIcon(1); });
const WindowPicture action2("bottombar-action@2x.png", [] { return actionIcon(2); });
const WindowPicture share1("bottombar-share.png", [] { return shareIcon(1); });
const WindowPicture share2("bottombar-share@2x.png", [] { return shareIcon(2); });
const WindowPicture locked1("bottombar-locked.png", [] { return lockIcon(1, true); });
const WindowPicture locked2("bottombar-locked@2x.png", [] { return lockIcon(2, true); });
const WindowPicture unlocked1("bottombar-unlocked.png", [] { return lockIcon(1, false); });
const WindowPicture unlocked2("bottombar-unlocked@2x.png", [] { return lockIcon(2, false); });
const WindowPicture zoomSmall1("bottombar-zoom-small.png", [] { return zoomIcon(1, false); });
const WindowPicture zoomSmall2("bottombar-zoom-small@2x.png", [] { return zoomIcon(2, false); });
const WindowPicture zoomLarge1("bottombar-zoom-large.png", [] { return zoomIcon(1, true); });
const WindowPicture zoomLarge2("bottombar-zoom-large@2x.png", [] { return zoomIcon(2, true); });
const WindowPicture dark1("bottombar-background-dark.png", [] { return backgroundIcon(1, false); });
const WindowPicture dark2("bottombar-background-dark@2x.png", [] { return backgroundIcon(2, false); });
const WindowPicture light1("bottombar-background-light.png", [] { return backgroundIcon(1, true); });
const WindowPicture light2("bottombar-background-light@2x.png", [] { return backgroundIcon(2, true); });

const WindowPicture eyedropperCursor("eyedropper.png", [] { return eyedropper(); });
const WindowPicture rotateArrow1("Rotate Arrow.png", [] { return rotateArrow(1); });
const WindowPicture rotateArrow2("Rotate Arrow@2x.png", [] { return rotateArrow(2); });
const WindowPicture rotatePerson1("Rotate Person.png", [] { return rotatePerson(1); });
const WindowPicture rotatePerson2("Rotate Person@2x.png", [] { return rotatePerson(2); });
const WindowPicture imageOverlay1("Image overlay.png", [] { return imageOverlayIcon(1); });
const WindowPicture imageOverlay2("Image overlay@2x.png", [] { return imageOverlayIcon(2); });
const WindowPicture textOverlay1("Text overlay.png", [] { return textOverlayIcon(1); });
const WindowPicture textOverlay2("Text overlay@2x.png", [] { return textOverlayIcon(2); });
const WindowPicture placeholderPicture("Placeholder.png", placeholder);

} // namespace

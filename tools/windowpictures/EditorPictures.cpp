// Pictures of the frame editor window: the sample photo its preview frames
// and the stand-in for a frame that cannot draw an icon.
#include "WindowPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>

namespace {

// A small deterministic generator, so every build draws the same picture.
class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    double next() // 0 ... 1
    {
        // The multiply and add wrap modulo 2^32, which is well defined for unsigned numbers, so a
        // seed yields the same sequence on each run.
        m_state = m_state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in this kind of generator, and divides the
        // other 24 by 2^24: the result can be 0 but stays below 1.
        return double(m_state >> 8) / double(1u << 24);
    }
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    uint32_t m_state;
};

// A ridge line across the width: a sum of a few waves, y down.
QPainterPath ridge(double width, double height, double base, double amplitude, uint32_t seed, double bottom)
{
    Random random(seed);
    // The draws run in the order written, and that order is part of the picture: an added or
    // swapped draw reshapes the ridge even though its seed stays the same.
    const double phase1 = random.between(0, 6.3), phase2 = random.between(0, 6.3), phase3 = random.between(0, 6.3);
    const double f1 = random.between(1.2, 2.0), f2 = random.between(3.5, 5.5), f3 = random.between(9.0, 14.0);
    QPainterPath path;
    path.moveTo(0, bottom);
    for (int x = 0; x <= int(width); x += 2) {
        const double t = x / width * 2.0 * M_PI;
        // The weights add up to 1, so the line stays within amplitude of base: base 253 and
        // amplitude 40 give y between 213 and 293. Subtracting makes a positive sum raise the
        // land.
        const double y = base - amplitude * (0.6 * std::sin(t * f1 + phase1) + 0.3 * std::sin(t * f2 + phase2)
                                             + 0.1 * std::sin(t * f3 + phase3));
        path.lineTo(x, y);
    }
    path.lineTo(width, bottom);
    path.closeSubpath();
    (void)height;
    return path;
}

// Fills a fir as one closed outline, from the apex down the right side, round the trunk and up the
// left. At height 100 the tiers end 22, 44, 66 and 88 below the apex, with half-widths of about
// 15, 21, 28 and 34; the last 12 are bare trunk.
void drawTree(QPainter& painter, double x, double groundY, double height, const QColor& color)
{
    QPainterPath tree;
    const double width = height * 0.34;
    tree.moveTo(x, groundY - height);
    for (int tier = 0; tier < 4; ++tier) {
        const double y = groundY - height + height * (tier + 1) * 0.22;
        const double w = width * (0.45 + tier * 0.18);
        tree.lineTo(x + w, y);
        tree.lineTo(x + w * 0.35, y);
    }
    tree.lineTo(x + width * 0.06, groundY);
    tree.lineTo(x - width * 0.06, groundY);
    // Takes the tiers in reverse with the same formulas, notch before tip, so the left side
    // mirrors the right and the outline does not cross itself.
    for (int tier = 3; tier >= 0; --tier) {
        const double y = groundY - height + height * (tier + 1) * 0.22;
        const double w = width * (0.45 + tier * 0.18);
        tree.lineTo(x - w * 0.35, y);
        tree.lineTo(x - w, y);
    }
    tree.closeSubpath();
    painter.fillPath(tree, color);
}

// An evening lake among hills: warm sky, a low sun, layered ridges fading
// into the haze, their reflections in still water, and dark firs in front.
QImage drawFramePreviewImage()
{
    const int width = 800, height = 600;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double horizon = height * 0.58;

    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0.0, QColor(62, 92, 140));
    sky.setColorAt(0.45, QColor(150, 150, 170));
    sky.setColorAt(0.8, QColor(236, 178, 128));
    sky.setColorAt(1.0, QColor(246, 206, 150));
    painter.fillRect(QRectF(0, 0, width, horizon + 1), sky);

    const QPointF sun(width * 0.66, horizon - 150);
    QRadialGradient glow(sun, 230);
    glow.setColorAt(0.0, QColor(255, 240, 200, 210));
    glow.setColorAt(0.12, QColor(255, 226, 170, 150));
    glow.setColorAt(1.0, QColor(255, 210, 150, 0));
    painter.fillRect(QRectF(0, 0, width, horizon), glow);
    // Stays in force for the sun, the clouds and the ripples below, which would otherwise get
    // outlines.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 246, 220));
    painter.drawEllipse(sun, 22, 22);

    // Thin clouds lit from below.
    Random clouds(7);
    for (int i = 0; i < 9; ++i) {
        const double cx = clouds.between(0, width), cy = clouds.between(60, horizon * 0.55);
        const double w = clouds.between(120, 260), h = clouds.between(6, 14);
        // The gradient spans exactly the cloud's width and is clear at both ends, so the ellipse
        // fades out sideways.
        QLinearGradient band(cx - w / 2, 0, cx + w / 2, 0);
        const QColor tint(255, 214, 180, int(clouds.between(60, 120)));
        band.setColorAt(0, QColor(255, 214, 180, 0));
        band.setColorAt(0.5, tint);
        band.setColorAt(1, QColor(255, 214, 180, 0));
        painter.setBrush(band);
        painter.drawEllipse(QPointF(cx, cy), w / 2, h / 2);
    }

    // Ridges, far to near, clipped to the land above the water line.
    const struct {
        double base, amplitude;
        uint32_t seed;
        QColor color;
    } ridges[] = {
        {horizon - 95, 40, 11, QColor(150, 140, 160)},
        {horizon - 55, 45, 23, QColor(112, 108, 132)},
        {horizon - 22, 30, 37, QColor(74, 80, 96)},
    };
    // The order of the table matters: each nearer ridge and its reflection paint over the farther
    // ones.
    for (const auto& r : ridges) {
        const QPainterPath land = ridge(width, height, r.base, r.amplitude, r.seed, horizon);
        painter.fillPath(land, r.color);
        // The reflection: mirrored about the water line, darker and softer.
        QTransform mirror;
        // The scale acts on a point first, then the shift, so y becomes 2 * horizon - y. With the
        // horizon at 348, a crest at 253 lands at 443, and the water line maps onto itself.
        mirror.translate(0, 2 * horizon);
        mirror.scale(1, -1);
        QColor reflected = r.color.darker(125);
        reflected.setAlpha(200);
        painter.fillPath(mirror.map(land), reflected);
    }

    // The water, over the reflections, then light on its surface.
    QLinearGradient water(0, horizon, 0, height);
    water.setColorAt(0.0, QColor(240, 190, 140, 90));
    water.setColorAt(0.35, QColor(90, 100, 130, 150));
    water.setColorAt(1.0, QColor(30, 40, 60, 235));
    painter.fillRect(QRectF(0, horizon, width, height - horizon), water);
    Random ripples(3);
    for (int i = 0; i < 70; ++i) {
        // The power crowds the glints towards the horizon, and they spread and fade as they come
        // nearer. A draw of 0.5 gives about 0.33, so y is near 432, the spread near 58 and the
        // alpha 113.
        const double y = horizon + 4 + std::pow(ripples.next(), 1.6) * (height - horizon - 10);
        const double spread = 16 + (y - horizon) * 0.5;
        const double x = sun.x() + ripples.between(-spread, spread);
        const double w = 6 + (y - horizon) * 0.22 * ripples.next();
        painter.setBrush(QColor(255, 232, 190, int(170 * (1.0 - (y - horizon) / (height - horizon)))));
        painter.drawRoundedRect(QRectF(x - w / 2, y, w, 1.6), 0.8, 0.8);
    }

    // Near shore with firs, left and right.
    QPainterPath shore;
    shore.moveTo(0, horizon - 40);
    shore.cubicTo(width * 0.12, horizon - 50, width * 0.24, horizon - 8, width * 0.36, horizon + 6);
    shore.cubicTo(width * 0.30, horizon + 60, width * 0.22, height - 60, width * 0.18, height);
    shore.lineTo(0, height);
    shore.closeSubpath();
    // A second outline in the same path. The two shores do not overlap, so the default odd-even
    // fill cuts no hole.
    shore.moveTo(width, horizon - 20);
    shore.cubicTo(width * 0.94, horizon - 30, width * 0.88, horizon + 20, width * 0.84, height);
    shore.lineTo(width, height);
    shore.closeSubpath();
    const QColor dark(24, 30, 34);
    painter.fillPath(shore, dark);
    // Both loops below share this generator, so changing the number of trees on the left also
    // changes those on the right.
    Random firs(5);
    for (int i = 0; i < 14; ++i) {
        const double x = firs.between(-10, width * 0.24);
        const double ground = horizon - 40 + x * 0.14 + firs.between(0, 20);
        drawTree(painter, x, ground + 30, firs.between(80, 180), dark);
    }
    for (int i = 0; i < 6; ++i) {
        const double x = width - firs.between(0, width * 0.13);
        drawTree(painter, x, horizon + 60 + firs.between(0, 40), firs.between(110, 170), dark);
    }
    painter.end();
    return image;
}

// A blank frame crossed out, on a light tile: the icon of a frame whose
// pictures cannot be drawn.
QImage drawNoIcon()
{
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(228, 228, 228));
    painter.drawRoundedRect(QRectF(2, 2, 88, 88), 10, 10);
    QPainterPath frame;
    frame.addRect(QRectF(18, 22, 56, 48));
    frame.addRect(QRectF(27, 31, 38, 30));
    // The inner rectangle lies inside both outlines and so counts as outside: a border 9 wide is
    // filled and the tile shows through the middle.
    frame.setFillRule(Qt::OddEvenFill);
    painter.setBrush(QColor(168, 168, 168));
    painter.drawPath(frame);
    painter.setPen(QPen(QColor(200, 70, 60), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(20, 78), QPointF(72, 14));
    painter.end();
    return image;
}

// Constructing these objects only adds a name and a function to the shared list; the drawing waits
// until main calls the function.
const WindowPicture framePreviewImage("FramePreviewImage.png", drawFramePreviewImage);
const WindowPicture noIcon("NoIcon.png", drawNoIcon);

} // namespace

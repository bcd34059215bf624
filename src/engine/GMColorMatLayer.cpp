/*
 * Paints a flat board around a rectangle, with lit bevel faces along the window edge. The
 * rectangle passed in is the inside: resultingRectForRect grows it by the four side widths, and
 * drawLayerForRect paints the bevel, then the board with its shadow. Both rectangles are stored
 * while drawing, and isHitAtPoint answers from them, so hit tests refer to the latest drawing.
 * Setters store a value and then announce its key; the same key names appear in the archive and in
 * dependentKeys, so renaming one has to reach each place that uses it.
 */
#include "GMColorMatLayer.h"

#include "ColorExtras.h"
#include "NumberExtras.h"
#include "PathExtras.h"
#include "GMTemplate.h"
#include "Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

} // namespace

// Yellow is a start value: loadImages replaces it when the frame names a mat colour, and an
// archive with a valid colour replaces it too.
GMColorMatLayer::GMColorMatLayer()
    : m_matColor(QColor::fromRgbF(1, 1, 0, 1))
    , m_bevelColor(QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1))
{
    setControlNibName(QStringLiteral("ColorMatFrameControl"));
    setLayerName(QStringLiteral("Color Mat Layer"));
}

// There are no pictures to fetch, so this marks the images loaded and always succeeds. Without a
// frame, or with a frame that has no mat colour, the current colour stays.
bool GMColorMatLayer::loadImages()
{
    setImagesLoaded(true);
    if (const auto frame = theFrame())
        if (const auto color = frame->colorForAttribute(GMFrameAttribute::MatColor))
            setMatColor(*color);
    return true;
}

// The y axis points up, so the bottom width moves the origin and the top width only adds height.
// With all widths 0.05, a 400 x 300 rectangle at (0, 0) gives m = 300 and 15 on each side: (-15,
// -15, 430, 330).
QRectF GMColorMatLayer::resultingRectForRect(const QRectF& r) const
{
    const double m = std::min(r.width(), r.height());
    return QRectF(r.x() - m_leftWidth * m, r.y() - m_bottomWidth * m, r.width() + (m_leftWidth + m_rightWidth) * m,
                  r.height() + (m_bottomWidth + m_topWidth) * m);
}

// A point in the window lies within both rectangles, an even count, so it stays unfilled. By the
// same rule a part of the window outside the outer rectangle would be filled.
QPainterPath GMColorMatLayer::boardPath(const QRectF& outer, const QRectF& window)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(outer);
    path.addRect(window);
    return path;
}

QList<GMColorMatLayer::BevelFace> GMColorMatLayer::bevelFaces(const QRectF& I, double shadowAngle,
                                                              double shadowOffset) const
{
    if (!(m_bevelWidth > 0))
        return {};
    // The horizontal part of the shift goes to the left and right faces, the vertical part to the
    // bottom and top. Angle 90 with offset 0.4 gives kx = 0.2 and ky practically 0: left is
    // darkened by 0.2, right brightened by 0.2, the other two keep the bevel colour.
    const double theta = shadowAngle * kDegreesToRadians;
    const double kx = std::sin(theta) * shadowOffset * 0.5;
    const double ky = std::cos(theta) * shadowOffset * 0.5;
    // Half the bevel fraction of the shorter side: a 400 x 300 window with bevelWidth 0.02 gives
    // 3.
    const double b = std::min(I.width(), I.height()) * m_bevelWidth * 0.5;
    // Faces turned from the shadow's direction are darker, those facing it lighter.
    return {{bezierPathForBevelWithBasePoint(QPointF(I.x(), I.y()), I.height(), b, 2), darkenColorBy(m_bevelColor, kx)},
            {bezierPathForBevelWithBasePoint(QPointF(I.x(), I.y()), I.width(), b, 1), darkenColorBy(m_bevelColor, ky)},
            {bezierPathForBevelWithBasePoint(QPointF(I.x() + I.width(), I.y()), I.height(), b, 3), brightenColorBy(m_bevelColor, kx)},
            {bezierPathForBevelWithBasePoint(QPointF(I.x(), I.y() + I.height()), I.width(), b, 0), brightenColorBy(m_bevelColor, ky)}};
}

void GMColorMatLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool)
{
    auto rounded = [](const QRectF& r) {
        return QRectF(RoundHalfAway(r.x()), RoundHalfAway(r.y()), RoundHalfAway(r.width()),
                      RoundHalfAway(r.height()));
    };
    // The board covers whole pixels over its rectangle, so a mat drawn at
    // any size reaches every edge of the picture it frames.
    const QRectF R = coveringRect(resultingRectForRect(rect));
    // The bevel faces and the hole in the board both use this rounded rectangle, so they meet
    // along the same pixel edge.
    const QRectF I = rounded(rect);
    m_drawRectOutside = R;
    m_drawRectInside = I;
    const auto design = inTemplate();
    // Outside a design, angle and offset are 0, so both shifts are 0 and the four faces get the
    // same colour.
    const double angle = design ? design->shadowAngle() : 0.0;
    const double offset = design ? design->shadowOffset() : 0.0;
    // The bevel goes over the edge of what lies inside, without shadow or the
    // board's opacity.
    for (const BevelFace& face : bevelFaces(I, angle, offset))
        fillPath(context, face.path, face.color);
    // An invalid mat colour is drawn black. The alpha is then overwritten by the opacity, so an
    // alpha in the mat colour itself has no effect; the clamp is needed because setOpacity stores
    // its value unchecked.
    QColor board = m_matColor.isValid() ? m_matColor : QColor(Qt::black);
    board.setAlphaF(float(std::clamp(m_opacity, 0.0, 1.0)));
    drawWithShadowInRect(context, R, highQuality, R,
                         [&](DrawingContext& ctx) { fillPath(ctx, boardPath(R, I), board); });
}

// Only the board ring counts: a point in the window is no hit. The rectangles are the ones of the
// last drawLayerForRect, in that drawing's coordinates, so a changed width shows here after the
// next drawing.
bool GMColorMatLayer::isHitAtPoint(const QPointF& point) const
{
    return PointInRect(point, m_drawRectOutside) && !PointInRect(point, m_drawRectInside);
}

QImage GMColorMatLayer::iconOfSize(const QSizeF& size)
{
    const double w = size.width(), h = size.height();
    return imageWithSize(size, [&](DrawingContext& context) {
        // A mat corner with the window's corner at the bottom right.
        fillPath(context, boardPath(QRectF(0, 0, w, h), QRectF(0.75 * w, 0, 0.25 * w, 0.25 * h)), m_matColor);
    });
}

// Turns the stored fractions into lengths in the unit of the given size, which is the size inside
// the mat. For 500 x 400 with bevelWidth 0.02 the bevel is reported as 8. The title is empty
// without a frame.
QVariantMap GMColorMatLayer::reportForRealSize(const QSizeF& size) const
{
    const double m = std::min(size.width(), size.height());
    QVariantMap report;
    report.insert(GMLayerReportIconKey, const_cast<GMColorMatLayer*>(this)->iconOfSize(QSizeF(72, 72)));
    report.insert(GMLayerReportTitleKey, theFrame() ? theFrame()->frameName() : QString());
    report.insert(GMLayerReportSizeKey, resultingRectForRect(QRectF(QPointF(0, 0), size)).size());
    report.insert(GMLayerReportOverWidthKey, m_bevelWidth * m);
    report.insert(GMLayerReportTopWidthKey, m_topWidth * m);
    report.insert(GMLayerReportBottomWidthKey, m_bottomWidth * m);
    report.insert(GMLayerReportLeftWidthKey, m_leftWidth * m);
    report.insert(GMLayerReportRightWidthKey, m_rightWidth * m);
    return report;
}

// The width and bevel ranges repeat the clamps in the setters; change both together. Keys not
// named here, such as the colours, come back unchanged.
QVariant GMColorMatLayer::validateValue(const QVariant& value, const QString& keyPath) const
{
    if (keyPath == QLatin1String("leftWidth") || keyPath == QLatin1String("rightWidth")
        || keyPath == QLatin1String("topWidth") || keyPath == QLatin1String("bottomWidth"))
        return numberEnforcedBetween(value, 0, 0.4);
    if (keyPath == QLatin1String("bevelWidth"))
        return numberEnforcedBetween(value, 0, 0.1);
    if (keyPath == QLatin1String("opacity") || keyPath == QLatin1String("shadowLength"))
        return numberEnforcedBetween(value, 0, 1);
    return value;
}

void GMColorMatLayer::setMatColor(const QColor& color)
{
    m_matColor = color;
    didChangeValueForKey(QStringLiteral("matColor"));
}

void GMColorMatLayer::setBevelColor(const QColor& color)
{
    m_bevelColor = color;
    didChangeValueForKey(QStringLiteral("bevelColor"));
}

// Stores the value as given; drawLayerForRect and initWithCoder do the clamping to 0..1.
void GMColorMatLayer::setOpacity(double value)
{
    m_opacity = value;
    didChangeValueForKey(QStringLiteral("opacity"));
}

void GMColorMatLayer::setBevelWidth(double value)
{
    m_bevelWidth = std::clamp(value, 0.0, 0.1);
    didChangeValueForKey(QStringLiteral("bevelWidth"));
}

// Clamps first and announces afterwards, so whoever reacts to the key reads the value really in
// use: 0.5 is stored as 0.4. The other three side widths work alike.
void GMColorMatLayer::setLeftWidth(double value)
{
    m_leftWidth = std::clamp(value, 0.0, 0.4);
    didChangeValueForKey(QStringLiteral("leftWidth"));
}

void GMColorMatLayer::setRightWidth(double value)
{
    m_rightWidth = std::clamp(value, 0.0, 0.4);
    didChangeValueForKey(QStringLiteral("rightWidth"));
}

void GMColorMatLayer::setTopWidth(double value)
{
    m_topWidth = std::clamp(value, 0.0, 0.4);
    didChangeValueForKey(QStringLiteral("topWidth"));
}

void GMColorMatLayer::setBottomWidth(double value)
{
    m_bottomWidth = std::clamp(value, 0.0, 0.4);
    didChangeValueForKey(QStringLiteral("bottomWidth"));
}

// Another kind of layer hands over only what the base class takes. The mat colour is not among the
// values copied here, so it has to be set separately if it should follow.
void GMColorMatLayer::applySettingsFromLayer(const GMFrameLayer* other)
{
    GMFrameLayer::applySettingsFromLayer(other);
    const auto* mat = dynamic_cast<const GMColorMatLayer*>(other);
    if (!mat)
        return;
    setOpacity(mat->opacity());
    setBevelWidth(mat->bevelWidth());
    setBottomWidth(mat->bottomWidth());
    setRightWidth(mat->rightWidth());
    setLeftWidth(mat->leftWidth());
    setTopWidth(mat->topWidth());
    setBevelColor(mat->bevelColor());
}

// Keys and types must match initWithCoder. The two drawn rectangles are left out, as each drawing
// sets them anew.
void GMColorMatLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMFrameLayer::encodeWithCoder(coder);
    coder.encodeColor(QStringLiteral("matColor"), m_matColor);
    coder.encodeColor(QStringLiteral("bevelColor"), m_bevelColor);
    coder.encodeFloat(QStringLiteral("opacity"), m_opacity);
    coder.encodeFloat(QStringLiteral("bevelWidth"), m_bevelWidth);
    coder.encodeFloat(QStringLiteral("leftWidth"), m_leftWidth);
    coder.encodeFloat(QStringLiteral("rightWidth"), m_rightWidth);
    coder.encodeFloat(QStringLiteral("topWidth"), m_topWidth);
    coder.encodeFloat(QStringLiteral("bottomWidth"), m_bottomWidth);
}

void GMColorMatLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMFrameLayer::initWithCoder(coder);
    // Set after the base class has decoded, so this control name holds whatever the base restored.
    setControlNibName(QStringLiteral("ColorMatFrameControl"));
    const QColor mat = coder.decodeColor(QStringLiteral("matColor"));
    const QColor bevel = coder.decodeColor(QStringLiteral("bevelColor"));
    const double opacity = coder.decodeFloat(QStringLiteral("opacity"));
    const double bevelWidth = coder.decodeFloat(QStringLiteral("bevelWidth"));
    const double left = coder.decodeFloat(QStringLiteral("leftWidth"));
    const double right = coder.decodeFloat(QStringLiteral("rightWidth"));
    const double top = coder.decodeFloat(QStringLiteral("topWidth"));
    const double bottom = coder.decodeFloat(QStringLiteral("bottomWidth"));
    // Everything is read into locals before this check, so a failed archive leaves this class's
    // colours, opacity and widths as they were.
    if (coder.failed())
        return;
    // The archived mat colour replaces the frame's; opacity, bevel width and
    // the widths from outside are kept in their ranges.
    if (mat.isValid())
        m_matColor = mat;
    if (bevel.isValid())
        m_bevelColor = bevel;
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    m_bevelWidth = std::clamp(bevelWidth, 0.0, 0.1);
    // The setters clamp the widths and announce them, while the colours, opacity and bevel width
    // above are assigned without a notification.
    setLeftWidth(left);
    setRightWidth(right);
    setTopWidth(top);
    setBottomWidth(bottom);
}

// The copy constructor is protected, so std::make_shared could not reach it. A render draws the
// copy and stores the drawn rectangles there, leaving the original's hit testing alone.
std::shared_ptr<GMLayer> GMColorMatLayer::copyForRender() const
{
    return std::shared_ptr<GMLayer>(new GMColorMatLayer(*this));
}

const GMLayerDependentKeys& GMColorMatLayer::dependentKeys() const
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const GMLayerDependentKeys keys{
        {QStringLiteral("dropShadow")},
        {QStringLiteral("dropShadow"), QStringLiteral("shadowLength"), QStringLiteral("opacity"),
         QStringLiteral("matColor"), QStringLiteral("bevelWidth"), QStringLiteral("bevelColor"),
         QStringLiteral("leftWidth"), QStringLiteral("rightWidth"), QStringLiteral("topWidth"),
         QStringLiteral("bottomWidth")}};
    return keys;
}

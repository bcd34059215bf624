/*
 * Turns a drag on a pad into an angle and an offset, and draws the pair as a handle. Values come
 * in through the getters, by readAngle and readOffset, and go out through the setters, in
 * updateForMouseEvent alone. Inside, the offset is a length in pixels, while the bound value is a
 * fraction of the radius. The radius depends on the widget's size, so code that uses it calls
 * syncMaxOffset first. Invalid or mixed values set flags that decide whether the pointer works and
 * what paintEvent draws.
 */
#include "JoystickView.h"

#include "AppStyle.h"
#include "GMError.h"
#include "ValueTransformer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Serves both directions, pointer to angle and angle to handle, so that the two agree.
constexpr double kRadiansPerDegree = 0.01745329277777778;
constexpr double kAngleWriteTolerance = 1e-5;

bool isMultipleValuesMarker(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<JoystickMultipleValuesMarker>();
}

// Empty for a value that doesn't convert, and also for NaN and infinity, so neither can get into
// the geometry.
std::optional<double> numberOf(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

JoystickView::JoystickView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    syncMaxOffset();
}

JoystickView::~JoystickView()
{
    unbindAngle();
    unbindOffset();
}

QVariant JoystickView::multipleValuesMarker()
{
    return QVariant::fromValue(JoystickMultipleValuesMarker{});
}

double JoystickView::maxOffsetForSize(const QSize& size)
{
    // Dividing by 2.1 instead of 2 leaves a margin at the edge: a pad of 170 by 170 gets a radius
    // of about 81, not 85.
    return std::min(size.width(), size.height()) / 2.1;
}

// Changes only what is shown; the bound setter isn't called. The angle is stored as given, without
// wrapping it to 0 to 360.
void JoystickView::setAngle(const QVariant& angle)
{
    const double value = numberOf(angle).value_or(0);
    if (value == m_angle)
        return;
    m_angle = value;
    update();
}

// Takes pixels, not the bound fraction, and doesn't limit them to the radius.
void JoystickView::setOffset(const QVariant& offset)
{
    const double value = numberOf(offset).value_or(0);
    if (value == m_offset)
        return;
    m_offset = value;
    update();
}

bool JoystickView::setMaxOffset(const QVariant& value, GMError* error)
{
    if (!value.isValid())
        return true;
    const std::optional<double> number = numberOf(value);
    // The test is made in float, so a positive number too small for a float, such as 1e-50, counts
    // as zero and is refused.
    if (!number || float(*number) <= 0) {
        if (error) {
            error->domain = QStringLiteral("JoystickView");
            error->code = 1;
            error->localizedDescription =
                QCoreApplication::translate("Joystick", "Maximum Offset must be greater than zero");
        }
        return false;
    }
    // Marks the present size as handled, or the next sync could replace the new maximum with the
    // one from the size. The value set here lasts until the pad is resized.
    syncMaxOffset();
    m_maxOffset = *number;
    update();
    return true;
}

// ---- Bindings ----

void JoystickView::bindAngle(Getter getter, Setter setter, const BindingOptions& options)
{
    unbindAngle();
    m_angleGetter = std::move(getter);
    m_angleSetter = std::move(setter);
    m_angleValueTransformerName = options.valueTransformerName;
    m_allowsMultipleSelectionForAngle = options.allowsEditingMultipleValues;
    readAngle();
    update();
}

void JoystickView::bindOffset(Getter getter, Setter setter, const BindingOptions& options)
{
    unbindOffset();
    m_offsetGetter = std::move(getter);
    m_offsetSetter = std::move(setter);
    m_allowsMultipleSelectionForOffset = options.allowsEditingMultipleValues;
    readOffset();
    update();
}

// The angle last shown stays, and a drag can still move the handle; with no setter, nothing is
// written.
void JoystickView::unbindAngle()
{
    m_angleGetter = nullptr;
    m_angleSetter = nullptr;
    m_angleValueTransformerName.clear();
    update();
}

void JoystickView::unbindOffset()
{
    m_offsetGetter = nullptr;
    m_offsetSetter = nullptr;
    update();
}

void JoystickView::boundValuesChanged()
{
    readAngle();
    readOffset();
}

void JoystickView::readAngle()
{
    if (!m_angleGetter)
        return;
    QVariant value = m_angleGetter();
    const bool marker = isMultipleValuesMarker(value);
    if (!value.isValid() || (marker && !m_allowsMultipleSelectionForAngle)) {
        m_badSelectionForAngle = true;
    } else if (marker) {
        // Mixed values that may be edited keep the last angle in m_angle; the flag makes
        // paintEvent leave the handle out.
        m_badSelectionForAngle = false;
        m_multipleSelectionForAngle = true;
    } else {
        m_badSelectionForAngle = false;
        m_multipleSelectionForAngle = false;
        if (!m_angleValueTransformerName.isEmpty()) {
            // A name with no registered transformer leaves the value as the getter gave it.
            if (auto transformer = ValueTransformer::valueTransformerForName(m_angleValueTransformerName))
                value = transformer->transformedValue(value);
        }
        setAngle(value);
    }
    update();
}

void JoystickView::readOffset()
{
    if (!m_offsetGetter)
        return;
    const QVariant value = m_offsetGetter();
    const bool marker = isMultipleValuesMarker(value);
    if (!value.isValid() || (marker && !m_allowsMultipleSelectionForOffset)) {
        m_badSelectionForOffset = true;
    } else if (marker) {
        m_badSelectionForOffset = false;
        m_multipleSelectionForOffset = true;
    } else {
        m_badSelectionForOffset = false;
        syncMaxOffset();
        // The radius must fit the current size before the fraction is scaled: 0.5 on a pad of 170
        // gives about 40.5 pixels.
        setOffset(numberOf(value).value_or(0) * m_maxOffset);
        m_multipleSelectionForOffset = false;
    }
    update();
}

// ---- Pointer ----

double JoystickView::angleForPoint(const QPointF& point, const QSizeF& size)
{
    const double dx = point.x() - size.width() / 2;
    const double dy = size.height() / 2 - point.y();
    // The arguments are swapped from the usual (y, x), which puts 0 straight up and counts
    // clockwise. A point directly right gives about 90; one directly left gives -90, which becomes
    // 270 below. The centre itself gives 0.
    double angle = std::atan2(dx, dy) / kRadiansPerDegree;
    if (angle < 0)
        angle += 360;
    // A point a hair left of straight up can round to 360 itself.
    if (angle >= 360)
        angle -= 360;
    return angle;
}

double JoystickView::distanceForPoint(const QPointF& point, const QSizeF& size)
{
    const double dx = point.x() - size.width() / 2;
    const double dy = size.height() / 2 - point.y();
    return std::sqrt(dx * dx + dy * dy);
}

QPointF JoystickView::handlePoint(const QSizeF& size, double angle, double offset)
{
    // The inverse of angleForPoint and distanceForPoint: on a pad of 170, angle 90 with offset 40
    // gives about (125, 85). The cosine is subtracted because y grows downwards.
    const double radians = angle * kRadiansPerDegree;
    return QPointF(size.width() / 2 + std::sin(radians) * offset, size.height() / 2 - std::cos(radians) * offset);
}

void JoystickView::updateForMouseEvent(const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    if (m_badSelectionForAngle || m_badSelectionForOffset)
        return;
    // A pad without size has no usable area (and nothing to divide by).
    syncMaxOffset();
    if (!(m_maxOffset > 0))
        return;
    const QSizeF padSize(size());
    const bool shift = modifiers & Qt::ShiftModifier;
    // Beyond the ring only the length is capped; the angle still follows the pointer.
    const double distance = std::min(distanceForPoint(point, padSize), m_maxOffset);
    // Shift leaves a mixed value alone, so one of the pair can be evened out without the other.
    // Without Shift both are written.
    if (!(m_multipleSelectionForOffset && shift)) {
        m_offset = distance;
        if (m_offsetSetter)
            m_offsetSetter(distance / m_maxOffset);
    }
    if (!(m_multipleSelectionForAngle && shift)) {
        // Taken from the point, not from m_angle: the offset setter above may have led the owner
        // to call boundValuesChanged, which reads the old angle back.
        const double angle = angleForPoint(point, padSize);
        m_angle = angle;
        if (m_angleSetter) {
            // Rounding to float drops stray digits: directly right works out as 89.9999987 and is
            // written as 90.
            QVariant written = double(float(angle));
            if (!m_angleValueTransformerName.isEmpty()) {
                if (auto transformer = ValueTransformer::valueTransformerForName(m_angleValueTransformerName)) {
                    const std::optional<QVariant> reversed = transformer->reverseTransformedValue(written);
                    // An angle that can't be transformed back becomes an invalid value, which
                    // fails the number check below and isn't written.
                    if (!reversed)
                        written = QVariant();
                    else
                        written = *reversed;
                }
            }
            // Written when it differs from the bound model's value.
            const std::optional<double> model = m_angleGetter ? numberOf(m_angleGetter()) : std::nullopt;
            // Both numbers are in the model's units, after the reverse transform. A model without
            // a readable number is written to in any case.
            const std::optional<double> number = numberOf(written);
            if (number && (!model || std::abs(*number - *model) > kAngleWriteTolerance))
                m_angleSetter(written);
        }
    }
    update();
}

void JoystickView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Moves count only after a left press on the pad, and releasing another button doesn't end the
    // drag.
    m_mouseDown = true;
    updateForMouseEvent(event->position(), event->modifiers());
}

void JoystickView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseDown)
        return;
    updateForMouseEvent(event->position(), event->modifiers());
}

void JoystickView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_mouseDown || event->button() != Qt::LeftButton)
        return;
    // Applies the final position too, as the last move event may lie short of it.
    updateForMouseEvent(event->position(), event->modifiers());
    m_mouseDown = false;
}

// Const, with mutable members, so that getters and painting can call it at need. At an unchanged
// size it returns at once, which also preserves a maximum given to setMaxOffset.
void JoystickView::syncMaxOffset() const
{
    if (size() == m_sizeOfMaxOffset)
        return;
    const double previous = m_maxOffset;
    // Stored before the getter runs, so a getter that asks this pad for its offset doesn't start
    // another sync.
    m_sizeOfMaxOffset = size();
    m_maxOffset = maxOffsetForSize(size());
    // A bound offset is computed afresh from its fraction. Otherwise the pixels are scaled: 40 on
    // a pad of 170 becomes 80 on one of 340. With no earlier radius there is no ratio, and the
    // offset stays.
    if (m_offsetGetter && !m_badSelectionForOffset && !m_multipleSelectionForOffset) {
        if (const std::optional<double> fraction = numberOf(m_offsetGetter()))
            m_offset = *fraction * m_maxOffset;
    } else if (previous > 0) {
        m_offset = m_offset / previous * m_maxOffset;
    }
}

double JoystickView::maxOffset() const
{
    syncMaxOffset();
    return m_maxOffset;
}

double JoystickView::offset() const
{
    syncMaxOffset();
    return m_offset;
}

QPointF JoystickView::handlePoint() const
{
    syncMaxOffset();
    return handlePoint(QSizeF(size()), m_angle, m_offset);
}

// ---- Drawing ----

void JoystickView::paintEvent(QPaintEvent*)
{
    syncMaxOffset();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays sharp.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_badSelectionForAngle || m_badSelectionForOffset) {
        painter.setPen(QPen(QColor(30, 30, 30), 1));
        painter.setBrush(QColor(62, 62, 62));
        painter.drawRoundedRect(bounds, 4, 4);
        if (hasFocus())
            AppStyle::drawFocusRing(&painter, rect(), palette(), 4);
        return;
    }
    // A light, sunken well.
    QLinearGradient well(bounds.topLeft(), bounds.bottomLeft());
    well.setColorAt(0, QColor(214, 214, 214));
    well.setColorAt(0.08, QColor(236, 236, 236));
    well.setColorAt(1, QColor(246, 246, 246));
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(well);
    painter.drawRoundedRect(bounds, 4, 4);
    // The well is light: the ring takes the light areas' blue.
    if (hasFocus())
        AppStyle::drawFocusRing(&painter, rect(), AppStyle::palette(AppStyle::Area::Light), 4);
    // Set after the focus ring, which would otherwise be cut; it keeps the marks below inside the
    // frame.
    painter.setClipRect(QRectF(rect()).adjusted(2, 2, -2, -2));

    const double w = width(), h = height();
    const QPointF centre(std::floor(w / 2) + 0.5, std::floor(h / 2) + 0.5);
    // The reach of the handle, as a faint ring.
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, m_maxOffset, m_maxOffset);

    const double radians = m_angle * kRadiansPerDegree;
    if (!m_multipleSelectionForAngle && !m_multipleSelectionForOffset) {
        // From here the origin is the centre, so the handle's coordinates are relative to it.
        painter.translate(centre);
        const QPointF handle(std::sin(radians) * m_offset, -std::cos(radians) * m_offset);
        painter.setPen(QPen(QColor(128, 128, 128), 1.5));
        painter.drawLine(handle + QPointF(-5, 0), handle + QPointF(5, 0));
        painter.drawLine(handle + QPointF(0, -5), handle + QPointF(0, 5));
        // The black centre cross comes last and stays visible when an offset of 0 puts the grey
        // handle beneath it.
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(-5, 0), QPointF(5, 0));
        painter.drawLine(QPointF(0, -5), QPointF(0, 5));
        return;
    }
    painter.setPen(QPen(Qt::black, 1));
    if (m_multipleSelectionForAngle && m_multipleSelectionForOffset) {
        painter.drawLine(QPointF(0, h), QPointF(w, 0));
        painter.drawEllipse(centre, 5, 5);
    } else if (m_multipleSelectionForAngle) {
        // The angles differ but the offset is shared, so a circle shows the distance; at least 1
        // keeps it visible at offset 0.
        const double radius = std::max(1.0, m_offset);
        painter.drawEllipse(centre, radius, radius);
    } else {
        // The direction is shared but the offsets differ, so a ray runs from the centre past the
        // edge, where the clip ends it.
        painter.drawLine(centre, centre + QPointF(w * std::sin(radians), -h * std::cos(radians)));
    }
}

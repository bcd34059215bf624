/*
 * Turns clicks into quarter turns counted 0 to 3 and paints a figure at the angle that belongs to
 * the count. setRotation() is the way in: unbound, it starts the turn on screen itself; bound, it
 * just calls the setter and leaves the display to the boundValueChanged() call that the owner
 * makes. displayRotation() keeps two angles, the one drawn now and the one the figure is heading
 * for, so a turn can be interrupted and compared. The mouse handlers share the tracking flag and
 * the pressed state of the arrow, and the turn happens on release.
 */
#include "QMRotateView.h"

#include "AppStyle.h"
#include "Animations.h"
#include "NamedImages.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

#include <cmath>

QMRotateView::QMRotateView(QWidget* parent) : QWidget(parent)
{
    m_arrow = NamedImages::imageNamed(QStringLiteral("Rotate Arrow"));
    m_figure = NamedImages::imageNamed(QStringLiteral("Rotate Person"));
    setMinimumSize(sizeHint());
    setToolTip(tr("Turn the frame's pictures a quarter turn"));
}

QMRotateView::~QMRotateView()
{
    if (m_animation)
        m_animation->stop();
}

double QMRotateView::targetAngleForRotation(int rotation)
{
    double degrees = 0;
    switch (rotation) {
    case 1:
        degrees = 90;
        break;
    case 2:
        degrees = 180;
        break;
    case 3:
        degrees = 270;
        break;
    default:
        break;
    }
    return -(degrees / 180.0) * M_PI;
}

// The middle value is the plain average, so a turn from 0 to -pi/2 passes -pi/4 at half time. A
// start more than a full turn away is moved once: from 0 to -5pi/2 starts at -2pi instead and
// passes -9pi/4.
QList<double> QMRotateView::keyValuesForTurn(double from, double target)
{
    if (from - target > 2 * M_PI)
        from -= 2 * M_PI;
    else if (target - from > 2 * M_PI)
        from += 2 * M_PI;
    return {from, (from + target) / 2, target};
}

void QMRotateView::setRotation(int rotation)
{
    if (rotation == m_rotation)
        return;
    // Stored before the setter runs, so a boundValueChanged() called from inside it has the last
    // word on the count.
    m_rotation = rotation;
    if (!m_setter)
        displayRotation(rotation, true);
    else
        m_setter(rotation);
}

void QMRotateView::rotate90degrees()
{
    // The mask wraps the count: 3 + 1 = 4 becomes 0.
    setRotation((m_rotation + 1) & 3);
}

void QMRotateView::bindRotation(std::function<int()> getter, std::function<void(int)> setter)
{
    // The old setter has to go first, or setRotation() below would write the new value to the
    // previous owner.
    unbindRotation();
    if (!getter)
        return;
    // Read before the setter is kept, so taking the bound value writes nothing back.
    setRotation(getter());
    // setRotation() may just have started an animation, or returned early on an equal count; this
    // stops it and puts the figure in place at once.
    displayRotation(m_rotation, false);
    m_getter = std::move(getter);
    m_setter = std::move(setter);
}

void QMRotateView::unbindRotation()
{
    m_getter = nullptr;
    m_setter = nullptr;
}

void QMRotateView::boundValueChanged()
{
    if (!m_getter)
        return;
    const int value = m_getter();
    // A change made elsewhere is taken as the control's own turns, so the
    // next click turns on from what is shown.
    m_rotation = value;
    // Compared with the end angle, not the one drawn now, so a repeated notice during a turn does
    // not restart it.
    if (targetAngleForRotation(value) != m_modelFigureAngle)
        displayRotation(value, true);
}

void QMRotateView::displayRotation(int rotation, bool animate)
{
    const double target = targetAngleForRotation(rotation);
    if (m_animation) {
        m_animation->stop();
        // Deleted here rather than left to the deferred deletion of DeleteWhenStopped; the
        // QPointer is null from then on.
        delete m_animation.data();
    }
    m_modelFigureAngle = target;
    if (!animate) {
        m_figureAngle = target;
        update();
        return;
    }
    // Starts from the angle drawn at this moment, so a click in mid-turn carries on without a
    // jump.
    m_lastKeyValues = keyValuesForTurn(m_figureAngle, target);
    const int duration = Animations::duration(kAnimationMilliseconds);
    if (duration <= 0) {
        m_figureAngle = target;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setKeyValueAt(0, m_lastKeyValues[0]);
    animation->setKeyValueAt(0.5, m_lastKeyValues[1]);
    animation->setKeyValueAt(1, m_lastKeyValues[2]);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_figureAngle = value.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QMRotateView::displayPressedArrow(bool pressed)
{
    m_arrowPressed = pressed;
    m_arrowAngle = pressed ? -M_PI / 6 : 0;
    update();
}

QRectF QMRotateView::arrowRect() const
{
    const QPointF centre = QRectF(rect()).center() + kArrowOffset;
    return QRectF(centre.x() - kArrowSize.width() / 2, centre.y() - kArrowSize.height() / 2, kArrowSize.width(),
                  kArrowSize.height());
}

QRectF QMRotateView::figureRect() const
{
    const QPointF centre = QRectF(rect()).center() + kFigureOffset;
    const QRectF upright(-kFigureSize.width() / 2, -kFigureSize.height() / 2, kFigureSize.width(),
                         kFigureSize.height());
    // y-up radians turned into y-down degrees.
    const QRectF turned = QTransform().rotate(-m_figureAngle * 180 / M_PI).mapRect(upright);
    return turned.translated(centre);
}

bool QMRotateView::hitsControl(const QPointF& point) const
{
    return arrowRect().contains(point) || figureRect().contains(point);
}

void QMRotateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto drawTurned = [&painter](const QImage& image, const QPointF& centre, const QSizeF& size, double angle) {
        painter.save();
        painter.translate(centre);
        painter.rotate(-angle * 180 / M_PI);
        // Laid out around the origin, which translate() has put at the centre, so the picture
        // turns about its own middle.
        const QRectF target(-size.width() / 2, -size.height() / 2, size.width(), size.height());
        if (!image.isNull())
            painter.drawImage(target, image);
        else
            painter.drawRect(target);
        painter.restore();
    };
    drawTurned(m_arrow, arrowRect().center(), kArrowSize, m_arrowAngle);
    drawTurned(m_figure, QRectF(rect()).center() + kFigureOffset, kFigureSize, m_figureAngle);
    if (!isEnabled())
        painter.fillRect(rect(), QColor(88, 88, 88, 150));
    if (hasFocus())
        AppStyle::drawFocusRing(&painter, rect(), palette());
}

void QMRotateView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hitsControl(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_tracking = true;
    displayPressedArrow(true);
}

void QMRotateView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking)
        return;
    const bool inside = hitsControl(event->position());
    // Repaints when the pointer crosses the edge, not on each move.
    if (inside != m_arrowPressed)
        displayPressedArrow(inside);
}

void QMRotateView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    // Set upright before the hit test, so a release outside resets the arrow too but turns
    // nothing.
    displayPressedArrow(false);
    if (!hitsControl(event->position()))
        return;
    rotate90degrees();
    // Sent after setRotation() has stored the count and called a bound setter, so receivers find
    // the new value.
    emit rotated(this);
}

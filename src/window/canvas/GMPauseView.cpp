/*
 * Paints a translucent white veil with a spinner in its centre. An endlessly looping animation,
 * owned by the widget, writes the angle and asks for a repaint, and paintEvent draws from that
 * angle.
 */
#include "GMPauseView.h"

#include "Animations.h"
#include "NamedImages.h"

#include <QPainter>
#include <QVariantAnimation>

GMPauseView::GMPauseView(QWidget* parent)
    : QWidget(parent), m_spinner(NamedImages::imageNamed(QStringLiteral("frame_wait")))
{
    // Qt paints no background of its own, so the veil blends with what lies beneath.
    setAttribute(Qt::WA_NoSystemBackground);
    // If the duration comes out as zero no animation is made: the angle stays 0 and the spinner
    // stands still.
    const int duration = Animations::duration(kTurnMilliseconds);
    if (duration > 0) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(360.0);
        m_animation->setDuration(duration);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_angle = value.toDouble();
            update();
        });
        m_animation->start();
    }
}

void GMPauseView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 204));
    if (m_spinner.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = m_spinner.deviceIndependentSize();
    // Moving the origin to the centre first makes the rotation turn the image about its own
    // middle.
    painter.translate(QRectF(rect()).center());
    painter.rotate(m_angle); // y down: positive turns clockwise
    painter.drawImage(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), m_spinner);
}

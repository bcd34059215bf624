/*
 * Passes paint events to the target with a painter that lives only for that call; changing the
 * target schedules a repaint.
 */
#include "QMForwardingView.h"

#include <QPaintEvent>
#include <QPainter>

QMForwardingView::QMForwardingView(QWidget* parent)
    : QWidget(parent)
{
}

void QMForwardingView::setTarget(QMForwardingViewProtocol* target)
{
    m_target = target;
    update();
}

void QMForwardingView::paintEvent(QPaintEvent* event)
{
    if (!m_target)
        return;
    QPainter painter(this);
    m_target->drawRect(painter, event->rect(), this);
}

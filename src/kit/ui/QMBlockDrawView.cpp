/*
 * Hands paint events to a stored block, with a painter that lives only for that call, and
 * schedules a repaint when the block is replaced.
 */
#include "QMBlockDrawView.h"

#include <QPaintEvent>
#include <QPainter>

QMBlockDrawView::QMBlockDrawView(QWidget* parent)
    : QWidget(parent)
{
}

QMBlockDrawView::QMBlockDrawView(DrawRectBlock drawBlock, QWidget* parent)
    : QWidget(parent)
    , m_drawRectBlock(std::move(drawBlock))
{
}

void QMBlockDrawView::setDrawRectBlock(DrawRectBlock block)
{
    m_drawRectBlock = std::move(block);
    update();
}

void QMBlockDrawView::paintEvent(QPaintEvent* event)
{
    if (!m_drawRectBlock)
        return;
    QPainter painter(this);
    m_drawRectBlock(this, painter, event->rect());
}

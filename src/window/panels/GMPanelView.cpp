/*
 * Paints the panel's dark background beneath the forwarded painting, swallows mouse presses, and
 * has the controller place the title bar and content after each resize.
 */
#include "GMPanelView.h"

#include "AppStyle.h"
#include "GMPanelViewController.h"

#include <QMouseEvent>
#include <QPainter>

GMPanelView::GMPanelView(GMPanelViewController* controller, QWidget* parent)
    : QMForwardingView(parent), m_controller(controller)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Everything a panel holds is drawn for the dark panel.
    AppStyle::applyArea(this, AppStyle::Area::Dark);
}

void GMPanelView::paintEvent(QPaintEvent* event)
{
    {
        // This painter has its own block so that it ends before the base class paints: Qt allows
        // one active painter per widget.
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(88, 88, 88));
    }
    QMForwardingView::paintEvent(event);
}

void GMPanelView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void GMPanelView::resizeEvent(QResizeEvent* event)
{
    QMForwardingView::resizeEvent(event);
    if (m_controller)
        m_controller->layoutPanelView();
}

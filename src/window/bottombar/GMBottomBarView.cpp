/*
 * Paints the bar's background in one pass: the shared gradient goes over the whole rectangle
 * first, then the two edge lines on top.
 */
#include "GMBottomBarView.h"

#include <QPainter>

namespace {
const QLinearGradient& barGradient()
{
    // Made once and shared by every bar; stretched to the bar's height.
    static const QLinearGradient gradient = [] {
        QLinearGradient g(0, 0, 0, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, QColor(190, 190, 190));
        g.setColorAt(1, QColor(175, 175, 175));
        return g;
    }();
    return gradient;
}
} // namespace

GMBottomBarView::GMBottomBarView(QWidget* parent) : QWidget(parent)
{
    // paintEvent covers the whole rectangle, so Qt skips erasing it first; an area left unpainted
    // there would keep stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GMBottomBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), barGradient());
    painter.setPen(QColor(138, 138, 138));
    painter.drawLine(0, 0, width(), 0);
    painter.setPen(QColor(231, 231, 231));
    painter.drawLine(0, 1, width(), 1);
}

/*
 * Supplies a splitter whose handles paint themselves. QSplitter calls createHandle() for the panes
 * it takes in, and the handle it gets back passes its painting to the static drawDividerInRect(),
 * which needs no splitter and can draw into any painter.
 */
#include "GMSplitView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSplitterHandle>

namespace {

// A grey from 0 (black) to 1 (white).
QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

class GMSplitViewHandle : public QSplitterHandle {
public:
    GMSplitViewHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        GMSplitView::drawDividerInRect(painter, rect(), orientation());
    }
};

} // namespace

GMSplitView::GMSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setHandleWidth(kDividerThickness);
    // Keeps the user from dragging a pane shut.
    setChildrenCollapsible(false);
}

QSplitterHandle* GMSplitView::createHandle()
{
    return new GMSplitViewHandle(orientation(), this);
}

// The painter's antialiasing, pen and brush stay changed afterwards; a caller that goes on
// painting must save and restore them.
void GMSplitView::drawDividerInRect(QPainter& painter, const QRectF& rect, Qt::Orientation orientation)
{
    // Both gradients run across the divider, light side last.
    const bool vertical = orientation == Qt::Horizontal; // panes side by side: the divider stands upright
    const QPointF start = rect.topLeft();
    const QPointF end = vertical ? rect.topRight() : rect.bottomLeft();
    QLinearGradient background(start, end);
    background.setColorAt(0, white(0.63));
    background.setColorAt(1, white(0.96));
    painter.fillRect(rect, background);

    const double thickness = vertical ? rect.width() : rect.height();
    const double diameter = 0.6 * thickness;
    // For a divider 9 wide and 400 high the diameter is 5.4 and the knob's box starts at (1.8,
    // 197.3).
    const QRectF knob(rect.center().x() - diameter / 2, rect.center().y() - diameter / 2, diameter, diameter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(white(0.9), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(knob);
    QLinearGradient fill(knob.topLeft(), vertical ? knob.topRight() : knob.bottomLeft());
    fill.setColorAt(0, white(0.66));
    fill.setColorAt(1, white(0.2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The fill covers the inner half of the rim drawn before, so only its outer half pixel stays
    // visible. Drawn the other way round, the rim would be twice as wide.
    painter.drawEllipse(knob);
}

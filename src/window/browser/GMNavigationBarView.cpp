/*
 * Draws a row of interlocking arrow segments and turns clicks and arrow keys into a change of the
 * active segment. The labels and the bar's size go through segmentOutlines() to become the stored
 * outlines, which both painting and hit testing use, so what is drawn is also what can be clicked.
 * A mouse press remembers a segment, moves switch its pressed look on and off, and the release
 * commits it. Keyboard and mouse commits both set the active segment first and call the delegate
 * afterwards, so the delegate has the last word.
 */
#include "GMNavigationBarView.h"

#include "AppStyle.h"
#include "GMNavigationBarViewProtocol.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

QColor grey(int level)
{
    return QColor(level, level, level);
}

void fillGradient(QPainter& painter, const QPainterPath& path, const QRectF& bounds, const QColor& top,
                  const QColor& bottom)
{
    // The gradient spans the given bounds, not the path. Callers pass the whole bar, so the
    // shading lines up across segments of different shapes.
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillPath(path, gradient);
}

} // namespace

// Each gradient drops 23 grey levels from top to bottom. The pressed pair is 12 levels darker than
// the resting one (147 to 135), and the active pair 12 darker again (123).
GMNavigationBarView::GMNavigationBarView(QWidget* parent)
    : QWidget(parent),
      gradientTopColor(grey(147)),
      gradientBottomColor(grey(124)),
      pressedGradientTopColor(grey(135)),
      pressedGradientBottomColor(grey(112)),
      activeGradientTopColor(grey(123)),
      activeGradientBottomColor(grey(100)),
      borderColor(grey(55)),
      inactiveTextColor(grey(25)),
      activeTextColor(grey(240))
{
    textFont.setFamily(QStringLiteral("DejaVu Sans"));
    textFont.setPixelSize(kTextPixelSize);
    setFont(textFont);
    // Tab reaches the bar, but a click does not take the keyboard focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    // Qt no longer clears the background before painting, so paintEvent() has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GMNavigationBarView::~GMNavigationBarView() = default;

QSize GMNavigationBarView::sizeHint() const
{
    return QSize(240, kPreferredHeight);
}

void GMNavigationBarView::addComponent(const QString& label)
{
    m_components.append(label);
    rebuildPaths();
    update();
}

void GMNavigationBarView::replaceComponentAtIndex(qsizetype index, const QString& label)
{
    // An index outside the list is ignored; this call never adds a segment.
    if (index < 0 || index >= m_components.size())
        return;
    m_components[index] = label;
    rebuildPaths();
    update();
}

void GMNavigationBarView::setActiveComponent(qsizetype component)
{
    // The delegate is not told, so it can call this from within selectedComponent() without being
    // called again.
    m_activeComponent = component;
    update();
}

void GMNavigationBarView::setTextWidthFunction(std::function<double(const QString&)> function)
{
    // An empty function brings back measuring with textFont.
    m_textWidth = std::move(function);
    rebuildPaths();
}

double GMNavigationBarView::textWidth(const QString& text) const
{
    if (m_textWidth)
        return m_textWidth(text);
    return QFontMetricsF(textFont).horizontalAdvance(text);
}

// Walks the labels from left to right, x being the left edge of the current segment. With label
// widths 50 and 30, the first advance is 18 + 50 + 6 = 74, so its body ends at 74.5 and its tip at
// 82.5. The second starts at 74.5 with its notch at 82.5, exactly where that tip lies.
QList<QPainterPath> GMNavigationBarView::segmentOutlines(const QStringList& labels, const QSizeF& size,
                                                         const std::function<double(const QString&)>& textWidth)
{
    // The outlines run along the middle of the 1-pixel lines at the top and
    // bottom edges, so their strokes are sharp; the shape is symmetric about
    // half height, so it reads the same with y up or down.
    const double top = 0.5;
    const double bottom = size.height() - 0.5;
    const double middle = size.height() / 2;
    const double right = size.width() - 0.5;
    QList<QPainterPath> paths;
    double x = 0.5;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const double inset = i == 0 ? kFirstInset : kInset;
        const double advance = inset + textWidth(labels[i]) + kTrailing;
        QPainterPath path;
        path.moveTo(x, bottom);
        if (i + 1 < labels.size()) {
            path.lineTo(x + advance, bottom);
            path.lineTo(x + advance + kArrow, middle);
            path.lineTo(x + advance, top);
        } else {
            // In a bar too narrow for its labels, x can lie beyond the right edge. The maximum
            // then keeps the last segment's right side at x instead of letting it fold back to the
            // left.
            path.lineTo(std::max(right, x), bottom);
            path.lineTo(std::max(right, x), top);
        }
        path.lineTo(x, top);
        if (i > 0)
            path.lineTo(x + kArrow, middle);
        path.closeSubpath();
        paths.append(path);
        x += advance;
    }
    return paths;
}

void GMNavigationBarView::rebuildPaths()
{
    m_bezierPaths = segmentOutlines(m_components, size(), [this](const QString& text) { return textWidth(text); });
}

qsizetype GMNavigationBarView::componentForPoint(const QPointF& point) const
{
    // Tests the outlines as last built, so callers rebuild first if the size or labels may have
    // changed. On a shared edge the lower index wins.
    for (qsizetype i = 0; i < m_bezierPaths.size(); ++i) {
        if (m_bezierPaths[i].contains(point))
            return i;
    }
    return -1;
}

void GMNavigationBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    fillGradient(painter, [&] { QPainterPath p; p.addRect(bounds); return p; }(), bounds, gradientTopColor,
                 gradientBottomColor);
    painter.setPen(QPen(borderColor, 1));
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));

    // No resize handler refreshes the outlines, so they are rebuilt here for the current size and
    // font. This also gives one outline per label, which the indexing of m_components below relies
    // on.
    rebuildPaths();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(textFont);
    const QFontMetricsF metrics(textFont);
    // Repeats the walk of segmentOutlines() to place the labels; the start, insets and advance
    // must stay the same in both, or text drifts out of its segment.
    double x = 0.5;
    for (qsizetype i = 0; i < m_bezierPaths.size(); ++i) {
        const QPainterPath& path = m_bezierPaths[i];
        const bool active = i == m_activeComponent;
        if (active)
            fillGradient(painter, path, bounds, activeGradientTopColor, activeGradientBottomColor);
        else if (m_pressed && i == m_pressedComponent)
            fillGradient(painter, path, bounds, pressedGradientTopColor, pressedGradientBottomColor);
        else
            fillGradient(painter, path, bounds, gradientTopColor, gradientBottomColor);
        painter.setPen(QPen(borderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);

        const QString& label = m_components[i];
        const double inset = i == 0 ? kFirstInset : kInset;
        const double labelTop = (bounds.height() - metrics.height()) / 2;
        const QPointF origin(x + inset, labelTop + metrics.ascent());
        // Active text casts a dark shadow, inactive text a faint light one,
        // both 1.1 to the right and below.
        painter.setPen(active ? QColor(0, 0, 0, 85) : QColor(255, 255, 255, 84));
        // The shadow goes first so that the label covers it.
        painter.drawText(origin + QPointF(1.1, 1.1), label);
        painter.setPen(active ? activeTextColor : inactiveTextColor);
        painter.drawText(origin, label);
        x += inset + textWidth(label) + kTrailing;
    }
    if (hasFocus())
        AppStyle::drawFocusRing(&painter, QRectF(rect()), palette(), 3);
}

void GMNavigationBarView::keyPressEvent(QKeyEvent* event)
{
    const qsizetype step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // Some platforms flag arrow keys as keypad keys, so that modifier is let through. Any other
    // modifier, or another key, goes to the base class.
    if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // As a click on the segment beside the active one.
    const qsizetype component = m_activeComponent + step;
    if (component >= 0 && component < m_components.size()) {
        setActiveComponent(component);
        if (m_delegate)
            m_delegate->selectedComponent(component, this);
        update();
    }
    // An arrow key is consumed even at either end of the bar, where nothing changes.
    event->accept();
}

void GMNavigationBarView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void GMNavigationBarView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void GMNavigationBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The bar may have been resized since the last paint, so the hit test needs fresh outlines.
    rebuildPaths();
    const qsizetype component = componentForPoint(event->position());
    if (component < 0 || component == m_activeComponent)
        return;
    m_pressedComponent = component;
    m_pressed = true;
    update();
}

void GMNavigationBarView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedComponent < 0)
        return;
    // Leaving the segment drops the pressed look and coming back restores it, while the remembered
    // index stays. Releasing elsewhere therefore selects nothing.
    const bool over = componentForPoint(event->position()) == m_pressedComponent;
    if (over != m_pressed) {
        m_pressed = over;
        update();
    }
}

void GMNavigationBarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press is copied and cleared before the delegate runs, so the delegate already sees the
    // bar as no longer pressed.
    const qsizetype component = m_pressedComponent;
    const bool select = m_pressed && component >= 0;
    m_pressed = false;
    m_pressedComponent = -1;
    if (select) {
        setActiveComponent(component);
        if (m_delegate)
            m_delegate->selectedComponent(component, this);
    }
    update();
}

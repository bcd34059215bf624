#include "GMPanelButtonCell.h"

#include "AppStyle.h"
#include "ButtonKeys.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace {
QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}
} // namespace

GMPanelButtonCell::GMPanelButtonCell(QWidget* parent)
    : QAbstractButton(parent), m_startingColor(white(0.9)), m_endingColor(white(0.64))
{
    m_titleFont.setFamily(QStringLiteral("DejaVu Sans"));
    m_titleFont.setPixelSize(12);
    setFont(m_titleFont);
    // A click opens the panel, which moves the focus into its content; only
    // Tab gives the title bar the focus.
    setFocusPolicy(Qt::TabFocus);
    ButtonKeys::install(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel behind the bar may take the focus as well: the bar shows it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        QWidget* panel = parentWidget();
        if (old == this || now == this || (panel && (old == panel || now == panel)))
            update();
    });
}

bool GMPanelButtonCell::showsFocus() const
{
    const QWidget* panel = parentWidget();
    return hasFocus() || (panel && panel->hasFocus());
}

QSize GMPanelButtonCell::sizeHint() const
{
    return QSize(200, kHeight);
}

void GMPanelButtonCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF frame = rect();
    // The gradient runs from the starting colour at the top to the ending
    // colour at the bottom; a pressed bar runs the other way.
    const bool pressed = isDown();
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, pressed ? m_endingColor : m_startingColor);
    gradient.setColorAt(1, pressed ? m_startingColor : m_endingColor);
    painter.fillRect(frame, gradient);

    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(QPointF(frame.left(), 0.5), QPointF(frame.right() + 1, 0.5));

    if (showsFocus()) {
        // Inside the bar, below its top line; the bar is a light area.
        AppStyle::drawFocusRing(&painter, frame.adjusted(1, 2, -1, -1), AppStyle::palette(AppStyle::Area::Light), 4);
    }

    const QString title = text();
    if (title.isEmpty())
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_titleFont);
    const QFontMetricsF metrics(m_titleFont);
    const QSizeF titleSize(metrics.horizontalAdvance(title), metrics.height());
    const QPointF origin(frame.center().x() - titleSize.width() / 2, frame.center().y() - titleSize.height() / 2);
    const double baseline = origin.y() + metrics.ascent();
    painter.setPen(white(0.8));
    painter.drawText(QPointF(origin.x(), baseline + 1), title);
    painter.setPen(white(0.16));
    painter.drawText(QPointF(origin.x(), baseline), title);
}

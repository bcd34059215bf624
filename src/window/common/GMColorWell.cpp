/*
 * Draws a colour swatch as a button and trades colours with the shared panel. A click activates
 * the well there and brings the panel up; picks come back through takeColorFromPanel, which emits
 * colorPicked, whereas setColor only repaints.
 */
#include "GMColorWell.h"

#include "AppStyle.h"
#include "GMColorPanel.h"

#include <QPainter>

GMColorWell::GMColorWell(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        GMColorPanel& panel = GMColorPanel::shared();
        panel.activateWell(this);
        panel.orderFront();
    });
}

GMColorWell::~GMColorWell()
{
    // The panel must let go of the well, and it calls setActive on it, so this happens while the
    // well is still whole.
    GMColorPanel::shared().deactivateWell(this);
}

void GMColorWell::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void GMColorWell::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void GMColorWell::takeColorFromPanel(const QColor& color)
{
    // A well can be disabled while it is the panel's active one; picks are then ignored. There is
    // no test for an equal colour, so picking the same one again is still reported.
    if (!isEnabled())
        return;
    m_color = color;
    update();
    emit colorPicked(color);
}

void GMColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels. At the hinted 44 x 24
    // this leaves 43 x 23, and a swatch of 35 x 15.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(m_active ? QColor(250, 250, 250) : QColor(200, 200, 200));
    painter.drawRoundedRect(outer, 3, 3);
    const QRectF swatch = outer.adjusted(4, 4, -4, -4);
    // A checkerboard under transparent colours.
    if (m_color.alpha() < 255) {
        painter.save();
        // Cells at the right and bottom may reach past the swatch; the clip cuts them off, and
        // restore() lifts it before the outline is drawn.
        painter.setClipRect(swatch);
        painter.fillRect(swatch, Qt::white);
        const int cell = 5;
        for (int y = 0; y * cell < swatch.height(); ++y) {
            for (int x = 0; x * cell < swatch.width(); ++x) {
                if ((x + y) % 2)
                    painter.fillRect(QRectF(swatch.left() + x * cell, swatch.top() + y * cell, cell, cell),
                                     QColor(190, 190, 190));
            }
        }
        painter.restore();
    }
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    // An invalid colour leaves the swatch unfilled.
    painter.setBrush(m_color.isValid() ? m_color : QColor(Qt::transparent));
    painter.drawRect(swatch);
    if (!isEnabled())
        painter.fillRect(outer, QColor(88, 88, 88, 140));
    if (hasFocus())
        AppStyle::drawFocusRing(&painter, rect(), palette(), 3);
}

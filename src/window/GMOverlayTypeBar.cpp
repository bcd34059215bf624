/*
 * Draws a centred row of captioned icons and keeps track of the selected one. rectOfIcon() is the
 * single source of the layout: painting and hit testing both use it, so they cannot drift apart. A
 * left click emits iconClicked(), while selectIcon() does so only with notify set; both store
 * m_selected first, so a receiver reads the new selection.
 */
#include "GMOverlayTypeBar.h"

#include "GMInspectorForm.h"

#include <QMouseEvent>
#include <QPainter>

GMOverlayTypeBar::GMOverlayTypeBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setFont(GMInspectorForm::panelFont(11));
}

void GMOverlayTypeBar::addIcon(const QImage& image, const QString& text)
{
    m_icons.append({image, text});
    // The size hint grows with the number of icons, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString GMOverlayTypeBar::textOfIcon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons[index].text : QString();
}

void GMOverlayTypeBar::selectIcon(int index, bool notify)
{
    // An index outside the list leaves the selection as it is, so passing -1 does not clear it.
    if (index < 0 || index >= m_icons.size())
        return;
    m_selected = index;
    update();
    if (notify)
        emit iconClicked(index, m_icons[index].text);
}

QRect GMOverlayTypeBar::rectOfIcon(int index) const
{
    // The icons sit side by side in the middle of the bar.
    const int total = int(m_icons.size()) * kIconWidth;
    // With two icons in a bar 200 wide, total is 128 and left is 36, so the icons start at 36 and
    // 100. In a bar narrower than the row, left is negative and both ends are cut off equally.
    const int left = (width() - total) / 2;
    return QRect(left + index * kIconWidth, 4, kIconWidth, kHeight - 8);
}

QSize GMOverlayTypeBar::sizeHint() const
{
    return {int(m_icons.size()) * kIconWidth + 16, kHeight};
}

void GMOverlayTypeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(112, 112, 112));
    background.setColorAt(1, QColor(92, 92, 92));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(60, 60, 60));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    for (int i = 0; i < m_icons.size(); ++i) {
        const QRect box = rectOfIcon(i);
        if (i == m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 70));
            painter.drawRoundedRect(QRectF(box).adjusted(4, 0, -4, 0), 6, 6);
        }
        const QImage& image = m_icons[i].image;
        const QSizeF iconSize(36, 36);
        // QRect::center() rounds down, hence the added 1: a box from 36 with width 64 gives 67,
        // and 67 - 18 + 1 = 50 leaves 14 pixels on either side.
        const QRectF iconRect(box.center().x() - iconSize.width() / 2 + 1, box.top() + 2, iconSize.width(),
                              iconSize.height());
        if (!image.isNull())
            painter.drawImage(iconRect, image);
        painter.setPen(i == m_selected ? QColor(255, 255, 255) : QColor(215, 215, 215));
        // The caption gets what is left of the box below the icon.
        painter.drawText(QRect(box.left(), int(iconRect.bottom()), box.width(), box.bottom() - int(iconRect.bottom())),
                         Qt::AlignHCenter | Qt::AlignVCenter, m_icons[i].text);
    }
}

void GMOverlayTypeBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_icons.size(); ++i) {
        // Clicking the icon that is already selected emits the signal again.
        if (rectOfIcon(i).contains(event->position().toPoint())) {
            m_selected = i;
            update();
            emit iconClicked(i, m_icons[i].text);
            return;
        }
    }
}

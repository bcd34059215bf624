#include "QMHoverButton.h"

#include <QCursor>

QMHoverButton::QMHoverButton(QWidget* parent)
    : QToolButton(parent)
{
    updateTrackingAreas();
}

void QMHoverButton::updateTrackingAreas()
{
    displayHover();
    displayNormal();
}

void QMHoverButton::setVisible(bool visible)
{
    QToolButton::setVisible(visible);
    if (visible)
        updateTrackingAreas();
}

void QMHoverButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    if (tracksPointer())
        displayHover();
}

void QMHoverButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    if (tracksPointer())
        displayNormal();
}

void QMHoverButton::moveEvent(QMoveEvent* event)
{
    QToolButton::moveEvent(event);
    updateTrackingAreas();
}

void QMHoverButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    updateTrackingAreas();
}

void QMHoverButton::displayHover()
{
    if (m_imageBeforeHover || !mouseInside())
        return;
    m_imageBeforeHover = icon();
    if (!m_hoverImage.isNull())
        setIcon(m_hoverImage);
    if (m_hoverEnterBlock)
        m_hoverEnterBlock();
}

void QMHoverButton::displayNormal()
{
    if (mouseInside())
        return;
    if (m_imageBeforeHover) {
        setIcon(*m_imageBeforeHover);
        m_imageBeforeHover.reset();
    }
    if (m_hoverExitBlock)
        m_hoverExitBlock();
}

bool QMHoverButton::mouseInside() const
{
    // A button whose window is not on screen has no pointer over it; a hidden
    // button in a shown window still answers by its place.
    return window()->isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

bool QMHoverButton::tracksPointer() const
{
    // The pointer is followed only while the button shows in the active window.
    return isVisible() && isActiveWindow();
}

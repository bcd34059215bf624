/*
 * Locates the mouse relative to a widget and centres windows on the primary screen.
 */
#include "ViewExtras.h"

#include "Rounding.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPointF qm_mouseLocation(const QWidget* widget)
{
    if (!widget)
        return {};
    return widget->mapFromGlobal(QPointF(QCursor::pos()));
}

bool qm_mouseInside(const QWidget* widget)
{
    if (!widget)
        return false;
    return PointInRect(qm_mouseLocation(widget), QRectF(widget->rect()));
}

void qm_centerOnPrimaryScreen(QWidget* window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    // The frame includes the title bar and borders, and move() places that outer corner, so the
    // decorated window is what gets centred.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

/*
 * Keeps at most one entry of its own on the application's stack of override cursors;
 * g_overrideActive records whether it is there.
 */
#include "PointerCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

PointerCursor::Shape g_shape = PointerCursor::Shape::Arrow;
bool g_overrideActive = false;
bool g_cursorRectsEnabled = true;

} // namespace

void PointerCursor::show(Shape shape)
{
    g_shape = shape;
    if (shape == Shape::Arrow) {
        if (g_overrideActive)
            QGuiApplication::restoreOverrideCursor();
        g_overrideActive = false;
        return;
    }
    const QCursor cursor(shape == Shape::OpenHand ? Qt::OpenHandCursor : Qt::ClosedHandCursor);
    // Going from open to closed hand replaces the entry, since a second set would push another one
    // that the single restore for Arrow leaves behind.
    if (g_overrideActive)
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
    g_overrideActive = true;
}

PointerCursor::Shape PointerCursor::current()
{
    return g_shape;
}

void PointerCursor::setCursorRectsEnabled(bool enabled)
{
    g_cursorRectsEnabled = enabled;
}

bool PointerCursor::cursorRectsEnabled()
{
    return g_cursorRectsEnabled;
}

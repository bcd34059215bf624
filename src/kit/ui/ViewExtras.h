#pragma once

#include <QPointF>

class QWidget;

// The pointer's current position in the widget's own (y-down) coordinates.
QPointF qm_mouseLocation(const QWidget* widget);
// Whether the pointer is inside the widget's rectangle right now (left and top
// edges inside, right and bottom edges outside). False without a widget.
bool qm_mouseInside(const QWidget* widget);
// Moves the window so that its frame is centred on the primary screen's
// available area, and keeps it on that screen (ScreenPlacement). Does nothing
// without a screen.
void qm_centerOnPrimaryScreen(QWidget* window);
// Escape and the Close key (Ctrl+W) close the window while it has the keyboard,
// before the shortcuts of the window it belongs to see those keys.
void qm_closeWithKeys(QWidget* window);

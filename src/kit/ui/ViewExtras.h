#pragma once

#include <QPointF>
#include <functional>

class QDialog;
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
// before the shortcuts of the window it belongs to see those keys. With an
// action, the keys run the action instead (a progress panel's Cancel).
void qm_closeWithKeys(QWidget* window, std::function<void()> action = {});
// Opens the dialog window-modal over the window (application-modal without a
// window) and returns at once; didEndBlock receives the dialog's result code
// once, when the dialog is first finished. A null dialog does nothing.
void beginSheet(QDialog* sheet, QWidget* window, std::function<void(int)> didEndBlock);

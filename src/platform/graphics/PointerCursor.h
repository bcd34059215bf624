#pragma once

// The pointer's shape as layers ask for it while the pointer is over them or
// drags them. A hand is shown as the application's override cursor, so it wins
// over the cursors of the widget underneath; the arrow hands the pointer back
// to the widgets. While a drag runs the canvas's own cursor regions are off.
// Main thread only.
class PointerCursor {
public:
    enum class Shape { Arrow, OpenHand, ClosedHand };

    static void show(Shape shape);
    static Shape current();

    // Off while a layer drags, so the canvas leaves the pointer alone.
    static void setCursorRectsEnabled(bool enabled);
    static bool cursorRectsEnabled();
};

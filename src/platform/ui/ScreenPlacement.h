#pragma once

class QScreen;
class QSize;
class QWidget;

// Where windows go on the screens. Main thread only.
class ScreenPlacement {
public:
    // Places the window so that its frame lies wholly inside the available
    // area of the screen that shows it (the screen under its centre, else its
    // own or the primary one). A window never placed before is first centred
    // on the window it belongs to, or on its screen. A window larger than the
    // area is made smaller as far as its minimum size allows, then moved by
    // as little as it takes; one that still does not fit keeps its top left
    // corner on the screen. Before the window is first shown, its frame is
    // taken to be that of another window on the screen. Does nothing without
    // a screen.
    static void keepOnScreen(QWidget* window);
    // The size, made smaller where the available area of the window's screen
    // (less the window manager's frame) cannot hold it; the size itself
    // without a screen.
    static QSize fittedToScreen(const QWidget* window, const QSize& size);
    // The screen keepOnScreen places the window on.
    static QScreen* screenOf(const QWidget* window);
};

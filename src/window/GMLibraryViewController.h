#pragma once

#include "ViewController.h"

class Frame;
class QMenu;

// The frame library browser in the LIBRARY panel. Declared here is what the
// window asks of it; the browser's own view and behaviour fill it in.
class GMLibraryViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("LibraryView");
    enum LibraryState { Library = 0, Favorites = 1 };

    explicit GMLibraryViewController(WindowController* windowController, QObject* owner = nullptr);

    // What the browser shows: the library or the favourites.
    virtual int libraryState() const { return m_libraryState; }
    // Switches between the library and the favourites.
    virtual void toggleView() { m_libraryState = m_libraryState == Library ? Favorites : Library; }
    virtual void removeFromFavorites(QObject* sender) { Q_UNUSED(sender); }
    // Shows the frame's set and selects the frame (null: nothing).
    virtual void showAndSelectFrame(Frame* frame) { Q_UNUSED(frame); }
    // The menu the browser's tiles and the bottom bar's action menu offer; null for none.
    virtual QMenu* libraryPopUpMenu() { return nullptr; }

protected:
    int m_libraryState = Library;
};

#pragma once

#include <Qt>

class QMenu;
class QObject;

// What a browser's tiles (and the bottom bar's action menu) ask of the
// browser: open the tile the user double-clicked (with the modifier keys held
// at that moment), and the menu for a right click. The defaults do nothing and
// offer no menu.
class GMLibraryItemViewProtocol {
public:
    virtual ~GMLibraryItemViewProtocol() = default;
    virtual void doubleClick(QObject* sender, Qt::KeyboardModifiers modifiers)
    {
        (void)sender;
        (void)modifiers;
    }
    // The menu for the selected tiles, brought up to date with the selection;
    // null for none. The browser keeps it (the same menu every time): callers
    // show it or copy its items, and never delete it.
    virtual QMenu* libraryPopUpMenu() { return nullptr; }
};

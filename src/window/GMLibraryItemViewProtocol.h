#pragma once

#include <Qt>

class QMenu;
class QObject;

// What a browser's tiles ask of the browser: open the tile the user
// double-clicked (with the modifier keys held at that moment), and the menu
// for a right click. The defaults do nothing and offer no menu.
class GMLibraryItemViewProtocol {
public:
    virtual ~GMLibraryItemViewProtocol() = default;
    virtual void doubleClick(QObject* sender, Qt::KeyboardModifiers modifiers)
    {
        (void)sender;
        (void)modifiers;
    }
    // A new menu the caller owns; null for none.
    virtual QMenu* libraryPopUpMenu() { return nullptr; }
};

#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

class AppDelegate;
class QMainWindow;
class QMenu;

// The menu bar of a document window, built from one table. Each item sends a
// named action through the window's chain of responders (ActionRouter): the
// focused widget's controllers, the window controller, the application.
// Whoever handles an action registers it with setActionHandler on the
// responder that owns it; an item nobody handles shows disabled.
//
// Adding a menu item is one row in GMDocumentMenus.cpp.
class GMDocumentMenus {
public:
    struct Item {
        const char* menu;     // the menu's title ("&File")
        const char* title;    // the item's title ("&New", '&' before its mnemonic); "-" for a separator
        QKeySequence shortcut;
        const char* action;   // the action's name
        QKeySequence alternate = {}; // a second shortcut
    };

    static const std::vector<Item>& items();
    // The item's shortcuts: its shortcut, then its alternate (none empty, none twice).
    static QList<QKeySequence> shortcuts(const Item& item);
    // Builds the window's menu bar from the table, with the admin tools' menu
    // when the application has them.
    static void buildMenuBar(QMainWindow* window, AppDelegate* application = nullptr);
    // The menu of the bar with that title (without '&'); null when none.
    static QMenu* menuNamed(QMainWindow* window, const QString& title);
};

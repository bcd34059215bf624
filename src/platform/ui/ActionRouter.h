#pragma once

#include <QKeySequence>
#include <QString>

class ActionResponder;
class QAction;
class QMenu;
class QObject;
class QWidget;

// Sends named actions along a window's chain of responders: the window's focus
// widget and each of its ancestors up to the window, asking the responder
// attached to each (ActionResponder::attach), then the application's responder.
// The first responder with a handler for the action takes it; when its handler
// says it cannot run now, the action goes nowhere (as a disabled menu item).
//
// Menu items made here carry their action's name. Their enabled state is
// refreshed each time their menu opens; while the menu is closed they stay
// enabled so their shortcuts reach the chain, which checks again.
// Main thread only.
class ActionRouter {
public:
    // Runs the action; false when no responder takes it or it cannot run now.
    static bool sendAction(const QString& action, QWidget* window, QObject* sender = nullptr);
    // Whether sendAction would run the action now.
    static bool validateAction(const QString& action, QWidget* window);

    // The last responder of every chain (application-wide actions: open, quit...).
    static ActionResponder& application();

    // A menu item, owned by the window, that sends the action through the window's chain.
    static QAction* makeAction(const QString& title, const QString& action, const QKeySequence& shortcut,
                               QWidget* window);
    // The action name a menu item made here carries; empty for other items.
    static QString actionName(const QAction* item);
    // Sets the enabled state of the menu's routed items (and of its submenus').
    static void validateMenu(QMenu* menu, QWidget* window);
    // Makes the menu validate its items whenever it opens.
    static void validateOnShow(QMenu* menu, QWidget* window);
};

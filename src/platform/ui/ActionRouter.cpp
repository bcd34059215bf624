/*
 * Finds who answers a named action by walking up from the focused widget, and either runs the
 * handler found or reports whether it could run. sendAction and validateAction share findHandler
 * and canRun, so a menu item's state and the outcome of sending its action follow the same rules.
 * makeAction stores the name as a property on the QAction; validateMenu reads it back to set the
 * enabled state, and the triggered signal sends that name through the window's chain.
 */
#include "ActionRouter.h"

#include "ActionResponder.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace {

constexpr const char* kActionNameProperty = "gm_routedAction";

class ApplicationResponder : public ActionResponder {};

// The handler the chain offers for the action, with the responder holding it.
const ActionResponder::Handler* findHandler(const QString& action, QWidget* window, ActionResponder** holder)
{
    if (window) {
        // The focus widget may be missing or lie in another window; starting at the window itself
        // keeps the walk inside the one asked about.
        QWidget* start = window->focusWidget();
        if (!start || start->window() != window)
            start = window;
        for (QWidget* widget = start; widget; widget = widget->parentWidget()) {
            if (ActionResponder* responder = ActionResponder::attachedTo(widget)) {
                if (const auto* handler = responder->actionHandler(action)) {
                    *holder = responder;
                    return handler;
                }
            }
            if (widget == window)
                break;
        }
    }
    if (const auto* handler = ActionRouter::application().actionHandler(action)) {
        *holder = &ActionRouter::application();
        return handler;
    }
    return nullptr;
}

bool canRun(const ActionResponder::Handler* handler)
{
    // A handler without an enabled test counts as ready; one without perform is refused, so
    // sendAction has something to call.
    return handler && handler->perform && (!handler->enabled || handler->enabled());
}

} // namespace

bool ActionRouter::sendAction(const QString& action, QWidget* window, QObject* sender)
{
    ActionResponder* holder = nullptr;
    const auto* handler = findHandler(action, window, &holder);
    if (!canRun(handler))
        return false;
    // The handler may replace itself while it runs; run a copy.
    const ActionResponder::Perform perform = handler->perform;
    perform(sender);
    return true;
}

bool ActionRouter::validateAction(const QString& action, QWidget* window)
{
    ActionResponder* holder = nullptr;
    return canRun(findHandler(action, window, &holder));
}

ActionResponder& ActionRouter::application()
{
    static ApplicationResponder responder;
    return responder;
}

QAction* ActionRouter::makeAction(const QString& title, const QString& action, const QKeySequence& shortcut,
                                  QWidget* window)
{
    auto* item = new QAction(title, window);
    item->setProperty(kActionNameProperty, action);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    QPointer<QWidget> target = window;
    // With the item as context the connection ends with it, so the captured pointer stays valid;
    // an item made without a window sends nothing.
    QObject::connect(item, &QAction::triggered, item, [item, action, target] {
        if (target)
            sendAction(action, target, item);
    });
    return item;
}

QString ActionRouter::actionName(const QAction* item)
{
    return item ? item->property(kActionNameProperty).toString() : QString();
}

void ActionRouter::validateMenu(QMenu* menu, QWidget* window)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        if (QMenu* submenu = item->menu())
            validateMenu(submenu, window);
        const QString action = actionName(item);
        if (!action.isEmpty())
            item->setEnabled(validateAction(action, window));
    }
}

void ActionRouter::validateOnShow(QMenu* menu, QWidget* window)
{
    if (!menu)
        return;
    QPointer<QWidget> target = window;
    // Once the window is gone the target is null, and only the application's responder is asked.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, target] { validateMenu(menu, target); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* item : menu->actions()) {
            // Items without a name keep whatever state their own code gave them.
            if (!actionName(item).isEmpty())
                item->setEnabled(true);
        }
    });
}

#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// Something that can take a named action (a menu item's or a button's) when
// the action travels up the window's chain of responders. Each responder keeps
// a table of the actions it handles, each with an optional test that says
// whether the action can run now (a menu item shows that as its enabled state).
//
// A responder is attached to the widget it speaks for; ActionRouter walks from
// the focused widget through its ancestors and asks each attached responder.
class ActionResponder {
public:
    using Perform = std::function<void(QObject* sender)>;
    using Enabled = std::function<bool()>;

    struct Handler {
        Perform perform;
        Enabled enabled; // empty: always enabled
    };

    virtual ~ActionResponder();

    // Adds or replaces the handler of the action.
    void setActionHandler(const QString& action, Perform perform, Enabled enabled = {});
    void removeActionHandler(const QString& action);
    // The responder's own handler, or null. Subclasses may widen the lookup.
    virtual const Handler* actionHandler(const QString& action) const;

    // Makes the responder the one the widget speaks for (null detaches). The
    // responder must outlive the attachment or detach itself first.
    static void attach(QWidget* widget, ActionResponder* responder);
    static ActionResponder* attachedTo(const QWidget* widget);

private:
    QHash<QString, Handler> m_handlers;
};

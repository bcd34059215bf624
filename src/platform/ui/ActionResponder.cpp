/*
 * Keeps a table of handlers by action name and ties a responder to a widget through a dynamic
 * property holding its address as an integer.
 */
#include "ActionResponder.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kResponderProperty = "gm_actionResponder";
}

ActionResponder::~ActionResponder() = default;

void ActionResponder::setActionHandler(const QString& action, Perform perform, Enabled enabled)
{
    m_handlers.insert(action, Handler{std::move(perform), std::move(enabled)});
}

void ActionResponder::removeActionHandler(const QString& action)
{
    m_handlers.remove(action);
}

const ActionResponder::Handler* ActionResponder::actionHandler(const QString& action) const
{
    // The pointer leads into the table, so it must not be kept across adding or removing handlers.
    const auto it = m_handlers.constFind(action);
    return it == m_handlers.constEnd() ? nullptr : &it.value();
}

void ActionResponder::attach(QWidget* widget, ActionResponder* responder)
{
    if (!widget)
        return;
    // A null responder is stored as 0, which attachedTo() turns back into null.
    widget->setProperty(kResponderProperty, QVariant::fromValue(reinterpret_cast<quintptr>(responder)));
}

ActionResponder* ActionResponder::attachedTo(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QVariant value = widget->property(kResponderProperty);
    return value.isValid() ? reinterpret_cast<ActionResponder*>(value.value<quintptr>()) : nullptr;
}

#include "ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

namespace {

// Opens the menu below the button without waiting for it to close (the
// button's own showMenu() would run the menu in a loop of its own).
void popUpMenu(QToolButton* button)
{
    button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
}

} // namespace

void ButtonKeys::install(QAbstractButton* button)
{
    button->installEventFilter(new ButtonKeys(button));
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!button || !button->isEnabled() || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto* toolButton = qobject_cast<QToolButton*>(button);
    const bool hasMenu = toolButton && toolButton->menu();
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (hasMenu)
            popUpMenu(toolButton);
        else
            button->click();
        return true;
    case Qt::Key_Space:
    case Qt::Key_Down:
        if (!hasMenu)
            return false;
        popUpMenu(toolButton);
        return true;
    default:
        return false;
    }
}

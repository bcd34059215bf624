/*
 * Keeps, for each name, a list of weak widget pointers in registration order, and controlNamed()
 * relies on that order to choose. Entries whose widget is gone are pruned while registering,
 * unregistering and looking up; names() only skips them.
 */
#include "GuideTargets.h"

#include <QApplication>

void GuideTargets::registerControl(const QString& name, QWidget* control)
{
    if (name.isEmpty() || !control)
        return;
    auto& list = m_controls[name];
    // A control already listed is taken out first, so it moves to the end and counts as registered
    // last.
    list.removeIf([control](const QPointer<QWidget>& p) { return !p || p == control; });
    list.append(control);
}

void GuideTargets::unregisterWindow(QWidget* window)
{
    if (!window)
        return;
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        it->removeIf([window](const QPointer<QWidget>& p) { return !p || p->window() == window; });
        // erase() returns the following entry, so the loop must not advance again after it.
        it = it->isEmpty() ? m_controls.erase(it) : std::next(it);
    }
}

QWidget* GuideTargets::controlNamed(const QString& name) const
{
    auto it = m_controls.find(name);
    if (it == m_controls.end())
        return nullptr;
    // Pruning here lets the loop below dereference without null checks.
    it->removeIf([](const QPointer<QWidget>& p) { return !p; });
    const QWidget* active = QApplication::activeWindow();
    QWidget* lastVisible = nullptr;
    for (const QPointer<QWidget>& control : *it) {
        if (!control->isVisible())
            continue;
        if (active && control->window() == active)
            return control;
        lastVisible = control;
    }
    return lastVisible;
}

QStringList GuideTargets::names() const
{
    QStringList names;
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        if (std::any_of(it->cbegin(), it->cend(), [](const QPointer<QWidget>& p) { return !p.isNull(); }))
            names.append(it.key());
    names.sort();
    return names;
}

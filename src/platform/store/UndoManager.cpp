/*
 * Collects undo steps into groups and moves groups between an undo and a redo stack. Steps go into
 * the open group while the nesting level is above zero, and closing the outermost level puts the
 * group on the undo stack. Running a group opens a fresh one to catch the inverse steps, which
 * lands on the opposite stack.
 */
#include "UndoManager.h"

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

void UndoManager::registerUndo(std::function<void()> step)
{
    if (m_disabled > 0 || !step)
        return;
    // A new edit makes the redo history stale. Steps registered by undo() or redo() themselves
    // must not clear it: redoing one of two groups leaves the other available.
    if (!m_undoing && !m_redoing && !m_redoStack.empty()) {
        m_redoStack.clear();
        emit stacksChanged();
    }
    if (m_level == 0) {
        beginUndoGrouping();
        if (!m_groupsByEvent) { // a group of its own
            m_open.steps.push_back(std::move(step));
            endUndoGrouping();
            return;
        }
        m_eventGroupOpen = true;
        // The queued call runs once control is back in the event loop, so later steps of this pass
        // join the same group.
        QMetaObject::invokeMethod(this, &UndoManager::endEventGroup, Qt::QueuedConnection);
    }
    m_open.steps.push_back(std::move(step));
}

void UndoManager::beginUndoGrouping()
{
    if (m_level == 0)
        m_open = Group{};
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0)
        return;
    if (--m_level == 0)
        closeTopGroup();
}

void UndoManager::endEventGroup()
{
    if (!m_eventGroupOpen)
        return;
    m_eventGroupOpen = false;
    endUndoGrouping();
}

void UndoManager::closeTopGroup()
{
    // An empty group is dropped, along with any name given to it, so undo never runs a group
    // without steps.
    if (m_open.steps.empty())
        return;
    m_undoStack.push_back(std::move(m_open));
    m_open = Group{};
    emit stacksChanged();
}

void UndoManager::setActionName(const QString& name)
{
    if (m_level > 0)
        m_open.actionName = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().actionName = name;
    emit stacksChanged();
}

QString UndoManager::undoActionName() const
{
    if (m_level > 0 && !m_open.steps.empty())
        return m_open.actionName;
    return m_undoStack.empty() ? QString() : m_undoStack.back().actionName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().actionName;
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.empty() || (m_level > 0 && !m_open.steps.empty());
}

void UndoManager::undo()
{
    // Open groups are closed first, however deeply nested, so their steps are on the stack and are
    // the ones undone.
    endEventGroup();
    while (m_level > 0)
        endUndoGrouping();
    if (m_undoStack.empty())
        return;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    runGroup(std::move(group), true);
}

void UndoManager::redo()
{
    endEventGroup();
    while (m_level > 0)
        endUndoGrouping();
    if (m_redoStack.empty())
        return;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    runGroup(std::move(group), false);
}

void UndoManager::runGroup(Group group, bool undoing)
{
    (undoing ? m_undoing : m_redoing) = true;
    // Level 1 makes registerUndo() append to the catching group; nested begin and end calls go to
    // 2 and back without closing it.
    m_level = 1;
    m_open = Group{group.actionName, {}};
    // Last step first, so each step meets the state it was registered in.
    for (auto it = group.steps.rbegin(); it != group.steps.rend(); ++it)
        (*it)();
    Group inverse = std::move(m_open);
    m_open = Group{};
    m_level = 0;
    (undoing ? m_undoing : m_redoing) = false;
    // If the steps registered nothing, for instance with registration disabled, the opposite stack
    // gains no entry.
    if (!inverse.steps.empty())
        (undoing ? m_redoStack : m_undoStack).push_back(std::move(inverse));
    if (undoing)
        emit didUndoChange();
    else
        emit didRedoChange();
    emit stacksChanged();
}

void UndoManager::disableUndoRegistration()
{
    // Counted, so nested disabling holds until the matching number of enable calls.
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled > 0)
        --m_disabled;
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open = Group{};
    m_level = 0;
    m_eventGroupOpen = false;
    emit stacksChanged();
}

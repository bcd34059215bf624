#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// Undo and redo of grouped steps. Every step registered while no group is open
// starts a group that ends with the current pass of the event loop, so one user
// action undoes as one. While a group is being undone, the steps it registers
// form the matching redo group.
class UndoManager : public QObject {
    Q_OBJECT
public:
    explicit UndoManager(QObject* parent = nullptr);

    // A custom step (runs once when undone). Ignored while registration is off.
    void registerUndo(std::function<void()> step);

    void beginUndoGrouping();
    void endUndoGrouping();
    // When on (the default), a step registered outside any group opens one that
    // ends after the current event-loop pass.
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

    void setActionName(const QString& name); // names the open (or last) undo group
    QString undoActionName() const;
    QString redoActionName() const;

    bool canUndo() const;
    bool canRedo() const { return !m_redoStack.empty(); }
    void undo(); // ends an open event group first
    void redo();

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }
    void removeAllActions();

    // Turns registration off for the life of the object (library updates,
    // browsing stamps and other changes that are not the user's edits).
    class RegistrationDisabled {
    public:
        explicit RegistrationDisabled(UndoManager* manager) : m_manager(manager)
        {
            if (m_manager)
                m_manager->disableUndoRegistration();
        }
        ~RegistrationDisabled()
        {
            if (m_manager)
                m_manager->enableUndoRegistration();
        }
        RegistrationDisabled(const RegistrationDisabled&) = delete;
        RegistrationDisabled& operator=(const RegistrationDisabled&) = delete;

    private:
        UndoManager* m_manager;
    };

signals:
    void didUndoChange();
    void didRedoChange();
    void stacksChanged(); // undo or redo availability or names may have changed

private:
    struct Group {
        QString actionName;
        std::vector<std::function<void()>> steps;
    };
    void endEventGroup();
    void closeTopGroup();
    void runGroup(Group group, bool undoing);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_open;      // the group being filled while m_level > 0
    int m_level = 0;
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
};

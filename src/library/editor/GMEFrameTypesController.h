#pragma once

#include <QList>
#include <QObject>

class FrameType;
class ManagedObjectContext;

// The library's frame types as one list with at most one selected type, shared
// by the frame editor's type pop-up, its outline (the type of new frames) and
// its attribute table (the type of the frame shown). Types are arranged by name.
class GMEFrameTypesController : public QObject {
    Q_OBJECT
public:
    explicit GMEFrameTypesController(ManagedObjectContext* library, QObject* parent = nullptr);

    // Fetches the types again; a selected type that remains stays selected.
    void fetch();
    const QList<FrameType*>& arrangedObjects() const { return m_arranged; }
    // The selected type, or none.
    QList<FrameType*> selectedObjects() const;
    // The selected type; null when none is selected.
    FrameType* lastSelectedObject() const;
    // Selects the last type of the list given (none for an empty list or an
    // unknown type); the pop-up follows.
    void setSelectedObjects(const QList<FrameType*>& types);
    int selectionIndex() const { return m_selection; } // -1 without a selection
    void setSelectionIndex(int index);

signals:
    void contentChanged();
    void selectionChanged();

private:
    ManagedObjectContext* m_library;
    QList<FrameType*> m_arranged;
    int m_selection = -1;
};

#pragma once

#include "FetchRequest.h"
#include "GMError.h"
#include "ManagedObject.h"
#include "ObjectModel.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ObjectStore;
class UndoManager;

// The records of one store, held in memory as one object graph: loaded whole
// when the context is made, changed in place, written back by save(). Fetches
// and counts run over the graph, so they see unsaved inserts, changes and
// deletions. Main thread only.
class ManagedObjectContext : public QObject {
    Q_OBJECT
public:
    // What changed since the last change signal.
    struct Changes {
        QSet<ManagedObject*> inserted;
        QSet<ManagedObject*> updated;
        QSet<ManagedObject*> deleted;
        bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    };

    // A context over the store's records. A null store (one that could not be
    // opened) gives a context whose fetches and saves answer storeError().
    ManagedObjectContext(std::shared_ptr<const ObjectModel> model, std::shared_ptr<ObjectStore> store,
                         QObject* parent = nullptr);
    ~ManagedObjectContext() override;

    const ObjectModel& model() const { return *m_model; }
    ObjectStore* store() const { return m_store.get(); }
    std::optional<GMError> storeError() const { return m_storeError; }
    // A failed fetch is shown to the user once per context (the rest go to
    // the log): true the first time it is asked, false from then on, and
    // false at once after markFetchFailureShown() (a store whose opening
    // failed has been reported already).
    bool takeFetchFailureToShow() { return !std::exchange(m_fetchFailureShown, true); }
    void markFetchFailureShown() { m_fetchFailureShown = true; }
    UndoManager* undoManager() const { return m_undo; }
    // The folder where the records of this store keep their files (the
    // library's frame graphics); empty when they keep none. Whoever opens
    // the store sets it.
    QString filesFolder() const { return m_filesFolder; }
    void setFilesFolder(const QString& folder) { m_filesFolder = folder; }

    // A new record of the entity, given its defaults by awakeFromInsert().
    // The entity must exist in the model (a programming error otherwise).
    ManagedObject* insertNewObject(const QString& entityName);
    // Marks the record deleted and applies the delete rules of its relationships.
    void deleteObject(ManagedObject* object);
    ManagedObject* existingObject(const ManagedObjectID& id) const;

    // nullopt (with *error) when the context has no store or the entity is unknown.
    std::optional<QList<ManagedObject*>> executeFetchRequest(const FetchRequest& request,
                                                             GMError* error = nullptr) const;
    std::optional<qsizetype> countForFetchRequest(const FetchRequest& request, GMError* error = nullptr) const;

    bool hasChanges() const { return !m_unsaved.isEmpty(); }
    // Writes every change in one transaction. On failure nothing is written and
    // every change stays pending for the next save.
    bool save(GMError* error = nullptr);
    // Sends the pending change signal now instead of at the end of the event-loop pass.
    void processPendingChanges();

signals:
    // Sent at most once per event-loop pass, after the changes of that pass.
    void objectsDidChange(const ManagedObjectContext::Changes& changes);
    void didSave();
    // A fetch failed and this context's failures have not been shown yet:
    // the application connects this to its alerts (the rest go to the log).
    void fetchFailureToShow(const GMError& error);

private:
    friend class ManagedObject;
    friend class ObjectStore;

    // The primitive changes; each keeps change tracking and registers its inverse for undo.
    void primitiveSetValue(ManagedObject* object, int index, const QVariant& value);
    void primitiveSetToOne(ManagedObject* object, int relationship, ManagedObject* target);
    void primitiveAddToMany(ManagedObject* object, int relationship, ManagedObject* target);
    void primitiveRemoveFromMany(ManagedObject* object, int relationship, ManagedObject* target);
    void primitiveSetDeleted(ManagedObject* object, bool deleted);

    // Relationship changes with the inverse kept.
    void setToOne(ManagedObject* object, int relationship, ManagedObject* target);
    void addToMany(ManagedObject* object, int relationship, ManagedObject* target);
    void removeFromMany(ManagedObject* object, int relationship, ManagedObject* target);

    void markChanged(ManagedObject* object);
    void scheduleChangeSignal();
    // Takes ownership of a record made by the store while loading or by insertNewObject().
    ManagedObject* adopt(const EntityDescription& entity, qint64 rowId, bool persisted);
    std::optional<GMError> checkFetch(const FetchRequest& request, const EntityDescription** entity) const;
    void runFetch(const FetchRequest& request, const EntityDescription& entity, QList<ManagedObject*>& out) const;

    std::shared_ptr<const ObjectModel> m_model;
    std::shared_ptr<ObjectStore> m_store;
    std::optional<GMError> m_storeError;
    UndoManager* m_undo = nullptr;
    QString m_filesFolder;

    // Every record ever seen, per entity, in row order; never freed while the context lives.
    std::vector<std::vector<std::unique_ptr<ManagedObject>>> m_objects;
    std::vector<QHash<qint64, ManagedObject*>> m_byRowId;
    std::vector<qint64> m_nextRowId;

    QSet<ManagedObject*> m_unsaved;
    Changes m_pending;
    bool m_signalScheduled = false;
    bool m_fetchFailureShown = false;
    bool m_loading = false;
};

Q_DECLARE_METATYPE(ManagedObjectContext::Changes)

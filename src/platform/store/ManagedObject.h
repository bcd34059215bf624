#pragma once

#include "EntityDescription.h"

#include <QList>
#include <QMetaType>
#include <QVariant>

#include <vector>

class ManagedObjectContext;

// Identifies a record across the life of its context: entity and row number.
struct ManagedObjectID {
    QString entityName;
    qint64 rowId = 0;
    bool operator==(const ManagedObjectID&) const = default;
};

// One record of an object store. The context that made it owns it and keeps it
// in memory until the context itself goes away, so pointers to records stay
// valid (a deleted record is only marked deleted). There is exactly one object
// per record in a context, so records compare by pointer.
//
// Record classes derive from this and offer typed accessors over the indexed
// primitives below; every change goes through the context, which keeps
// inverse relationships, change tracking and undo up to date.
class ManagedObject {
public:
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *m_entity; }
    ManagedObjectContext* managedObjectContext() const { return m_context; }
    ManagedObjectID objectID() const { return {m_entity->name(), m_rowId}; }

    bool isInserted() const { return !m_persisted && !m_deleted; } // not yet saved
    bool isUpdated() const { return m_persisted && !m_deleted && m_dirty; }
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return m_dirty; }

    // Access by property name: attributes as their values, to-one relationships
    // as ManagedObject*, to-many relationships as QList<ManagedObject*>.
    QVariant valueForKey(const QString& key) const;
    // Dotted paths follow to-one relationships ("frameset.name").
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKey(const QVariant& value, const QString& key);

    // Indexed primitives (index = position in the entity declaration).
    QVariant attributeValue(int index) const;
    // The stored bytes of an image attribute that has not been read yet (empty
    // once it has been decoded, or for any other value): a worker thread may
    // decode them without touching the record.
    QByteArray undecodedImageData(int index) const;
    void setAttributeValue(int index, const QVariant& value);
    ManagedObject* toOne(int relationship) const;
    void setToOne(int relationship, ManagedObject* object);
    const QList<ManagedObject*>& toMany(int relationship) const;
    void addToMany(int relationship, ManagedObject* object);
    void removeFromMany(int relationship, ManagedObject* object);

protected:
    ManagedObject() = default;
    // Called once after the record is inserted into a context (set defaults here;
    // these settings are not registered for undo).
    virtual void awakeFromInsert() {}
    // Called once after the record is loaded from its store.
    virtual void awakeFromFetch() {}

private:
    friend class ManagedObjectContext;
    friend class ObjectStore;

    struct Link {
        ManagedObject* one = nullptr;
        QList<ManagedObject*> many;
    };

    ManagedObjectContext* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_rowId = 0;
    mutable std::vector<QVariant> m_values; // images decode on first read
    std::vector<Link> m_links;
    bool m_persisted = false; // a row exists in the store
    bool m_deleted = false;
    bool m_dirty = false; // changed since the last save
};

Q_DECLARE_METATYPE(ManagedObject*)

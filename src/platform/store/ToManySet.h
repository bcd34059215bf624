#pragma once

#include "ManagedObject.h"

#include <QList>

// The live set behind a to-many relationship of a record, typed for the record
// class at the other end. Adding and removing keep the inverse relationship.
template <class T>
class ToManySet {
public:
    ToManySet(ManagedObject* owner, int relationship) : m_owner(owner), m_relationship(relationship) {}

    void add(T* object) { m_owner->addToMany(m_relationship, object); }
    void remove(T* object) { m_owner->removeFromMany(m_relationship, object); }
    void removeAll()
    {
        for (ManagedObject* object : QList<ManagedObject*>(raw()))
            m_owner->removeFromMany(m_relationship, object);
    }
    bool contains(const T* object) const { return raw().contains(const_cast<T*>(object)); }
    qsizetype count() const { return raw().size(); }
    bool isEmpty() const { return raw().isEmpty(); }
    QList<T*> toList() const
    {
        QList<T*> list;
        list.reserve(raw().size());
        for (ManagedObject* object : raw())
            list.append(static_cast<T*>(object));
        return list;
    }

private:
    const QList<ManagedObject*>& raw() const { return m_owner->toMany(m_relationship); }
    ManagedObject* m_owner;
    int m_relationship;
};

/*
 * Reads and writes one record through numbered slots, with access by property name layered on top.
 * Getters take values and links straight from the record's own storage, while setters hand the
 * change to the owning context, which updates the opposite end of a relationship, tracks the
 * change and registers undo. The name-based calls look a key up in the entity description,
 * attributes before relationships, and then use the indexed calls. Image attributes are the one
 * case where a read alters storage.
 */
#include "ManagedObject.h"

#include "ManagedObjectContext.h"

#include <QImage>

ManagedObject::~ManagedObject() = default;

// The decoded image replaces the stored bytes in the mutable slot without going through the
// context, so a first read neither marks the record changed nor registers undo.
QVariant ManagedObject::attributeValue(int index) const
{
    Q_ASSERT(index >= 0 && size_t(index) < m_values.size());
    QVariant& value = m_values[size_t(index)];
    if (m_entity->attributes()[size_t(index)].type == AttributeType::Image
        && value.metaType().id() == QMetaType::QByteArray) {
        // Stored images are decoded when first read, not when the store opens.
        QImage image;
        image.loadFromData(value.toByteArray());
        // Bytes that do not decode become an invalid value, so later reads return that at once
        // instead of trying again.
        value = image.isNull() ? QVariant() : QVariant(image);
    }
    return value;
}

QByteArray ManagedObject::undecodedImageData(int index) const
{
    Q_ASSERT(index >= 0 && size_t(index) < m_values.size());
    const QVariant& value = m_values[size_t(index)];
    if (m_entity->attributes()[size_t(index)].type == AttributeType::Image
        && value.metaType().id() == QMetaType::QByteArray)
        return value.toByteArray();
    return {};
}

void ManagedObject::setAttributeValue(int index, const QVariant& value)
{
    Q_ASSERT(index >= 0 && size_t(index) < m_values.size());
    m_context->primitiveSetValue(this, index, value);
}

ManagedObject* ManagedObject::toOne(int relationship) const
{
    return m_links[size_t(relationship)].one;
}

void ManagedObject::setToOne(int relationship, ManagedObject* object)
{
    m_context->setToOne(this, relationship, object);
}

// The reference is to the live list, so a caller that adds or removes members while looping must
// loop over a copy.
const QList<ManagedObject*>& ManagedObject::toMany(int relationship) const
{
    return m_links[size_t(relationship)].many;
}

void ManagedObject::addToMany(int relationship, ManagedObject* object)
{
    m_context->addToMany(this, relationship, object);
}

void ManagedObject::removeFromMany(int relationship, ManagedObject* object)
{
    m_context->removeFromMany(this, relationship, object);
}

// An unknown key and an empty to-one relationship both give an invalid QVariant, which sorting
// treats as an absent value.
QVariant ManagedObject::valueForKey(const QString& key) const
{
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0)
        return attributeValue(attribute);
    const int relationship = m_entity->relationshipIndex(key);
    if (relationship < 0)
        return {};
    if (m_entity->relationships()[size_t(relationship)].toMany)
        return QVariant::fromValue(toMany(relationship));
    ManagedObject* object = toOne(relationship);
    return object ? QVariant::fromValue(object) : QVariant();
}

// Follows one relationship per call and passes the rest on: "frameset.name" has its dot at 8, so
// "frameset" is followed here and "name" is asked of the record found. A missing link, an unknown
// name or a to-many step before the last gives an invalid value.
QVariant ManagedObject::valueForKeyPath(const QString& keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return valueForKey(keyPath);
    const int relationship = m_entity->relationshipIndex(keyPath.left(dot));
    if (relationship < 0 || m_entity->relationships()[size_t(relationship)].toMany)
        return {};
    const ManagedObject* next = toOne(relationship);
    return next ? next->valueForKeyPath(keyPath.mid(dot + 1)) : QVariant();
}

void ManagedObject::setValueForKey(const QVariant& value, const QString& key)
{
    const int attribute = m_entity->attributeIndex(key);
    if (attribute >= 0) {
        setAttributeValue(attribute, value);
        return;
    }
    const int relationship = m_entity->relationshipIndex(key);
    // Debug builds stop on an unknown key; release builds leave the record unchanged.
    Q_ASSERT_X(relationship >= 0, "ManagedObject::setValueForKey", "unknown key");
    if (relationship < 0)
        return;
    if (m_entity->relationships()[size_t(relationship)].toMany) {
        // Only the difference is applied: with A and B present and B and C wanted, A is removed, B
        // is left alone and C is added. The first loop runs over a copy because removeFromMany()
        // edits the live list. Members that stay keep their place, so the order of the wanted list
        // is not imposed on them.
        const QList<ManagedObject*> wanted = value.value<QList<ManagedObject*>>();
        for (ManagedObject* object : QList<ManagedObject*>(toMany(relationship)))
            if (!wanted.contains(object))
                removeFromMany(relationship, object);
        for (ManagedObject* object : wanted)
            addToMany(relationship, object);
    } else {
        // An invalid value converts to a null pointer and so clears the relationship.
        setToOne(relationship, value.value<ManagedObject*>());
    }
}

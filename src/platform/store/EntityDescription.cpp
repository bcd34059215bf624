/*
 * Builds the description of an entity through chained calls, each adding one attribute or
 * relationship and returning the same object. The position in the list serves as the index, so
 * members must be declared in index order, counting from 0. The two lookups turn a name back into
 * that index.
 */
#include "EntityDescription.h"

#include <QtGlobal>

EntityDescription::EntityDescription(const QString& name, Factory factory)
    : m_name(name), m_factory(std::move(factory))
{
}

EntityDescription& EntityDescription::attribute(int index, const QString& name, AttributeType type)
{
    // Checked in debug builds only; elsewhere the entry is appended whatever index was passed.
    Q_ASSERT_X(index == int(m_attributes.size()), "EntityDescription::attribute", "attributes out of order");
    m_attributes.push_back({name, type});
    return *this;
}

EntityDescription& EntityDescription::toOne(int index, const QString& name, const QString& destination,
                                            const QString& inverse, DeleteRule rule)
{
    // To-one and to-many relationships share one list and one numbering: after toOne(0, ...) comes
    // toMany(1, ...). Attributes are counted separately.
    Q_ASSERT_X(index == int(m_relationships.size()), "EntityDescription::toOne", "relationships out of order");
    m_relationships.push_back({name, destination, inverse, false, rule});
    return *this;
}

EntityDescription& EntityDescription::toMany(int index, const QString& name, const QString& destination,
                                             const QString& inverse, DeleteRule rule)
{
    Q_ASSERT_X(index == int(m_relationships.size()), "EntityDescription::toMany", "relationships out of order");
    m_relationships.push_back({name, destination, inverse, true, rule});
    return *this;
}

int EntityDescription::attributeIndex(const QString& name) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (m_attributes[i].name == name)
            return int(i);
    // No match gives -1, which callers must test before using it as an index.
    return -1;
}

int EntityDescription::relationshipIndex(const QString& name) const
{
    for (size_t i = 0; i < m_relationships.size(); ++i)
        if (m_relationships[i].name == name)
            return int(i);
    return -1;
}

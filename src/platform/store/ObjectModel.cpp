/*
 * Turns a list of entity descriptions into a linked model in two passes. The first numbers the
 * entities and fills the name index; the second resolves each relationship's destination and
 * inverse into indexes, which the store follows instead of looking names up. The checks are
 * asserts, so a build without asserts skips them.
 */
#include "ObjectModel.h"

#include <QRegularExpression>

namespace {
bool isPlainName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}
} // namespace

ObjectModel::ObjectModel(std::vector<EntityDescription> entities) : m_entities(std::move(entities))
{
    for (size_t i = 0; i < m_entities.size(); ++i) {
        EntityDescription& entity = m_entities[i];
        Q_ASSERT_X(isPlainName(entity.m_name) && !m_byName.contains(entity.m_name), "ObjectModel",
                   "entity names must be plain and unique");
        entity.m_index = int(i);
        m_byName.insert(entity.m_name, int(i));
    }
    // Needs the finished name index, since a relationship may point at an entity further down the
    // list or at its own.
    for (EntityDescription& entity : m_entities) {
        // The name "id" is kept for the key column that the store puts in every entity's table.
        for (auto& attribute : entity.m_attributes)
            Q_ASSERT_X(isPlainName(attribute.name) && attribute.name != QLatin1String("id"), "ObjectModel",
                       "attribute names must be plain");
        for (auto& relationship : entity.m_relationships) {
            Q_ASSERT_X(isPlainName(relationship.name) && entity.attributeIndex(relationship.name) < 0,
                       "ObjectModel", "relationship names must be plain and differ from attributes");
            const int destination = m_byName.value(relationship.destinationEntityName, -1);
            Q_ASSERT_X(destination >= 0, "ObjectModel", "unknown destination entity");
            relationship.destinationEntityIndex = destination;
            if (destination < 0)
                continue;
            const EntityDescription& target = m_entities[size_t(destination)];
            relationship.inverseIndex = target.relationshipIndex(relationship.inverseName);
            Q_ASSERT_X(relationship.inverseIndex >= 0, "ObjectModel", "missing inverse relationship");
            if (relationship.inverseIndex >= 0) {
                const auto& inverse = target.m_relationships[size_t(relationship.inverseIndex)];
                Q_ASSERT_X(inverse.inverseName == relationship.name
                               && inverse.destinationEntityName == entity.m_name,
                           "ObjectModel", "inverse relationships must name each other");
            }
        }
    }
}

// Gives null for an unknown name. The pointer leads into the model's own vector, so it lasts no
// longer than the model.
const EntityDescription* ObjectModel::entityNamed(const QString& name) const
{
    const int index = m_byName.value(name, -1);
    return index < 0 ? nullptr : &m_entities[size_t(index)];
}

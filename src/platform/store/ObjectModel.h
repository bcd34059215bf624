#pragma once

#include "EntityDescription.h"

#include <QHash>

#include <memory>
#include <vector>

// A set of entities whose relationships point at each other. Building the model
// checks the declarations (names, destinations, inverses) once; a mistake is a
// programming error.
class ObjectModel {
public:
    explicit ObjectModel(std::vector<EntityDescription> entities);

    const std::vector<EntityDescription>& entities() const { return m_entities; }
    const EntityDescription* entityNamed(const QString& name) const;
    const EntityDescription& entityAt(int index) const { return m_entities[size_t(index)]; }

private:
    std::vector<EntityDescription> m_entities;
    QHash<QString, int> m_byName;
};

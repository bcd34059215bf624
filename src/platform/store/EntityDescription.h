#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class ManagedObject;

// The value kinds a stored attribute can have. Colours are QColor values,
// images QImage values, dates UTC QDateTime values.
enum class AttributeType { String, Integer32, Integer64, Double, Float, Boolean, Date, Binary, Color, Image };

// What deleting an object does to the objects at the other end of a relationship.
enum class DeleteRule {
    Nullify, // the other end forgets the deleted object
    Cascade, // the other end is deleted too
    NoAction // nothing happens to the other end
};

// One entity of an object model, declared in code: its attributes and
// relationships in a fixed order (record classes address them by index) and
// the factory that makes the record class's objects.
class EntityDescription {
public:
    struct Attribute {
        QString name;
        AttributeType type;
    };
    struct Relationship {
        QString name;
        QString destinationEntityName;
        QString inverseName; // every relationship has an inverse
        bool toMany = false;
        DeleteRule deleteRule = DeleteRule::Nullify;
        // Filled in by ObjectModel.
        int destinationEntityIndex = -1;
        int inverseIndex = -1;
    };
    using Factory = std::function<ManagedObject*()>;

    EntityDescription(const QString& name, Factory factory);

    // Declarations, in index order; `index` is the caller's enum value and must
    // equal the position (a programming error otherwise).
    EntityDescription& attribute(int index, const QString& name, AttributeType type);
    EntityDescription& toOne(int index, const QString& name, const QString& destination,
                             const QString& inverse, DeleteRule rule = DeleteRule::Nullify);
    EntityDescription& toMany(int index, const QString& name, const QString& destination,
                              const QString& inverse, DeleteRule rule = DeleteRule::Nullify);

    const QString& name() const { return m_name; }
    int index() const { return m_index; } // position in the model
    const std::vector<Attribute>& attributes() const { return m_attributes; }
    const std::vector<Relationship>& relationships() const { return m_relationships; }
    int attributeIndex(const QString& name) const;    // -1 when absent
    int relationshipIndex(const QString& name) const; // -1 when absent

    ManagedObject* makeObject() const { return m_factory(); }

private:
    friend class ObjectModel;
    QString m_name;
    Factory m_factory;
    int m_index = -1;
    std::vector<Attribute> m_attributes;
    std::vector<Relationship> m_relationships;
};

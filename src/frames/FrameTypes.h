#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The frame types and the attributes a frame of each type carries, read from
// the bundle's property-list resource "FrameTypes" (type name -> attribute
// name -> kind 0..5). The file's dictionaries have no order of their own, so
// types and attributes are kept sorted by name.
class FrameTypes {
public:
    struct AttributeDefinition {
        QString name;
        int kind = 0;
        bool operator==(const AttributeDefinition&) const = default;
    };

    // The bundle's frame types, read on first use (empty when the resource is
    // missing or malformed). Reread when the resource folder changes.
    static const FrameTypes& shared();
    // nullopt with *error when the file is unreadable or not shaped as above.
    static std::optional<FrameTypes> fromFile(const QString& path, QString* error = nullptr);

    QStringList typeNames() const;
    bool contains(const QString& typeName) const;
    // nullopt for a type the list does not know.
    std::optional<QList<AttributeDefinition>> attributesForType(const QString& typeName) const;

private:
    QList<QPair<QString, QList<AttributeDefinition>>> m_types;
};

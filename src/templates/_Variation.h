#pragma once

#include "ManagedObject.h"
#include "ToManySet.h"
#include "VariationID.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

class EntityDescription;
class ManagedObjectContext;
class Tag;
class Variation;

// The stored fields and relationships of the "Variation" record, with typed accessors.
// Behaviour lives in the hand-written Variation class derived from this one.
class _Variation : public ManagedObject {
public:
    enum Attribute { AttrName, AttrData, AttrIcon };
    enum Relationship { RelTags };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static Variation* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    VariationID objectID() const { return VariationID{ManagedObject::objectID()}; }

    QString name() const;
    void setName(const QString& value);
    QByteArray data() const;
    void setData(const QByteArray& value);
    QImage icon() const;
    void setIcon(const QImage& value);

    QList<Tag*> tags() const;
    ToManySet<Tag> tagsSet();
};

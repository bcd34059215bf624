#pragma once

#include "ManagedObject.h"
#include "TagID.h"
#include "ToManySet.h"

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

// The stored fields and relationships of the "Tag" record, with typed accessors.
// Behaviour lives in the hand-written Tag class derived from this one.
class _Tag : public ManagedObject {
public:
    enum Attribute { AttrName };
    enum Relationship { RelVariations };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static Tag* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    TagID objectID() const { return TagID{ManagedObject::objectID()}; }

    QString name() const;
    void setName(const QString& value);

    QList<Variation*> variations() const;
    ToManySet<Variation> variationsSet();
};

#pragma once

#include "ManagedObject.h"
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
class Frame;
class FrameType;

// The stored fields and relationships of the "FrameType" record, with typed accessors.
// Behaviour lives in the hand-written FrameType class derived from this one.
class _FrameType : public ManagedObject {
public:
    enum Attribute { AttrName };
    enum Relationship { RelFrames };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static FrameType* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    QString name() const;
    void setName(const QString& value);

    QList<Frame*> frames() const;
    ToManySet<Frame> framesSet();
};

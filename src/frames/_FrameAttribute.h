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
class FrameAttribute;
class FrameImage;

// The stored fields and relationships of the "FrameAttribute" record, with typed accessors.
// Behaviour lives in the hand-written FrameAttribute class derived from this one.
class _FrameAttribute : public ManagedObject {
public:
    enum Attribute { AttrName, AttrKind, AttrStringVal, AttrIntVal, AttrFloatVal, AttrBoolVal, AttrColorVal };
    enum Relationship { RelImageVal, RelFrame };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static FrameAttribute* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    QString name() const;
    void setName(const QString& value);
    QVariant kind() const; // invalid when unset
    void setKind(const QVariant& value);
    int kindValue() const;
    void setKindValue(int value);
    QString stringVal() const;
    void setStringVal(const QString& value);
    QVariant intVal() const; // invalid when unset
    void setIntVal(const QVariant& value);
    int intValValue() const;
    void setIntValValue(int value);
    QVariant floatVal() const; // invalid when unset
    void setFloatVal(const QVariant& value);
    float floatValValue() const;
    void setFloatValValue(float value);
    QVariant boolVal() const; // invalid when unset
    void setBoolVal(const QVariant& value);
    bool boolValValue() const;
    void setBoolValValue(bool value);
    QColor colorVal() const;
    void setColorVal(const QColor& value);

    FrameImage* imageVal() const;
    void setImageVal(FrameImage* value);
    Frame* frame() const;
    void setFrame(Frame* value);
};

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
class FrameAttribute;
class FrameCollection;
class FrameImage;
class FrameSet;

// The stored fields and relationships of the "FrameImage" record, with typed accessors.
// Behaviour lives in the hand-written FrameImage class derived from this one.
class _FrameImage : public ManagedObject {
public:
    enum Attribute { AttrGuid, AttrFilename, AttrDateAdded };
    enum Relationship { RelSetIcons, RelCollectionIcons, RelAttributes };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static FrameImage* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    QString guid() const;
    void setGuid(const QString& value);
    QString filename() const;
    void setFilename(const QString& value);
    QDateTime dateAdded() const;
    void setDateAdded(const QDateTime& value);

    QList<FrameSet*> setIcons() const;
    ToManySet<FrameSet> setIconsSet();
    QList<FrameCollection*> collectionIcons() const;
    ToManySet<FrameCollection> collectionIconsSet();
    QList<FrameAttribute*> attributes() const;
    ToManySet<FrameAttribute> attributesSet();
};

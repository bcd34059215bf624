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
class FrameCollection;
class FrameImage;
class FrameSet;

// The stored fields and relationships of the "FrameSet" record, with typed accessors.
// Behaviour lives in the hand-written FrameSet class derived from this one.
class _FrameSet : public ManagedObject {
public:
    enum Attribute { AttrName, AttrGuid, AttrAdescription, AttrUrl, AttrLastModified, AttrLastUpdated };
    enum Relationship { RelFramecollection, RelFrames, RelIcon };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static FrameSet* insertInManagedObjectContext(ManagedObjectContext* moc_);
    static const EntityDescription* entityInManagedObjectContext(ManagedObjectContext* moc_);
    // The entity as the model declares it.
    static EntityDescription entityDescription();

    QString name() const;
    void setName(const QString& value);
    QString guid() const;
    void setGuid(const QString& value);
    QString adescription() const;
    void setAdescription(const QString& value);
    QString url() const;
    void setUrl(const QString& value);
    QDateTime lastModified() const;
    void setLastModified(const QDateTime& value);
    QDateTime lastUpdated() const;
    void setLastUpdated(const QDateTime& value);

    FrameCollection* framecollection() const;
    void setFramecollection(FrameCollection* value);
    QList<Frame*> frames() const;
    ToManySet<Frame> framesSet();
    FrameImage* icon() const;
    void setIcon(FrameImage* value);
};

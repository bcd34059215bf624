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
class FrameCollection;
class FrameImage;
class FrameSet;

// The stored fields and relationships of the "FrameCollection" record, with typed accessors.
// Behaviour lives in the hand-written FrameCollection class derived from this one.
class _FrameCollection : public ManagedObject {
public:
    enum Attribute { AttrName, AttrGuid, AttrAdescription, AttrUrl, AttrLastModified, AttrLastUpdated };
    enum Relationship { RelFramesets, RelIcon };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static FrameCollection* insertInManagedObjectContext(ManagedObjectContext* moc_);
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

    QList<FrameSet*> framesets() const;
    ToManySet<FrameSet> framesetsSet();
    FrameImage* icon() const;
    void setIcon(FrameImage* value);
};

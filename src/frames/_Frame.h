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
class FrameSet;
class FrameType;

// The stored fields and relationships of the "Frame" record, with typed accessors.
// Behaviour lives in the hand-written Frame class derived from this one.
class _Frame : public ManagedObject {
public:
    enum Attribute { AttrName, AttrGuid, AttrAdescription, AttrUrl, AttrAuthor, AttrCatalogRef, AttrLastModified, AttrLastUpdated, AttrLastUsed, AttrIsFavorite, AttrIconImage };
    enum Relationship { RelFrameset, RelFrametype, RelAttributes };

    static QString entityName();
    // A new record in the context; a null context is a programming error.
    static Frame* insertInManagedObjectContext(ManagedObjectContext* moc_);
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
    QString author() const;
    void setAuthor(const QString& value);
    QString catalogRef() const;
    void setCatalogRef(const QString& value);
    QDateTime lastModified() const;
    void setLastModified(const QDateTime& value);
    QDateTime lastUpdated() const;
    void setLastUpdated(const QDateTime& value);
    QDateTime lastUsed() const;
    void setLastUsed(const QDateTime& value);
    QVariant isFavorite() const; // invalid when unset
    void setIsFavorite(const QVariant& value);
    bool isFavoriteValue() const;
    void setIsFavoriteValue(bool value);
    QImage iconImage() const;
    void setIconImage(const QImage& value);

    FrameSet* frameset() const;
    void setFrameset(FrameSet* value);
    FrameType* frametype() const;
    QList<FrameAttribute*> attributes() const;
    ToManySet<FrameAttribute> attributesSet();

protected:
    // Changed only through Frame::setFrametype, which keeps the attributes in step.
    void setFrametypeRelationship(FrameType* value);
};

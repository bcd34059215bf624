/*
 * Maps the typed accessors of a frame record onto the generic attribute and relationship storage
 * of ManagedObject. The entity description ties each enum index to a stored name and type, and the
 * accessors use the same indexes, so the two must change together. Text, date and image setters
 * store an invalid QVariant for a null or invalid value, which makes "unset" distinct from
 * "empty". Relationships come back as base-class pointers and are cast to the class that their
 * entity's factory creates.
 */
#include "_Frame.h"

#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "ManagedObjectContext.h"

QString _Frame::entityName()
{
    return QStringLiteral("Frame");
}

Frame* _Frame::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    // The assertion vanishes when Qt's debug checks are off, so the test below it still turns a
    // null context into a null result.
    Q_ASSERT_X(moc_, "_Frame::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    if (!moc_)
        return nullptr;
    // The downcast relies on the model's Frame entity having the factory given in
    // entityDescription(), which creates a Frame.
    return static_cast<Frame*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _Frame::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_Frame::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // With assertions off, a null context gives null instead of being dereferenced.
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _Frame::entityDescription()
{
    // The factory creates the derived Frame rather than _Frame, which the casts to Frame* depend
    // on. The last string of each relationship names its inverse on the other entity, so renaming
    // one side means renaming both. Attributes are declared with the cascade rule and go with
    // their frame; the links to the set and the type are declared without a rule.
    return EntityDescription(entityName(), [] { return new Frame; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .attribute(AttrGuid, QStringLiteral("guid"), AttributeType::String)
        .attribute(AttrAdescription, QStringLiteral("adescription"), AttributeType::String)
        .attribute(AttrUrl, QStringLiteral("url"), AttributeType::String)
        .attribute(AttrAuthor, QStringLiteral("author"), AttributeType::String)
        .attribute(AttrCatalogRef, QStringLiteral("catalogRef"), AttributeType::String)
        .attribute(AttrLastModified, QStringLiteral("lastModified"), AttributeType::Date)
        .attribute(AttrLastUpdated, QStringLiteral("lastUpdated"), AttributeType::Date)
        .attribute(AttrLastUsed, QStringLiteral("lastUsed"), AttributeType::Date)
        .attribute(AttrIsFavorite, QStringLiteral("isFavorite"), AttributeType::Boolean)
        .attribute(AttrIconImage, QStringLiteral("iconImage"), AttributeType::Image)
        .toOne(RelFrameset, QStringLiteral("frameset"), QStringLiteral("FrameSet"), QStringLiteral("frames"))
        .toOne(RelFrametype, QStringLiteral("frametype"), QStringLiteral("FrameType"), QStringLiteral("frames"))
        .toMany(RelAttributes, QStringLiteral("attributes"), QStringLiteral("FrameAttribute"), QStringLiteral("frame"), DeleteRule::Cascade);
}

QString _Frame::name() const
{
    // An unset name reads as a null QString, because that is what an invalid QVariant converts to.
    return attributeValue(AttrName).toString();
}

void _Frame::setName(const QString& value)
{
    // QString() clears the field, while an empty but non-null string such as QStringLiteral("") is
    // stored as a value.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QString _Frame::guid() const
{
    return attributeValue(AttrGuid).toString();
}

void _Frame::setGuid(const QString& value)
{
    setAttributeValue(AttrGuid, value.isNull() ? QVariant() : QVariant(value));
}

QString _Frame::adescription() const
{
    return attributeValue(AttrAdescription).toString();
}

void _Frame::setAdescription(const QString& value)
{
    setAttributeValue(AttrAdescription, value.isNull() ? QVariant() : QVariant(value));
}

QString _Frame::url() const
{
    return attributeValue(AttrUrl).toString();
}

void _Frame::setUrl(const QString& value)
{
    setAttributeValue(AttrUrl, value.isNull() ? QVariant() : QVariant(value));
}

QString _Frame::author() const
{
    return attributeValue(AttrAuthor).toString();
}

void _Frame::setAuthor(const QString& value)
{
    setAttributeValue(AttrAuthor, value.isNull() ? QVariant() : QVariant(value));
}

QString _Frame::catalogRef() const
{
    return attributeValue(AttrCatalogRef).toString();
}

void _Frame::setCatalogRef(const QString& value)
{
    setAttributeValue(AttrCatalogRef, value.isNull() ? QVariant() : QVariant(value));
}

QDateTime _Frame::lastModified() const
{
    // Unset gives an invalid QDateTime, so check isValid() before comparing or formatting.
    return attributeValue(AttrLastModified).toDateTime();
}

void _Frame::setLastModified(const QDateTime& value)
{
    // An invalid date is stored as unset, so it reads back as invalid.
    setAttributeValue(AttrLastModified, value.isValid() ? QVariant(value) : QVariant());
}

QDateTime _Frame::lastUpdated() const
{
    return attributeValue(AttrLastUpdated).toDateTime();
}

void _Frame::setLastUpdated(const QDateTime& value)
{
    setAttributeValue(AttrLastUpdated, value.isValid() ? QVariant(value) : QVariant());
}

QDateTime _Frame::lastUsed() const
{
    return attributeValue(AttrLastUsed).toDateTime();
}

void _Frame::setLastUsed(const QDateTime& value)
{
    setAttributeValue(AttrLastUsed, value.isValid() ? QVariant(value) : QVariant());
}

QVariant _Frame::isFavorite() const
{
    // Returned raw so that a caller can tell unset from a stored false; isFavoriteValue() merges
    // the two.
    return attributeValue(AttrIsFavorite);
}

void _Frame::setIsFavorite(const QVariant& value)
{
    // Passing an invalid QVariant puts the field back to unset, which setIsFavoriteValue() cannot
    // do.
    setAttributeValue(AttrIsFavorite, value);
}

bool _Frame::isFavoriteValue() const
{
    // An unset flag converts to false.
    return attributeValue(AttrIsFavorite).toBool();
}

void _Frame::setIsFavoriteValue(bool value)
{
    setAttributeValue(AttrIsFavorite, QVariant(value));
}

QImage _Frame::iconImage() const
{
    // Yields a null QImage when no icon is stored.
    return attributeValue(AttrIconImage).value<QImage>();
}

void _Frame::setIconImage(const QImage& value)
{
    // A null image clears the stored icon instead of saving an empty picture.
    setAttributeValue(AttrIconImage, value.isNull() ? QVariant() : QVariant(value));
}

FrameSet* _Frame::frameset() const
{
    return static_cast<FrameSet*>(toOne(RelFrameset));
}

void _Frame::setFrameset(FrameSet* value)
{
    setToOne(RelFrameset, value);
}

FrameType* _Frame::frametype() const
{
    return static_cast<FrameType*>(toOne(RelFrametype));
}

void _Frame::setFrametypeRelationship(FrameType* value)
{
    // Changes the link alone and leaves the frame's attribute records as they were.
    setToOne(RelFrametype, value);
}

QList<FrameAttribute*> _Frame::attributes() const
{
    // Builds a separate list, so appending to or removing from the result does not change the
    // relationship.
    QList<FrameAttribute*> list;
    for (ManagedObject* object : toMany(RelAttributes))
        list.append(static_cast<FrameAttribute*>(object));
    return list;
}

ToManySet<FrameAttribute> _Frame::attributesSet()
{
    // Constructed from this record and the relationship index rather than from a copied list,
    // hence the non-const method.
    return ToManySet<FrameAttribute>(this, RelAttributes);
}

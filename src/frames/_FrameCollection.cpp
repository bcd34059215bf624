/*
 * Gives typed access to a frame collection, the top of the chain from collections through sets to
 * frames. Plain fields go through ManagedObject's attribute storage, and the sets and the icon
 * through its relationship storage, both addressed by the enum indexes that the entity description
 * registers. Null strings and invalid dates are written as invalid QVariants, so clearing a field
 * and storing an empty string remain different operations.
 */
#include "_FrameCollection.h"

#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "ManagedObjectContext.h"

QString _FrameCollection::entityName()
{
    return QStringLiteral("FrameCollection");
}

FrameCollection* _FrameCollection::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    // Reports the misuse in debug builds; with assertions disabled the check that follows returns
    // null without creating a record.
    Q_ASSERT_X(moc_, "_FrameCollection::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    if (!moc_)
        return nullptr;
    // Creation goes by entity name, so the context's model must contain FrameCollection with the
    // factory from entityDescription() for this cast to be right.
    return static_cast<FrameCollection*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _FrameCollection::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameCollection::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // Also survives a null context when assertions are off, by returning null.
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _FrameCollection::entityDescription()
{
    // The factory must return a FrameCollection, since insertion casts to it. Sets carry the
    // cascade rule, so deleting a collection deletes its sets, and their own rules then apply. The
    // icon is a link without a rule to a FrameImage record that other records may share; its
    // inverse there is "collectionIcons".
    return EntityDescription(entityName(), [] { return new FrameCollection; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .attribute(AttrGuid, QStringLiteral("guid"), AttributeType::String)
        .attribute(AttrAdescription, QStringLiteral("adescription"), AttributeType::String)
        .attribute(AttrUrl, QStringLiteral("url"), AttributeType::String)
        .attribute(AttrLastModified, QStringLiteral("lastModified"), AttributeType::Date)
        .attribute(AttrLastUpdated, QStringLiteral("lastUpdated"), AttributeType::Date)
        .toMany(RelFramesets, QStringLiteral("framesets"), QStringLiteral("FrameSet"), QStringLiteral("framecollection"), DeleteRule::Cascade)
        .toOne(RelIcon, QStringLiteral("icon"), QStringLiteral("FrameImage"), QStringLiteral("collectionIcons"));
}

QString _FrameCollection::name() const
{
    return attributeValue(AttrName).toString();
}

void _FrameCollection::setName(const QString& value)
{
    // A null QString makes the name unset, and name() then returns a null string again.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameCollection::guid() const
{
    return attributeValue(AttrGuid).toString();
}

void _FrameCollection::setGuid(const QString& value)
{
    // Stored as given: neither the format nor uniqueness of the GUID is checked here.
    setAttributeValue(AttrGuid, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameCollection::adescription() const
{
    return attributeValue(AttrAdescription).toString();
}

void _FrameCollection::setAdescription(const QString& value)
{
    setAttributeValue(AttrAdescription, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameCollection::url() const
{
    return attributeValue(AttrUrl).toString();
}

void _FrameCollection::setUrl(const QString& value)
{
    setAttributeValue(AttrUrl, value.isNull() ? QVariant() : QVariant(value));
}

QDateTime _FrameCollection::lastModified() const
{
    // An unset date comes back as an invalid QDateTime.
    return attributeValue(AttrLastModified).toDateTime();
}

void _FrameCollection::setLastModified(const QDateTime& value)
{
    // Storing an invalid date clears the field, so a default-constructed QDateTime() can be used
    // to reset it.
    setAttributeValue(AttrLastModified, value.isValid() ? QVariant(value) : QVariant());
}

QDateTime _FrameCollection::lastUpdated() const
{
    return attributeValue(AttrLastUpdated).toDateTime();
}

void _FrameCollection::setLastUpdated(const QDateTime& value)
{
    setAttributeValue(AttrLastUpdated, value.isValid() ? QVariant(value) : QVariant());
}

QList<FrameSet*> _FrameCollection::framesets() const
{
    // The list is built anew on each call, so keep the result when looping by index; the FrameSet
    // pointers in it still refer to the live records.
    QList<FrameSet*> list;
    for (ManagedObject* object : toMany(RelFramesets))
        list.append(static_cast<FrameSet*>(object));
    return list;
}

ToManySet<FrameSet> _FrameCollection::framesetsSet()
{
    // Takes this record and the relationship index, where framesets() hands out a detached list.
    return ToManySet<FrameSet>(this, RelFramesets);
}

FrameImage* _FrameCollection::icon() const
{
    // Null when the collection has no icon, so test it before asking for the picture.
    return static_cast<FrameImage*>(toOne(RelIcon));
}

void _FrameCollection::setIcon(FrameImage* value)
{
    // Replaces the link only; the previous FrameImage record is not deleted by this method.
    setToOne(RelIcon, value);
}

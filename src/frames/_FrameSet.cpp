/*
 * Gives a frame set record typed access to values that ManagedObject keeps under enum constants.
 * Attributes travel as QVariant, with an invalid one standing for no value, while relationships
 * travel as ManagedObject pointers that are cast to the related class. The entity description
 * declares the same constants with their stored names, so it and the accessors must change
 * together.
 */
#include "_FrameSet.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "ManagedObjectContext.h"

QString _FrameSet::entityName()
{
    return QStringLiteral("FrameSet");
}

FrameSet* _FrameSet::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameSet::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // Without assertions compiled in, a null context ends here with a null result.
    if (!moc_)
        return nullptr;
    // The unchecked cast depends on the factory below creating a FrameSet for this entity name.
    return static_cast<FrameSet*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _FrameSet::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameSet::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _FrameSet::entityDescription()
{
    // Every relationship is declared with its inverse: framecollection here answers to framesets
    // in the collection, and icon answers to setIcons in FrameImage. Only frames is given the
    // Cascade delete rule; the other two keep the default.
    return EntityDescription(entityName(), [] { return new FrameSet; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .attribute(AttrGuid, QStringLiteral("guid"), AttributeType::String)
        .attribute(AttrAdescription, QStringLiteral("adescription"), AttributeType::String)
        .attribute(AttrUrl, QStringLiteral("url"), AttributeType::String)
        .attribute(AttrLastModified, QStringLiteral("lastModified"), AttributeType::Date)
        .attribute(AttrLastUpdated, QStringLiteral("lastUpdated"), AttributeType::Date)
        .toOne(RelFramecollection, QStringLiteral("framecollection"), QStringLiteral("FrameCollection"), QStringLiteral("framesets"))
        .toMany(RelFrames, QStringLiteral("frames"), QStringLiteral("Frame"), QStringLiteral("frameset"), DeleteRule::Cascade)
        .toOne(RelIcon, QStringLiteral("icon"), QStringLiteral("FrameImage"), QStringLiteral("setIcons"));
}

QString _FrameSet::name() const
{
    return attributeValue(AttrName).toString();
}

void _FrameSet::setName(const QString& value)
{
    // Null and empty differ here: a null string clears the attribute to an invalid QVariant, while
    // an empty one is kept as a string.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameSet::guid() const
{
    return attributeValue(AttrGuid).toString();
}

void _FrameSet::setGuid(const QString& value)
{
    setAttributeValue(AttrGuid, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameSet::adescription() const
{
    return attributeValue(AttrAdescription).toString();
}

void _FrameSet::setAdescription(const QString& value)
{
    setAttributeValue(AttrAdescription, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameSet::url() const
{
    return attributeValue(AttrUrl).toString();
}

void _FrameSet::setUrl(const QString& value)
{
    setAttributeValue(AttrUrl, value.isNull() ? QVariant() : QVariant(value));
}

QDateTime _FrameSet::lastModified() const
{
    return attributeValue(AttrLastModified).toDateTime();
}

void _FrameSet::setLastModified(const QDateTime& value)
{
    // Only a valid date is wrapped; setting QDateTime() clears the attribute, and lastModified()
    // then returns an invalid date.
    setAttributeValue(AttrLastModified, value.isValid() ? QVariant(value) : QVariant());
}

QDateTime _FrameSet::lastUpdated() const
{
    return attributeValue(AttrLastUpdated).toDateTime();
}

void _FrameSet::setLastUpdated(const QDateTime& value)
{
    setAttributeValue(AttrLastUpdated, value.isValid() ? QVariant(value) : QVariant());
}

FrameCollection* _FrameSet::framecollection() const
{
    // A static_cast leaves a null pointer null, so callers must be ready for a set without a
    // collection.
    return static_cast<FrameCollection*>(toOne(RelFramecollection));
}

void _FrameSet::setFramecollection(FrameCollection* value)
{
    // Passing the pointer as a ManagedObject needs the full FrameCollection class, hence its
    // header among the includes.
    setToOne(RelFramecollection, value);
}

QList<Frame*> _FrameSet::frames() const
{
    // Copies the pointers, not the frames: editing the list does not alter the relationship, but
    // editing a frame through it alters the record.
    QList<Frame*> list;
    for (ManagedObject* object : toMany(RelFrames))
        list.append(static_cast<Frame*>(object));
    return list;
}

ToManySet<Frame> _FrameSet::framesSet()
{
    // Bound to this object by pointer, so it should not be used after the frame set is gone.
    return ToManySet<Frame>(this, RelFrames);
}

FrameImage* _FrameSet::icon() const
{
    return static_cast<FrameImage*>(toOne(RelIcon));
}

void _FrameSet::setIcon(FrameImage* value)
{
    setToOne(RelIcon, value);
}

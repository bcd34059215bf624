/*
 * Maps typed calls on an image record to the generic storage of ManagedObject, where values are
 * reached by the enum constants of the header. The entity description ties each constant to a
 * stored name, and the getters and setters then use the same constants. To-many relationships can
 * be read as a plain list or edited through a ToManySet bound to this object.
 */
#include "_FrameImage.h"

#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "ManagedObjectContext.h"

QString _FrameImage::entityName()
{
    return QStringLiteral("FrameImage");
}

FrameImage* _FrameImage::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameImage::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // Q_ASSERT_X disappears in builds that define QT_NO_DEBUG, so this test turns a null context
    // into a null result there.
    if (!moc_)
        return nullptr;
    // The cast is unchecked: it relies on this entity's objects being built as FrameImage, as the
    // factory in entityDescription() does.
    return static_cast<FrameImage*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _FrameImage::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameImage::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _FrameImage::entityDescription()
{
    // Each relationship names its target entity and the inverse on that side; setIcons, for
    // example, pairs with icon in FrameSet, so a rename has to be made in both descriptions.
    return EntityDescription(entityName(), [] { return new FrameImage; })
        .attribute(AttrGuid, QStringLiteral("guid"), AttributeType::String)
        .attribute(AttrFilename, QStringLiteral("filename"), AttributeType::String)
        .attribute(AttrDateAdded, QStringLiteral("dateAdded"), AttributeType::Date)
        .toMany(RelSetIcons, QStringLiteral("setIcons"), QStringLiteral("FrameSet"), QStringLiteral("icon"))
        .toMany(RelCollectionIcons, QStringLiteral("collectionIcons"), QStringLiteral("FrameCollection"), QStringLiteral("icon"))
        .toMany(RelAttributes, QStringLiteral("attributes"), QStringLiteral("FrameAttribute"), QStringLiteral("imageVal"));
}

QString _FrameImage::guid() const
{
    return attributeValue(AttrGuid).toString();
}

void _FrameImage::setGuid(const QString& value)
{
    // A null string is stored as an invalid QVariant, which guid() reads back as a null string. An
    // empty but non-null string is stored as a value.
    setAttributeValue(AttrGuid, value.isNull() ? QVariant() : QVariant(value));
}

QString _FrameImage::filename() const
{
    return attributeValue(AttrFilename).toString();
}

void _FrameImage::setFilename(const QString& value)
{
    setAttributeValue(AttrFilename, value.isNull() ? QVariant() : QVariant(value));
}

QDateTime _FrameImage::dateAdded() const
{
    return attributeValue(AttrDateAdded).toDateTime();
}

void _FrameImage::setDateAdded(const QDateTime& value)
{
    // An invalid date is stored as no value at all.
    setAttributeValue(AttrDateAdded, value.isValid() ? QVariant(value) : QVariant());
}

QList<FrameSet*> _FrameImage::setIcons() const
{
    // The list is built afresh on each call, so changing it leaves the relationship as it was.
    QList<FrameSet*> list;
    for (ManagedObject* object : toMany(RelSetIcons))
        list.append(static_cast<FrameSet*>(object));
    return list;
}

ToManySet<FrameSet> _FrameImage::setIconsSet()
{
    return ToManySet<FrameSet>(this, RelSetIcons);
}

QList<FrameCollection*> _FrameImage::collectionIcons() const
{
    QList<FrameCollection*> list;
    for (ManagedObject* object : toMany(RelCollectionIcons))
        list.append(static_cast<FrameCollection*>(object));
    return list;
}

ToManySet<FrameCollection> _FrameImage::collectionIconsSet()
{
    return ToManySet<FrameCollection>(this, RelCollectionIcons);
}

QList<FrameAttribute*> _FrameImage::attributes() const
{
    QList<FrameAttribute*> list;
    for (ManagedObject* object : toMany(RelAttributes))
        list.append(static_cast<FrameAttribute*>(object));
    return list;
}

ToManySet<FrameAttribute> _FrameImage::attributesSet()
{
    return ToManySet<FrameAttribute>(this, RelAttributes);
}

/*
 * Maps the "Variation" entity onto typed C++ accessors over the generic attribute storage of the
 * managed object base. The entity name and the enum keys tie the parts together:
 * entityDescription() declares what each key stands for, and the getters and setters use the same
 * keys to reach the values as QVariant. Insertion and lookup go through a context, which must not
 * be null.
 */
#include "_Variation.h"

#include "Tag.h"
#include "Variation.h"
#include "ManagedObjectContext.h"

QString _Variation::entityName()
{
    return QStringLiteral("Variation");
}

Variation* _Variation::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    // Q_ASSERT_X stops a debug build here; it compiles to nothing in a release build, where the
    // check below returns null instead.
    Q_ASSERT_X(moc_, "_Variation::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    if (!moc_)
        return nullptr;
    // The downcast holds because the factory in entityDescription() makes Variation objects for
    // this entity name.
    return static_cast<Variation*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _Variation::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_Variation::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _Variation::entityDescription()
{
    return EntityDescription(entityName(), [] { return new Variation; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .attribute(AttrData, QStringLiteral("data"), AttributeType::Binary)
        .attribute(AttrIcon, QStringLiteral("icon"), AttributeType::Image)
        .toMany(RelTags, QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("variations"));
}

QString _Variation::name() const
{
    return attributeValue(AttrName).toString();
}

void _Variation::setName(const QString& value)
{
    // A null string is stored as an invalid QVariant, so "no value" stays distinct from an empty
    // string: QString() clears the attribute, while "" is kept as a string. Reading a cleared
    // attribute gives a null string again.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QByteArray _Variation::data() const
{
    return attributeValue(AttrData).toByteArray();
}

void _Variation::setData(const QByteArray& value)
{
    setAttributeValue(AttrData, value.isNull() ? QVariant() : QVariant(value));
}

QImage _Variation::icon() const
{
    return attributeValue(AttrIcon).value<QImage>();
}

void _Variation::setIcon(const QImage& value)
{
    setAttributeValue(AttrIcon, value.isNull() ? QVariant() : QVariant(value));
}

QList<Tag*> _Variation::tags() const
{
    QList<Tag*> list;
    // The declaration gives "Tag" as the destination of this relationship, which is what the
    // static_cast relies on.
    for (ManagedObject* object : toMany(RelTags))
        list.append(static_cast<Tag*>(object));
    return list;
}

ToManySet<Tag> _Variation::tagsSet()
{
    return ToManySet<Tag>(this, RelTags);
}

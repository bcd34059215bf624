/*
 * Declares the Tag entity and maps typed accessors onto the generic attribute and relationship
 * storage of ManagedObject. The static casts here rest on entityDescription, whose factory makes
 * Tag objects.
 */
#include "_Tag.h"

#include "Tag.h"
#include "Variation.h"
#include "ManagedObjectContext.h"

QString _Tag::entityName()
{
    return QStringLiteral("Tag");
}

Tag* _Tag::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_Tag::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // Q_ASSERT_X vanishes in builds without debug checks, so the null test still has to return
    // here.
    if (!moc_)
        return nullptr;
    return static_cast<Tag*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _Tag::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_Tag::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _Tag::entityDescription()
{
    // The factory must make a Tag, not a plain _Tag, or the cast in insertInManagedObjectContext
    // would be invalid.
    return EntityDescription(entityName(), [] { return new Tag; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .toMany(RelVariations, QStringLiteral("variations"), QStringLiteral("Variation"), QStringLiteral("tags"));
}

QString _Tag::name() const
{
    return attributeValue(AttrName).toString();
}

void _Tag::setName(const QString& value)
{
    // A null string is stored as an invalid QVariant, that is, no value; an empty but non-null
    // string is stored as text.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QList<Variation*> _Tag::variations() const
{
    QList<Variation*> list;
    for (ManagedObject* object : toMany(RelVariations))
        list.append(static_cast<Variation*>(object));
    return list;
}

ToManySet<Variation> _Tag::variationsSet()
{
    return ToManySet<Variation>(this, RelVariations);
}

/*
 * Implements the typed accessors of the frame type record, a name and the frames that use it, over
 * the generic values of ManagedObject. The entity description registers the constants that the
 * accessors later pass back.
 */
#include "_FrameType.h"

#include "Frame.h"
#include "FrameType.h"
#include "ManagedObjectContext.h"

QString _FrameType::entityName()
{
    return QStringLiteral("FrameType");
}

FrameType* _FrameType::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameType::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    // Still guards against a null context when assertions are compiled out.
    if (!moc_)
        return nullptr;
    return static_cast<FrameType*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _FrameType::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameType::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _FrameType::entityDescription()
{
    // The inverse name frametype must match the relationship declared by the Frame entity.
    return EntityDescription(entityName(), [] { return new FrameType; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .toMany(RelFrames, QStringLiteral("frames"), QStringLiteral("Frame"), QStringLiteral("frametype"));
}

QString _FrameType::name() const
{
    return attributeValue(AttrName).toString();
}

void _FrameType::setName(const QString& value)
{
    // A null name is stored as no value, an empty one as a string.
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QList<Frame*> _FrameType::frames() const
{
    // A fresh list of pointers; use framesSet() to edit the relationship.
    QList<Frame*> list;
    for (ManagedObject* object : toMany(RelFrames))
        list.append(static_cast<Frame*>(object));
    return list;
}

ToManySet<Frame> _FrameType::framesSet()
{
    return ToManySet<Frame>(this, RelFrames);
}

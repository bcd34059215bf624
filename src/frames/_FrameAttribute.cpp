/*
 * Stores one named attribute of a frame, with a kind number and a separate slot for each sort of
 * value. Setting a slot changes neither the kind nor the other slots, so the caller has to keep
 * the kind and the filled slot consistent. Number and flag slots have two forms of accessor: the
 * QVariant form preserves "unset", and the form ending in Value converts it to zero or false. An
 * image value is a link to a FrameImage record rather than picture data held here.
 */
#include "_FrameAttribute.h"

#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameImage.h"
#include "ManagedObjectContext.h"

QString _FrameAttribute::entityName()
{
    return QStringLiteral("FrameAttribute");
}

FrameAttribute* _FrameAttribute::insertInManagedObjectContext(ManagedObjectContext* moc_)
{
    // A null context stops debug builds here; where assertions are compiled out, the next test
    // returns null.
    Q_ASSERT_X(moc_, "_FrameAttribute::insertInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    if (!moc_)
        return nullptr;
    // The cast holds because the entity's factory creates a FrameAttribute.
    return static_cast<FrameAttribute*>(moc_->insertNewObject(entityName()));
}

const EntityDescription* _FrameAttribute::entityInManagedObjectContext(ManagedObjectContext* moc_)
{
    Q_ASSERT_X(moc_, "_FrameAttribute::entityInManagedObjectContext", "Invalid parameter not satisfying: moc_");
    return moc_ ? moc_->model().entityNamed(entityName()) : nullptr;
}

EntityDescription _FrameAttribute::entityDescription()
{
    // Both relationships name their inverse "attributes", but on different entities: one on
    // FrameImage, the other on Frame. Neither is declared with a delete rule here, whereas the
    // Frame side declares the cascade that removes attributes with their frame.
    return EntityDescription(entityName(), [] { return new FrameAttribute; })
        .attribute(AttrName, QStringLiteral("name"), AttributeType::String)
        .attribute(AttrKind, QStringLiteral("kind"), AttributeType::Integer32)
        .attribute(AttrStringVal, QStringLiteral("stringVal"), AttributeType::String)
        .attribute(AttrIntVal, QStringLiteral("intVal"), AttributeType::Integer32)
        .attribute(AttrFloatVal, QStringLiteral("floatVal"), AttributeType::Float)
        .attribute(AttrBoolVal, QStringLiteral("boolVal"), AttributeType::Boolean)
        .attribute(AttrColorVal, QStringLiteral("colorVal"), AttributeType::Color)
        .toOne(RelImageVal, QStringLiteral("imageVal"), QStringLiteral("FrameImage"), QStringLiteral("attributes"))
        .toOne(RelFrame, QStringLiteral("frame"), QStringLiteral("Frame"), QStringLiteral("attributes"));
}

QString _FrameAttribute::name() const
{
    return attributeValue(AttrName).toString();
}

void _FrameAttribute::setName(const QString& value)
{
    setAttributeValue(AttrName, value.isNull() ? QVariant() : QVariant(value));
}

QVariant _FrameAttribute::kind() const
{
    // Invalid when no kind was set, which kindValue() cannot show.
    return attributeValue(AttrKind);
}

void _FrameAttribute::setKind(const QVariant& value)
{
    setAttributeValue(AttrKind, value);
}

int _FrameAttribute::kindValue() const
{
    // Unset reads as 0, the same as a stored 0, so use kind() where the difference matters.
    return attributeValue(AttrKind).toInt();
}

void _FrameAttribute::setKindValue(int value)
{
    setAttributeValue(AttrKind, QVariant(value));
}

QString _FrameAttribute::stringVal() const
{
    return attributeValue(AttrStringVal).toString();
}

void _FrameAttribute::setStringVal(const QString& value)
{
    // A null string empties the slot, while an empty non-null one is kept as a value.
    setAttributeValue(AttrStringVal, value.isNull() ? QVariant() : QVariant(value));
}

QVariant _FrameAttribute::intVal() const
{
    return attributeValue(AttrIntVal);
}

void _FrameAttribute::setIntVal(const QVariant& value)
{
    // Stored as given, without conversion here; an invalid QVariant empties the slot.
    setAttributeValue(AttrIntVal, value);
}

int _FrameAttribute::intValValue() const
{
    // Gives 0 both for an unset slot and for a stored 0.
    return attributeValue(AttrIntVal).toInt();
}

void _FrameAttribute::setIntValValue(int value)
{
    setAttributeValue(AttrIntVal, QVariant(value));
}

QVariant _FrameAttribute::floatVal() const
{
    return attributeValue(AttrFloatVal);
}

void _FrameAttribute::setFloatVal(const QVariant& value)
{
    setAttributeValue(AttrFloatVal, value);
}

float _FrameAttribute::floatValValue() const
{
    // An unset slot converts to 0.0f.
    return attributeValue(AttrFloatVal).toFloat();
}

void _FrameAttribute::setFloatValValue(float value)
{
    // The QVariant is made from a float, matching the Float type declared for the slot, with no
    // widening to double.
    setAttributeValue(AttrFloatVal, QVariant(value));
}

QVariant _FrameAttribute::boolVal() const
{
    return attributeValue(AttrBoolVal);
}

void _FrameAttribute::setBoolVal(const QVariant& value)
{
    setAttributeValue(AttrBoolVal, value);
}

bool _FrameAttribute::boolValValue() const
{
    // Unset and a stored false both come back as false; boolVal() separates them.
    return attributeValue(AttrBoolVal).toBool();
}

void _FrameAttribute::setBoolValValue(bool value)
{
    setAttributeValue(AttrBoolVal, QVariant(value));
}

QColor _FrameAttribute::colorVal() const
{
    // An unset colour comes back as an invalid QColor, not as black.
    return attributeValue(AttrColorVal).value<QColor>();
}

void _FrameAttribute::setColorVal(const QColor& value)
{
    // Validity is what counts, not opacity: QColor(0, 0, 0, 0) is valid and gets stored, while a
    // default-constructed QColor clears the slot.
    setAttributeValue(AttrColorVal, value.isValid() ? QVariant(value) : QVariant());
}

FrameImage* _FrameAttribute::imageVal() const
{
    return static_cast<FrameImage*>(toOne(RelImageVal));
}

void _FrameAttribute::setImageVal(FrameImage* value)
{
    // Sets the link without touching the kind, as with the plain value slots.
    setToOne(RelImageVal, value);
}

Frame* _FrameAttribute::frame() const
{
    return static_cast<Frame*>(toOne(RelFrame));
}

void _FrameAttribute::setFrame(Frame* value)
{
    setToOne(RelFrame, value);
}

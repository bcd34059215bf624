/*
 * Reads and copies one typed value of a frame: the stored kind picks which field is read, while
 * copying takes the fields by index whatever the kind.
 */
#include "FrameAttribute.h"

#include "FrameImage.h"

QVariant FrameAttribute::attributeValue() const
{
    switch (kindValue()) {
    case KindText: return ManagedObject::attributeValue(AttrStringVal);
    case KindImage: {
        FrameImage* image = imageVal();
        // A missing image gives an invalid value, not a valid one around a null pointer.
        return image ? QVariant::fromValue(image) : QVariant();
    }
    case KindInteger: return ManagedObject::attributeValue(AttrIntVal);
    case KindReal: return ManagedObject::attributeValue(AttrFloatVal);
    case KindFlag: return ManagedObject::attributeValue(AttrBoolVal);
    case KindColor: return ManagedObject::attributeValue(AttrColorVal);
    default: return {};
    }
}

FrameAttribute* FrameAttribute::duplicate() const
{
    FrameAttribute* copy = insertInManagedObjectContext(managedObjectContext());
    if (!copy)
        return nullptr;
    for (int index = 0; index < int(entity().attributes().size()); ++index)
        copy->setAttributeValue(index, ManagedObject::attributeValue(index));
    // The image is set apart from the indexed fields.
    copy->setImageVal(imageVal());
    return copy;
}

#pragma once

#include "_FrameAttribute.h"

// One typed value of a frame. `kind` chooses the value field that counts.
class FrameAttribute : public _FrameAttribute {
public:
    enum Kind { KindText = 0, KindImage = 1, KindInteger = 2, KindReal = 3, KindFlag = 4, KindColor = 5 };

    // The value chosen by kind: QString, FrameImage*, int, float, bool or QColor;
    // invalid when the field is empty or the kind is unknown.
    QVariant attributeValue() const;
    // A new attribute in the same context with every stored field copied and
    // the same image record; it belongs to no frame yet.
    FrameAttribute* duplicate() const;

    using ManagedObject::attributeValue;
};

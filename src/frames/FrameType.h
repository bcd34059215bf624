#pragma once

#include "_FrameType.h"

// A kind of frame ("Full frame", "Moulding", ...), named as in the frame-type list.
class FrameType : public _FrameType {
public:
    static FrameType* frameTypeWithName(const QString& name, ManagedObjectContext* moc);
};

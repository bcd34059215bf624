/*
 * Finds a frame type record by exact, case-sensitive name, using a predicate that holds its own
 * copy of the name.
 */
#include "FrameType.h"

#include "QMBlocksAdditions.h"

FrameType* FrameType::frameTypeWithName(const QString& name, ManagedObjectContext* moc)
{
    return static_cast<FrameType*>(fetchOneObjectOfEntityNamed(moc, entityName(), [&name] {
        return Predicate([name](const ManagedObject& o) { return static_cast<const FrameType&>(o).name() == name; });
    }));
}

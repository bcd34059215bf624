/*
 * Looks up frame sets by GUID, counts a set's frames by name and fills in new sets, handing its
 * searches over as callbacks that build a predicate.
 */
#include "FrameSet.h"

#include "DistantPast.h"
#include "Frame.h"
#include "FrameImage.h"
#include "GUID.h"
#include "QMBlocksAdditions.h"
#include "TextMatching.h"

#include <QCoreApplication>

FrameSet* FrameSet::frameSetWithGUID(const QString& guid, ManagedObjectContext* moc)
{
    return static_cast<FrameSet*>(fetchOneObjectOfEntityNamed(moc, entityName(), [&guid] {
        // The predicate carries its own copy of guid, while the outer lambda only borrows the
        // caller's string.
        return Predicate([guid](const ManagedObject& o) { return static_cast<const FrameSet&>(o).guid() == guid; });
    }));
}

QImage FrameSet::iconImage() const
{
    return icon() ? icon()->image() : QImage();
}

quint64 FrameSet::numberOfChildrenNamedLike(const QString& text) const
{
    if (text.isEmpty())
        return quint64(numberOfChildren());
    const QString folded = FoldedForMatching(text);
    const FrameSet* self = this;
    return countObjectsOfEntityNamed(managedObjectContext(), Frame::entityName(), [self, folded] {
        return Predicate([self, folded](const ManagedObject& o) {
            const auto& frame = static_cast<const Frame&>(o);
            // The count runs over the whole Frame entity, so frames of other sets are rejected
            // here before their names are folded.
            return frame.frameset() == self && FoldedForMatching(frame.name()).contains(folded);
        });
    });
}

void FrameSet::awakeFromInsert()
{
    setName(QCoreApplication::translate("FrameSet", "New Set"));
    setIcon(nullptr);
    setGuid(getGUID());
    setLastUpdated(DistantPast());
    // Taken in UTC, so the stamp does not depend on the machine's time zone.
    setLastModified(QDateTime::currentDateTimeUtc());
}

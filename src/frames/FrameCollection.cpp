/*
 * Looks up library collections by GUID, gives their icon picture and fills in the starting values
 * of a newly inserted one.
 */
#include "FrameCollection.h"

#include "DistantPast.h"
#include "FrameImage.h"
#include "GUID.h"
#include "QMBlocksAdditions.h"

#include <QCoreApplication>

FrameCollection* FrameCollection::frameCollectionWithGUID(const QString& guid, ManagedObjectContext* moc)
{
    return static_cast<FrameCollection*>(fetchOneObjectOfEntityNamed(moc, entityName(), [&guid] {
        return Predicate(
            [guid](const ManagedObject& o) { return static_cast<const FrameCollection&>(o).guid() == guid; });
    }));
}

QImage FrameCollection::iconImage() const
{
    return icon() ? icon()->image() : QImage();
}

void FrameCollection::awakeFromInsert()
{
    setName(QCoreApplication::translate("FrameCollection", "New Collection"));
    setIcon(nullptr);
    // A fresh GUID goes in at insertion; the dictionary reader then replaces it with the GUID it
    // was given.
    setGuid(getGUID());
    setLastUpdated(DistantPast());
    setLastModified(QDateTime::currentDateTimeUtc());
}

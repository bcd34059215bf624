/*
 * Looks tags up by name through predicates run over the Tag entity, and deletes those whose set of
 * variations is empty.
 */
#include "Tag.h"

#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"

Tag* Tag::tagWithName(const QString& name, ManagedObjectContext* moc)
{
    return static_cast<Tag*>(fetchOneObjectOfEntityNamed(moc, entityName(), [name] {
        return Predicate([name](const ManagedObject& o) { return static_cast<const Tag&>(o).name() == name; });
    }));
}

Tag* Tag::tagForKeyword(const QString& keyword, ManagedObjectContext* moc)
{
    // The exact name goes first, so with both "Oak" and "oak" stored, typing "oak" finds "oak"
    // whichever was fetched last.
    if (Tag* exact = tagWithName(keyword, moc))
        return exact;
    const QString folded = keyword.toCaseFolded();
    return static_cast<Tag*>(fetchOneObjectOfEntityNamed(moc, entityName(), [folded] {
        return Predicate(
            [folded](const ManagedObject& o) { return static_cast<const Tag&>(o).name().toCaseFolded() == folded; });
    }));
}

void Tag::deleteUnusedTags(const QList<Tag*>& tags)
{
    for (Tag* tag : tags) {
        // Null entries and tags already deleted are passed over.
        if (tag && !tag->isDeleted() && tag->variationsSet().isEmpty())
            tag->managedObjectContext()->deleteObject(tag);
    }
}

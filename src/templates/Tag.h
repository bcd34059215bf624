#pragma once

#include "_Tag.h"

// A keyword of saved templates.
class Tag : public _Tag {
public:
    // The tag named exactly `name` (case counts); the last one fetched when
    // several share the name; null when none does.
    static Tag* tagWithName(const QString& name, ManagedObjectContext* moc);
    // The tag a typed keyword stands for: the one named exactly so, else the
    // last one whose name differs only in case, so "oak" finds "Oak" and a
    // keyword never gets a second record for another spelling of case.
    static Tag* tagForKeyword(const QString& keyword, ManagedObjectContext* moc);
    // Deletes each of the tags that no variation carries any more.
    static void deleteUnusedTags(const QList<Tag*>& tags);
};

#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ManagedObject;

// Answers whether a record matches; an empty function matches every record.
using Predicate = std::function<bool(const ManagedObject&)>;

// One sort key: a property name or dotted key path, ascending or descending,
// compared with `comparator` when given (negative, zero, positive), otherwise by
// value (numbers, texts by code points, dates, flags; absent values first).
struct SortDescriptor {
    QString key;
    bool ascending = true;
    std::function<int(const QVariant&, const QVariant&)> comparator;

    // Texts compared case-insensitively and by the user's locale.
    static SortDescriptor localizedCaseInsensitive(const QString& key, bool ascending = true);
};

// What a fetch asks for: the records of one entity that match the predicate, in
// the sort order (the store's order when there is none), at most `fetchLimit`
// of them when it is above zero.
struct FetchRequest {
    QString entityName;
    Predicate predicate;
    QList<SortDescriptor> sortDescriptors;
    qsizetype fetchLimit = 0;
};

#pragma once

#include "FetchRequest.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ManagedObject;
class ManagedObjectContext;

// The one way records are fetched and counted: by entity name, with a block
// that builds the predicate when the fetch runs (an empty block, or a block
// answering an empty predicate, matches every record). Fetch errors are
// logged, and the first of each context is shown to the user through the
// error presenter; the caller then sees an empty answer. A null context
// answers empty without an error.
using PredicateBlock = std::function<Predicate()>;

// The matching records in sort order; nullopt after a fetch error.
std::optional<QList<ManagedObject*>> fetchObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                                               const QList<SortDescriptor>& sortDescriptors,
                                                               const PredicateBlock& predicateBlock);
std::optional<QList<ManagedObject*>> fetchObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                                               const PredicateBlock& predicateBlock);
// The last record of the unsorted fetch; null when none matches or after an error.
ManagedObject* fetchOneObjectOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                           const PredicateBlock& predicateBlock);
// The first record in sort order (a fetch limited to one); null when none matches or after an error.
ManagedObject* fetchOneObjectOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                           const QList<SortDescriptor>& sortDescriptors,
                                           const PredicateBlock& predicateBlock);
// The number of matching records; kCountError (the largest signed 64-bit value) after an error.
quint64 countObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                  const PredicateBlock& predicateBlock);
inline constexpr quint64 kCountError = 9223372036854775807ULL;

// The same for the records of the object's own entity in its own context.
std::optional<QList<ManagedObject*>> objectsWithPredicateBlock(const ManagedObject* object,
                                                               const PredicateBlock& predicateBlock);
quint64 countObjectsWithPredicateBlock(const ManagedObject* object, const PredicateBlock& predicateBlock);

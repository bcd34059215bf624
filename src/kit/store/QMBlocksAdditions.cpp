/*
 * Turns an entity name, sort descriptors and a predicate block into a request and runs it on the
 * given context. Functions that answer records go through makeRequest() and then run(), which
 * checks the context and reports a failure; counting uses the same request but does both steps
 * itself, since it calls another method of the context. The two variants that take an object look
 * up its context and entity name and forward to the others.
 */
#include "QMBlocksAdditions.h"

#include "ManagedObjectContext.h"

#include <QtDebug>

namespace {

// Every failure goes to the log; the user sees the first of each context
// (a store that keeps failing would otherwise say so at every fetch).
void reportFetchFailure(ManagedObjectContext* moc, const GMError& error)
{
    qWarning().noquote() << "A fetch failed:" << error.localizedDescription << error.localizedRecoverySuggestion;
    if (moc->takeFetchFailureToShow())
        emit moc->fetchFailureToShow(error);
}

FetchRequest makeRequest(const QString& entityName, const QList<SortDescriptor>& sortDescriptors,
                         const PredicateBlock& predicateBlock)
{
    FetchRequest request;
    request.entityName = entityName;
    request.sortDescriptors = sortDescriptors;
    // Calling an empty std::function throws, so without a block the request keeps its default
    // predicate.
    if (predicateBlock)
        request.predicate = predicateBlock();
    return request;
}

std::optional<QList<ManagedObject*>> run(ManagedObjectContext* moc, const FetchRequest& request)
{
    // The request is built before this check, so a fetch on a null context still calls the
    // predicate block; counting tests the context first and does not.
    if (!moc)
        return std::nullopt;
    GMError error;
    auto result = moc->executeFetchRequest(request, &error);
    if (!result)
        reportFetchFailure(moc, error);
    return result;
}

} // namespace

std::optional<QList<ManagedObject*>> fetchObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                                               const QList<SortDescriptor>& sortDescriptors,
                                                               const PredicateBlock& predicateBlock)
{
    return run(moc, makeRequest(entityName, sortDescriptors, predicateBlock));
}

std::optional<QList<ManagedObject*>> fetchObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                                               const PredicateBlock& predicateBlock)
{
    return run(moc, makeRequest(entityName, {}, predicateBlock));
}

ManagedObject* fetchOneObjectOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                           const PredicateBlock& predicateBlock)
{
    const auto result = run(moc, makeRequest(entityName, {}, predicateBlock));
    // The request has no limit here, so all matches are fetched and the last of them is answered.
    return result && !result->isEmpty() ? result->last() : nullptr;
}

ManagedObject* fetchOneObjectOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                           const QList<SortDescriptor>& sortDescriptors,
                                           const PredicateBlock& predicateBlock)
{
    FetchRequest request = makeRequest(entityName, sortDescriptors, predicateBlock);
    // With a limit of one, last() below is also the first in sort order: of A, B and C, only A is
    // fetched.
    request.fetchLimit = 1;
    const auto result = run(moc, request);
    return result && !result->isEmpty() ? result->last() : nullptr;
}

quint64 countObjectsOfEntityNamed(ManagedObjectContext* moc, const QString& entityName,
                                  const PredicateBlock& predicateBlock)
{
    if (!moc)
        return 0;
    GMError error;
    const auto count = moc->countForFetchRequest(makeRequest(entityName, {}, predicateBlock), &error);
    if (!count) {
        reportFetchFailure(moc, error);
        // Not zero, so a caller must compare with kCountError before treating the answer as a
        // number of records.
        return kCountError;
    }
    return quint64(*count);
}

std::optional<QList<ManagedObject*>> objectsWithPredicateBlock(const ManagedObject* object,
                                                               const PredicateBlock& predicateBlock)
{
    if (!object)
        return std::nullopt;
    return fetchObjectsOfEntityNamed(object->managedObjectContext(), object->entity().name(), predicateBlock);
}

quint64 countObjectsWithPredicateBlock(const ManagedObject* object, const PredicateBlock& predicateBlock)
{
    if (!object)
        return 0;
    return countObjectsOfEntityNamed(object->managedObjectContext(), object->entity().name(), predicateBlock);
}

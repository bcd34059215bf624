/*
 * Keeps a graph of records in memory, changes it, searches it and hands the changed records to the
 * store. Relationship calls break a change into primitive steps on both ends; each step that
 * alters something marks its record, and registers the opposite step for undo. Two change sets run
 * side by side: m_pending feeds the next change signal and is emptied when that is sent, while
 * m_unsaved lasts until a save succeeds. Deleted records stay in memory with a flag, which lets
 * undo steps hold plain pointers to them.
 */
#include "ManagedObjectContext.h"

#include "ObjectStore.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace {

GMError contextError(int code, const QString& description)
{
    return GMError{ObjectStore::kErrorDomain, code, description, {}};
}

} // namespace

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ObjectModel> model,
                                           std::shared_ptr<ObjectStore> store, QObject* parent)
    : QObject(parent), m_model(std::move(model)), m_store(std::move(store)), m_undo(new UndoManager(this))
{
    // The per-entity tables are indexed by the entity's position in the model, so they need their
    // full size before the store adds a record. Row numbers start at 1.
    const size_t entityCount = m_model->entities().size();
    m_objects.resize(entityCount);
    m_byRowId.resize(entityCount);
    m_nextRowId.assign(entityCount, 1);
    if (!m_store) {
        m_storeError = contextError(
            10, QCoreApplication::translate("ObjectStore", "The store is not available."));
        return;
    }
    // While this is set, markChanged() and scheduleChangeSignal() do nothing, so records being
    // filled from the store do not count as edits.
    m_loading = true;
    GMError error;
    const bool loaded = m_store->loadInto(*this, &error);
    m_loading = false;
    if (!loaded) {
        m_storeError = error;
        // Dropping the store and whatever was read before the failure leaves an empty context, and
        // later fetches and saves answer with the stored error rather than with part of the data.
        m_store.reset();
        for (auto& list : m_objects)
            list.clear();
        for (auto& map : m_byRowId)
            map.clear();
        return;
    }
    // This waits until the whole graph is loaded, so a record can follow its relationships here.
    // Loading is over by now, so a value set through the context at this point does count as a
    // change.
    for (auto& list : m_objects)
        for (auto& object : list)
            object->awakeFromFetch();
}

ManagedObjectContext::~ManagedObjectContext()
{
    // Records may refer to each other and to the undo manager's steps; the steps
    // go first, then every record at once.
    delete m_undo;
    m_undo = nullptr;
}

// Sets up what the indexed accessors rely on: the context, the entity, and one slot for each
// declared attribute and relationship. It neither marks the record changed nor calls an awake
// method; that is left to the callers.
ManagedObject* ManagedObjectContext::adopt(const EntityDescription& entity, qint64 rowId, bool persisted)
{
    std::unique_ptr<ManagedObject> object(entity.makeObject());
    Q_ASSERT(object);
    object->m_context = this;
    object->m_entity = &entity;
    object->m_rowId = rowId;
    object->m_persisted = persisted;
    object->m_values.resize(entity.attributes().size());
    object->m_links.resize(entity.relationships().size());
    ManagedObject* raw = object.get();
    const auto index = size_t(entity.index());
    m_objects[index].push_back(std::move(object));
    m_byRowId[index].insert(rowId, raw);
    // Keeps the next number above any number seen, in whatever order rows arrive: after rows 7 and
    // 3 the next new record gets 8. Deleted records keep their entry, so their numbers are not
    // handed out again while the context lives.
    m_nextRowId[index] = std::max(m_nextRowId[index], rowId + 1);
    return raw;
}

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName)
{
    const EntityDescription* entity = m_model->entityNamed(entityName);
    Q_ASSERT_X(entity, "ManagedObjectContext::insertNewObject", "unknown entity");
    if (!entity)
        return nullptr;
    ManagedObject* object = adopt(*entity, m_nextRowId[size_t(entity->index())], false);
    // This has to come before markChanged(), which would otherwise list the new record as updated
    // as well.
    m_pending.inserted.insert(object);
    markChanged(object);
    // Undoing an insertion flags the record deleted instead of freeing it, so redo can bring the
    // same object back and older steps still point to a live record.
    m_undo->registerUndo([this, object] { primitiveSetDeleted(object, true); });
    {
        // Defaults belong to the insertion itself. With registration off for this scope, one undo
        // step removes the record without first stepping back through its defaults.
        UndoManager::RegistrationDisabled quiet(m_undo);
        object->awakeFromInsert();
    }
    scheduleChangeSignal();
    return object;
}

ManagedObject* ManagedObjectContext::existingObject(const ManagedObjectID& id) const
{
    const EntityDescription* entity = m_model->entityNamed(id.entityName);
    if (!entity)
        return nullptr;
    // An unknown row number yields a null pointer from the hash, and a deleted record is still in
    // the hash, so both cases need the check that follows.
    ManagedObject* object = m_byRowId[size_t(entity->index())].value(id.rowId);
    return object && !object->m_deleted ? object : nullptr;
}

// Null, already deleted records and records of another context are ignored.
void ManagedObjectContext::deleteObject(ManagedObject* object)
{
    if (!object || object->m_deleted || object->m_context != this)
        return;
    // The flag is set before the relationships are walked so that cascades end: if A cascades to B
    // and B back to A, the second call for A returns at once.
    primitiveSetDeleted(object, true);
    const auto& relationships = object->m_entity->relationships();
    for (size_t r = 0; r < relationships.size(); ++r) {
        const auto& relationship = relationships[r];
        if (relationship.deleteRule == DeleteRule::NoAction)
            continue;
        // The targets are copied because removeFromMany() shortens the live list during the loop.
        QList<ManagedObject*> targets;
        if (relationship.toMany)
            targets = object->m_links[r].many;
        else if (object->m_links[r].one)
            targets.append(object->m_links[r].one);
        // Each link is cut through the inverse-keeping calls, so the other end forgets this record
        // and undo can restore both sides. A cascade deletes the target after the link is cut.
        // With NoAction the links stay as they are on both ends.
        for (ManagedObject* target : targets) {
            if (relationship.toMany)
                removeFromMany(object, int(r), target);
            else
                setToOne(object, int(r), nullptr);
            if (relationship.deleteRule == DeleteRule::Cascade)
                deleteObject(target);
        }
    }
}

// Primitive changes

void ManagedObjectContext::markChanged(ManagedObject* object)
{
    if (m_loading)
        return;
    object->m_dirty = true;
    m_unsaved.insert(object);
    if (!object->m_deleted && !m_pending.inserted.contains(object))
        m_pending.updated.insert(object);
    scheduleChangeSignal();
}

void ManagedObjectContext::primitiveSetValue(ManagedObject* object, int index, const QVariant& value)
{
    QVariant& slot = object->m_values[size_t(index)];
    // The old value is copied before the slot is overwritten, since the undo step needs it. Equal
    // values are not filtered out: setting the same value again still marks the record and
    // registers a step.
    const QVariant old = slot;
    slot = value;
    markChanged(object);
    m_undo->registerUndo([this, object, index, old] { primitiveSetValue(object, index, old); });
}

void ManagedObjectContext::primitiveSetToOne(ManagedObject* object, int relationship, ManagedObject* target)
{
    ManagedObject*& slot = object->m_links[size_t(relationship)].one;
    ManagedObject* old = slot;
    // Returning before markChanged() keeps a call that alters nothing from making the record
    // unsaved or leaving an empty undo step. The two to-many primitives do the same.
    if (old == target)
        return;
    slot = target;
    markChanged(object);
    m_undo->registerUndo([this, object, relationship, old] { primitiveSetToOne(object, relationship, old); });
}

void ManagedObjectContext::primitiveAddToMany(ManagedObject* object, int relationship, ManagedObject* target)
{
    auto& many = object->m_links[size_t(relationship)].many;
    if (many.contains(target))
        return;
    many.append(target);
    markChanged(object);
    m_undo->registerUndo([this, object, relationship, target] { primitiveRemoveFromMany(object, relationship, target); });
}

void ManagedObjectContext::primitiveRemoveFromMany(ManagedObject* object, int relationship, ManagedObject* target)
{
    auto& many = object->m_links[size_t(relationship)].many;
    const qsizetype at = many.indexOf(target);
    if (at < 0)
        return;
    many.removeAt(at);
    markChanged(object);
    m_undo->registerUndo([this, object, relationship, target] { primitiveAddToMany(object, relationship, target); });
}

// Changes the flag in either direction and is its own inverse, so it serves deletion, undo of an
// insertion and redo alike. It updates the sets itself instead of calling markChanged(), because a
// change of this flag moves a record between inserted and deleted rather than making it updated.
void ManagedObjectContext::primitiveSetDeleted(ManagedObject* object, bool deleted)
{
    if (object->m_deleted == deleted)
        return;
    object->m_deleted = deleted;
    if (deleted) {
        // Inserted and deleted within one pass: the observers never hear of it.
        if (!m_pending.inserted.remove(object))
            m_pending.deleted.insert(object);
        m_pending.updated.remove(object);
    } else {
        // A deletion taken back within the same pass cancels out. If observers have already been
        // told of the deletion, the record is announced to them as inserted.
        if (!m_pending.deleted.remove(object))
            m_pending.inserted.insert(object);
    }
    object->m_dirty = true;
    m_unsaved.insert(object);
    scheduleChangeSignal();
    m_undo->registerUndo([this, object, deleted] { primitiveSetDeleted(object, !deleted); });
}

// Relationships with their inverses

void ManagedObjectContext::setToOne(ManagedObject* object, int relationship, ManagedObject* target)
{
    const auto& description = object->m_entity->relationships()[size_t(relationship)];
    Q_ASSERT(!description.toMany);
    Q_ASSERT(!target || (target->m_context == this
                         && target->m_entity->index() == description.destinationEntityIndex));
    ManagedObject* old = object->m_links[size_t(relationship)].one;
    if (old == target)
        return;
    const int inverse = description.inverseIndex;
    // At least one of the two is not null, because equal pointers have returned above. Both belong
    // to the destination entity, so either can tell what kind the inverse is.
    const bool inverseToMany = target ? target->m_entity->relationships()[size_t(inverse)].toMany
                                      : old->m_entity->relationships()[size_t(inverse)].toMany;
    if (old) {
        if (inverseToMany)
            primitiveRemoveFromMany(old, inverse, object);
        else
            primitiveSetToOne(old, inverse, nullptr);
    }
    if (target) {
        if (inverseToMany) {
            primitiveAddToMany(target, inverse, object);
        } else {
            // In a one-to-one relationship the target may already have a partner. If X is linked
            // to T and O now takes T, X's link is cleared first; otherwise X would still point to
            // T while T points to O.
            if (ManagedObject* previous = target->m_links[size_t(inverse)].one; previous && previous != object)
                primitiveSetToOne(previous, relationship, nullptr);
            primitiveSetToOne(target, inverse, object);
        }
    }
    primitiveSetToOne(object, relationship, target);
}

void ManagedObjectContext::addToMany(ManagedObject* object, int relationship, ManagedObject* target)
{
    const auto& description = object->m_entity->relationships()[size_t(relationship)];
    Q_ASSERT(description.toMany);
    Q_ASSERT(target && target->m_context == this
             && target->m_entity->index() == description.destinationEntityIndex);
    // An existing member is left alone, which keeps lists free of duplicates and lets
    // setValueForKey() pass its whole wanted list.
    if (!target || object->m_links[size_t(relationship)].many.contains(target))
        return;
    const int inverse = description.inverseIndex;
    if (!target->m_entity->relationships()[size_t(inverse)].toMany) {
        // A target with a to-one inverse can have one owner. Moving T from A to B takes T out of
        // A's list, points T at B, then appends T to B's list. T's link to A needs no clearing of
        // its own, as it is overwritten.
        ManagedObject* owner = target->m_links[size_t(inverse)].one;
        if (owner && owner != object)
            primitiveRemoveFromMany(owner, relationship, target);
        primitiveSetToOne(target, inverse, object);
    } else {
        primitiveAddToMany(target, inverse, object);
    }
    primitiveAddToMany(object, relationship, target);
}

void ManagedObjectContext::removeFromMany(ManagedObject* object, int relationship, ManagedObject* target)
{
    if (!target || !object->m_links[size_t(relationship)].many.contains(target))
        return;
    const int inverse = object->m_entity->relationships()[size_t(relationship)].inverseIndex;
    if (!target->m_entity->relationships()[size_t(inverse)].toMany) {
        // The target's link is cleared only if it points to this record, so a link to another
        // owner is not lost.
        if (target->m_links[size_t(inverse)].one == object)
            primitiveSetToOne(target, inverse, nullptr);
    } else {
        primitiveRemoveFromMany(target, inverse, object);
    }
    primitiveRemoveFromMany(object, relationship, target);
}

// Change signal

void ManagedObjectContext::scheduleChangeSignal()
{
    if (m_signalScheduled || m_loading)
        return;
    m_signalScheduled = true;
    QMetaObject::invokeMethod(this, &ManagedObjectContext::processPendingChanges, Qt::QueuedConnection);
}

void ManagedObjectContext::processPendingChanges()
{
    // Cleared before the signal is sent, so that changes made by an observer can schedule a signal
    // of their own. After a direct call the queued one still arrives; it returns early if nothing
    // new is pending.
    m_signalScheduled = false;
    if (m_pending.isEmpty())
        return;
    // The changes are moved out first because observers may change records while the signal is
    // being delivered, and those changes must go into a fresh set.
    const Changes changes = std::move(m_pending);
    m_pending = Changes{};
    emit objectsDidChange(changes);
}

// Fetching

std::optional<GMError> ManagedObjectContext::checkFetch(const FetchRequest& request,
                                                        const EntityDescription** entity) const
{
    if (m_storeError)
        return m_storeError;
    *entity = m_model->entityNamed(request.entityName);
    if (!*entity)
        return contextError(11, QCoreApplication::translate("ObjectStore", "There are no records of the kind “%1”.")
                                    .arg(request.entityName));
    return std::nullopt;
}

namespace {

// Absent values sort before present ones and equal each other. Otherwise the type of the first
// value picks the comparison and the second is converted to it, so a key should hold one type
// throughout. Values that QVariant cannot order count as equal, which leaves them to the next sort
// key.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    switch (a.metaType().id()) {
    case QMetaType::QString: return QString::compare(a.toString(), b.toString());
    case QMetaType::QDateTime: {
        const auto x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
        const auto order = QVariant::compare(a, b);
        if (order == QPartialOrdering::Less)
            return -1;
        if (order == QPartialOrdering::Greater)
            return 1;
        return 0;
    }
    }
}

} // namespace

SortDescriptor SortDescriptor::localizedCaseInsensitive(const QString& key, bool ascending)
{
    return SortDescriptor{key, ascending, [](const QVariant& a, const QVariant& b) {
                              // A comparator replaces compareValues() completely, so absent values
                              // have to be handled here too. Case folding makes "Apple" and
                              // "apple" equal before the locale decides.
                              const bool aNull = a.isNull(), bNull = b.isNull();
                              if (aNull || bNull)
                                  return aNull == bNull ? 0 : (aNull ? -1 : 1);
                              return QString::localeAwareCompare(a.toString().toCaseFolded(),
                                                                 b.toString().toCaseFolded());
                          }};
}

void ManagedObjectContext::runFetch(const FetchRequest& request, const EntityDescription& entity,
                                    QList<ManagedObject*>& out) const
{
    const auto& objects = m_objects[size_t(entity.index())];
    const bool unsorted = request.sortDescriptors.isEmpty();
    for (const auto& object : objects) {
        if (object->m_deleted || (request.predicate && !request.predicate(*object)))
            continue;
        out.append(object.get());
        // Without sorting, the first matches in stored order are the answer, so the scan can stop
        // at the limit. With sorting, the last record scanned might belong first, so the limit has
        // to wait.
        if (unsorted && request.fetchLimit > 0 && out.size() >= request.fetchLimit)
            return;
    }
    if (unsorted)
        return;
    // Keys are read once per record, then compared.
    const auto& descriptors = request.sortDescriptors;
    // A key path may pass through several records and name lookups, which would be costly to
    // repeat for each comparison.
    std::vector<std::pair<ManagedObject*, std::vector<QVariant>>> keyed;
    keyed.reserve(size_t(out.size()));
    for (ManagedObject* object : out) {
        std::vector<QVariant> keys;
        keys.reserve(size_t(descriptors.size()));
        for (const SortDescriptor& descriptor : descriptors)
            keys.push_back(object->valueForKeyPath(descriptor.key));
        keyed.emplace_back(object, std::move(keys));
    }
    // The first key that differs decides. Descending order flips the sign, which also puts absent
    // values last. Records equal in each key keep their stored order because the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        for (qsizetype i = 0; i < descriptors.size(); ++i) {
            const SortDescriptor& d = descriptors[i];
            const QVariant& a = x.second[size_t(i)];
            const QVariant& b = y.second[size_t(i)];
            int order = d.comparator ? d.comparator(a, b) : compareValues(a, b);
            if (!d.ascending)
                order = -order;
            if (order != 0)
                return order < 0;
        }
        return false;
    });
    out.clear();
    // With ten matches, a limit of 3 returns three records and a limit of 0 returns ten; with two
    // matches, a limit of 5 returns two.
    const qsizetype limit = request.fetchLimit > 0 ? std::min<qsizetype>(request.fetchLimit, qsizetype(keyed.size()))
                                                   : qsizetype(keyed.size());
    for (qsizetype i = 0; i < limit; ++i)
        out.append(keyed[size_t(i)].first);
}

std::optional<QList<ManagedObject*>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                               GMError* error) const
{
    const EntityDescription* entity = nullptr;
    if (auto failure = checkFetch(request, &entity)) {
        if (error)
            *error = *failure;
        return std::nullopt;
    }
    QList<ManagedObject*> result;
    runFetch(request, *entity, result);
    return result;
}

std::optional<qsizetype> ManagedObjectContext::countForFetchRequest(const FetchRequest& request, GMError* error) const
{
    const EntityDescription* entity = nullptr;
    if (auto failure = checkFetch(request, &entity)) {
        if (error)
            *error = *failure;
        return std::nullopt;
    }
    // Counting needs neither order nor a result list, so the sort descriptors are not looked at.
    qsizetype count = 0;
    for (const auto& object : m_objects[size_t(entity->index())])
        if (!object->m_deleted && (!request.predicate || request.predicate(*object)))
            ++count;
    return count;
}

// Saving

bool ManagedObjectContext::save(GMError* error)
{
    // Observers hear of the changes before writing starts, so edits they make directly in response
    // are part of this save.
    processPendingChanges();
    if (m_storeError) {
        if (error)
            *error = *m_storeError;
        return false;
    }
    if (m_unsaved.isEmpty())
        return true;
    // A set has no dependable order; sorting by entity and then row number gives the store the
    // records in the same sequence for the same changes. Deleted records are among them.
    std::vector<ManagedObject*> changed(m_unsaved.begin(), m_unsaved.end());
    std::sort(changed.begin(), changed.end(), [](const ManagedObject* a, const ManagedObject* b) {
        if (a->m_entity->index() != b->m_entity->index())
            return a->m_entity->index() < b->m_entity->index();
        return a->m_rowId < b->m_rowId;
    });
    // Returning here leaves the dirty flags and m_unsaved untouched, which is what keeps the
    // changes for another try.
    if (!m_store->write(changed, error))
        return false;
    for (ManagedObject* object : changed) {
        // A deleted record no longer has a row, so if undo brings it back after this save it
        // counts as inserted and not as updated.
        object->m_persisted = !object->m_deleted;
        object->m_dirty = false;
    }
    m_unsaved.clear();
    emit didSave();
    return true;
}

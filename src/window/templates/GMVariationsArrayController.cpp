/*
 * Keeps a list of record pointers in step with a store and presents it as model rows with a
 * selection. A store change, a new filter or another content leads to rearrangeObjects, which
 * fetches and filters afresh and then turns the old rows into the new ones by single insertions
 * and removals. The views' selection model works in indexes; noteSelection translates it to
 * records and signals only when those differ from the last ones. Rows are therefore short-lived,
 * and code that changes the store should hold on to records instead.
 */
#include "GMVariationsArrayController.h"

#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "StringExtras.h"
#include "Variation.h"

#include <QItemSelectionModel>

#include <algorithm>

GMVariationsArrayController::GMVariationsArrayController(QObject* parent)
    : QAbstractListModel(parent)
{
    m_selection = new QItemSelectionModel(this, this);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &GMVariationsArrayController::noteSelection);
}

GMVariationsArrayController::~GMVariationsArrayController()
{
    disconnect(m_changes);
}

ManagedObjectContext* GMVariationsArrayController::content() const
{
    return m_context;
}

void GMVariationsArrayController::setContent(ManagedObjectContext* context)
{
    if (m_context == context)
        return;
    // The old store must stop driving the list before the new one is connected; on the first call
    // the connection is empty and this does nothing.
    disconnect(m_changes);
    m_context = context;
    if (context) {
        m_changes = connect(context, &ManagedObjectContext::objectsDidChange, this,
                            [this](const ManagedObjectContext::Changes& changes) {
                                // Rows come first, as an update can move a record in or out of the
                                // filter. A record renamed so that it no longer matches has lost
                                // its row by now, gets -1 below and is skipped, as is a changed
                                // object that is no Variation.
                                rearrangeObjects();
                                for (ManagedObject* object : changes.updated) {
                                    const int row = rowOfObject(dynamic_cast<Variation*>(object));
                                    if (row >= 0)
                                        emit dataChanged(index(row), index(row));
                                }
                            });
        // A context that goes away takes its records with it.
        connect(context, &QObject::destroyed, this, [this] { rearrangeObjects(); });
    }
    rearrangeObjects();
}

void GMVariationsArrayController::setFilterPredicate(FilterPredicate predicate)
{
    // An empty function lets every record through. Records filtered out lose their selection along
    // with their rows.
    m_filter = std::move(predicate);
    rearrangeObjects();
}

// ---- Rows ----

QList<Variation*> GMVariationsArrayController::fetchArranged() const
{
    QList<Variation*> list;
    // A store that would not open has told the user already; its list is empty.
    if (!m_context || m_context->storeError())
        return list;
    const auto records = fetchObjectsOfEntityNamed(m_context, Variation::entityName(), {});
    if (!records)
        return list;
    for (ManagedObject* object : *records) {
        // The cast relies on the fetch being limited to the Variation entity.
        auto* record = static_cast<Variation*>(object);
        if (!m_filter || m_filter(*record))
            list.append(record);
    }
    // The store's order is the order of making; rows follow it, which keeps
    // the merge below simple.
    std::stable_sort(list.begin(), list.end(), [](const Variation* a, const Variation* b) {
        return a->objectID().rowId < b->objectID().rowId;
    });
    return list;
}

void GMVariationsArrayController::rearrangeObjects()
{
    const QList<Variation*> wanted = fetchArranged();
    // Both lists are in making order: walk them together, removing rows that
    // went and inserting those that came, so the view keeps its selection
    // and scroll position.
    int row = 0;
    // Before each round the first rows already equal the first wanted records. With row ids 1, 2,
    // 4 shown and 1, 3, 4 wanted: 1 matches, 2 is removed as 2 <= 3, 3 is inserted before 4, and 4
    // matches. When nothing is wanted, the size test settles each removal without reading the old
    // records, which matters once their context is gone.
    qsizetype next = 0;
    while (row < m_arranged.size() || next < wanted.size()) {
        if (row < m_arranged.size() && next < wanted.size() && m_arranged[row] == wanted[next]) {
            ++row;
            ++next;
        } else if (row < m_arranged.size() &&
                   (next >= wanted.size() || m_arranged[row]->objectID().rowId <= wanted[next]->objectID().rowId)) {
            // Each change to the list stands between its begin and end call, as the selection
            // model and the views shift their indexes by these.
            beginRemoveRows({}, row, row);
            m_arranged.removeAt(row);
            endRemoveRows();
        } else {
            beginInsertRows({}, row, row);
            m_arranged.insert(row, wanted[next]);
            endInsertRows();
            ++row;
            ++next;
        }
    }
    noteSelection();
}

Variation* GMVariationsArrayController::objectAtRow(int row) const
{
    // Any row may be asked for, including the -1 of an invalid index; the callers rely on null for
    // those outside the list.
    return row >= 0 && row < m_arranged.size() ? m_arranged[row] : nullptr;
}

int GMVariationsArrayController::rowOfObject(const Variation* record) const
{
    return record ? int(m_arranged.indexOf(const_cast<Variation*>(record))) : -1;
}

void GMVariationsArrayController::addObject(Variation* record)
{
    // The filter goes before the fetch, since a new record it rejects would have no row and could
    // not be selected.
    m_filter = nullptr;
    rearrangeObjects();
    setSelectedObjects({record});
}

void GMVariationsArrayController::removeObjectsAtArrangedObjectIndexes(const QList<int>& rows)
{
    if (!m_context)
        return;
    // Rows are turned into records before the first deletion: should a deletion rearrange the list
    // at once, removing row 1 would make the old row 2 the new row 1. Rows out of range are
    // ignored.
    QList<Variation*> doomed;
    for (int row : rows) {
        if (Variation* record = objectAtRow(row))
            doomed.append(record);
    }
    for (Variation* record : doomed)
        m_context->deleteObject(record);
    rearrangeObjects();
}

// ---- Selection ----

QList<int> GMVariationsArrayController::selectionIndexes() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_selection->selectedIndexes())
        rows.append(index.row());
    // The selection model lists indexes by range, not by row: tiles picked as 5, then 2, come out
    // as 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<Variation*> GMVariationsArrayController::selectedObjects() const
{
    QList<Variation*> records;
    for (int row : selectionIndexes()) {
        if (Variation* record = objectAtRow(row))
            records.append(record);
    }
    return records;
}

Variation* GMVariationsArrayController::lastSelectedObject() const
{
    const QList<Variation*> records = selectedObjects();
    // This is the highest selected row, not the tile clicked last.
    return records.isEmpty() ? nullptr : records.last();
}

void GMVariationsArrayController::setSelectedObjects(const QList<Variation*>& records)
{
    QItemSelection selection;
    QModelIndex current;
    for (Variation* record : records) {
        const int row = rowOfObject(record);
        if (row < 0)
            continue;
        selection.select(index(row), index(row));
        current = index(row);
    }
    // Applied in one step, so listeners don't see a half-built selection. If none of the records
    // is arranged, the selection ends up empty.
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
    if (current.isValid())
        m_selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    noteSelection();
}

void GMVariationsArrayController::noteSelection()
{
    const QList<Variation*> now = selectedObjects();
    if (now == m_lastSelection)
        return;
    // Stored before the signal, so that a slot which changes the selection again is compared with
    // the new list. Rows that merely shift keep the same records and stay silent.
    m_lastSelection = now;
    emit selectionDidChange();
}

// ---- Model ----

int GMVariationsArrayController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_arranged.size());
}

QVariant GMVariationsArrayController::data(const QModelIndex& index, int role) const
{
    const Variation* record = objectAtRow(index.row());
    if (!record || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return record->name();
    case Qt::ToolTipRole:
        return qm_plainTextToolTip(record->name());
    case Qt::DecorationRole:
        return record->icon();
    case RecordRole:
        // Stored as a ManagedObject pointer, so readers must ask the variant for that type and
        // cast down.
        return QVariant::fromValue<ManagedObject*>(const_cast<Variation*>(record));
    default:
        return {};
    }
}

bool GMVariationsArrayController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Variation* record = objectAtRow(index.row());
    if (!record || role != Qt::EditRole || !m_namesEditable)
        return false;
    // An empty name would leave a nameless tile: the old name stays.
    const QString name = value.toString().simplified();
    if (name.isEmpty() || name == record->name())
        return false;
    record->setName(name);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags GMVariationsArrayController::flags(const QModelIndex& index) const
{
    if (!objectAtRow(index.row()))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the view opens no editor, whatever its edit triggers.
    if (m_namesEditable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

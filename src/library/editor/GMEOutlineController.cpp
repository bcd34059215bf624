/*
 * Shows the library's collections, sets and frames as a three-level tree, where they can be added,
 * renamed, duplicated, deleted, searched and moved by dragging. Indexes carry a number packed from
 * a record's kind and row id, not a pointer, and the record is looked up when needed. Child lists
 * are built on demand and cached. After changing records, a method resets the model, which drops
 * the caches and puts expansion and selection back by id. Selection changes go through one
 * handler, which keeps the selected rows siblings and has the window show one of them.
 */
#include "GMEOutlineController.h"

#include "AlertPresenter.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEFrameTypesController.h"
#include "GMEOutlineCell.h"
#include "GMFEWindowController.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "GUID.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "QMRAnalytics.h"
#include "StringExtras.h"
#include "TextMatching.h"
#include "UndoManager.h"
#include "Variation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTreeView>

#include <algorithm>

namespace {

// The low 60 bits of an id hold the record's row id and the bits above them its kind, so the set
// with row id 5 becomes (2 << 60) | 5. The mask cuts a row id to its 60 bits when packing and
// strips the kind when unpacking.
constexpr quintptr kRowMask = (quintptr(1) << 60) - 1;

// The case numbers are the kind bits of an id, so they have to agree with the values of Kind that
// idForRecord shifts in. Any other number gives an empty name.
QString entityNameForKind(quintptr kind)
{
    switch (kind) {
    case 1:
        return FrameCollection::entityName();
    case 2:
        return FrameSet::entityName();
    case 3:
        return Frame::entityName();
    default:
        return {};
    }
}

// A null record gives an empty string, so the result of a lookup can be passed straight in.
QString nameOf(const ManagedObject* record)
{
    return record ? record->valueForKey(QStringLiteral("name")).toString() : QString();
}

// Names sorted as the outline shows them: ascending, ignoring case, and in
// store order among equal names.
void sortByName(QList<ManagedObject*>& records)
{
    // The sort has to be stable: "Oak" and "oak" compare as equal here, and an unstable sort could
    // swap them from one reset to the next.
    std::stable_sort(records.begin(), records.end(), [](const ManagedObject* a, const ManagedObject* b) {
        return QString::compare(nameOf(a), nameOf(b), Qt::CaseInsensitive) < 0;
    });
}

// The tree path of an index (rows from the top), for ordering rows as shown.
QList<int> pathOf(QModelIndex index)
{
    // The third frame in the first set of the second collection gives {1, 0, 2}. Lists compare
    // element by element and a prefix comes before a longer list, so sorting by path puts a parent
    // ahead of its children.
    QList<int> path;
    while (index.isValid()) {
        path.prepend(index.row());
        index = index.parent();
    }
    return path;
}

bool isOnlySpacesAndTabs(const QString& text)
{
    // Also true for an empty string, which has no character to fail the test; setData relies on
    // this to refuse an empty name.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

} // namespace

// The view may be null: the model then works alone, and the methods that need a view test for it.
// The drag token is drawn once per controller and marks the drags it writes as its own, which
// decodeDrag checks.
GMEOutlineController::GMEOutlineController(FrameEditorStores stores, QMRAnalytics& analytics, QTreeView* outlineView,
                                           QObject* parent)
    : QAbstractItemModel(parent), m_stores(std::move(stores)), m_analytics(analytics), m_outlineView(outlineView), m_dragToken(getGUID())
{
    m_addMenu = new QMenu();
    const struct {
        const char* title;
        int tag;
        void (GMEOutlineController::*action)();
    } entries[] = {
        {"Add Collection", 0, &GMEOutlineController::addCollection},
        {"Add Set", kAddSetTag, &GMEOutlineController::addSet},
        {"Add Frame", kAddFrameTag, &GMEOutlineController::addFrame},
        {"Duplicate Frame", kDuplicateFrameTag, &GMEOutlineController::duplicateFrame},
    };
    for (const auto& entry : entries) {
        QAction* action = m_addMenu->addAction(tr(entry.title));
        // The tag is how menuNeedsUpdate tells the actions apart.
        action->setData(entry.tag);
        connect(action, &QAction::triggered, this, entry.action);
    }
    // The enabled states are worked out just before the menu opens, from the selection at that
    // moment.
    connect(m_addMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_addMenu); });

    if (m_outlineView) {
        m_outlineCell = new GMEOutlineCell(this);
        // setModel gives the view a new selection model, so the selectionChanged connection below
        // has to come after it.
        m_outlineView->setModel(this);
        m_outlineView->setItemDelegate(m_outlineCell);
        m_outlineView->setHeaderHidden(true);
        m_outlineView->setTextElideMode(Qt::ElideMiddle);
        m_outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_outlineView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        m_outlineView->setDragEnabled(true);
        m_outlineView->setAcceptDrops(true);
        m_outlineView->setDropIndicatorShown(true);
        // Only drags that start in this view are taken.
        m_outlineView->setDragDropMode(QAbstractItemView::InternalMove);
        m_outlineView->setDefaultDropAction(Qt::MoveAction);
        // Lets eventFilter see the delete keys before the tree handles them.
        m_outlineView->installEventFilter(this);
        connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { handleOutlineViewSelectionChange(); });
    }
    fetchCollections();
}

GMEOutlineController::~GMEOutlineController()
{
    // The menu was created without a parent widget, so no parent deletes it.
    delete m_addMenu;
}

// Record ids

quintptr GMEOutlineController::idForRecord(const ManagedObject* record)
{
    // A null record, or one of another entity, gives id 0, which the lookups treat as no record.
    const Kind kind = kindOfRecord(record);
    if (kind == KindNone)
        return 0;
    return (quintptr(kind) << 60) | (quintptr(record->objectID().rowId) & kRowMask);
}

GMEOutlineController::Kind GMEOutlineController::kindOfRecord(const ManagedObject* record)
{
    if (!record)
        return KindNone;
    const QString entity = record->entity().name();
    if (entity == FrameCollection::entityName())
        return KindCollection;
    if (entity == FrameSet::entityName())
        return KindSet;
    if (entity == Frame::entityName())
        return KindFrame;
    return KindNone;
}

// Goes back to the library on each call, so callers have to expect null: id 0 or a missing library
// gives it at once.
ManagedObject* GMEOutlineController::recordForId(quintptr id) const
{
    if (!m_stores.library || id == 0)
        return nullptr;
    return m_stores.library->existingObject({entityNameForKind(id >> 60), qint64(id & kRowMask)});
}

quintptr GMEOutlineController::idForIndex(const QModelIndex& index) const
{
    return index.isValid() ? index.internalId() : 0;
}

ManagedObject* GMEOutlineController::itemForIndex(const QModelIndex& index) const
{
    return recordForId(idForIndex(index));
}

// An id whose record is not found is left out, so this list can be shorter than m_collections and
// its positions need not be row numbers.
QList<FrameCollection*> GMEOutlineController::arrangedCollections() const
{
    QList<FrameCollection*> list;
    for (quintptr id : m_collections)
        if (auto* collection = static_cast<FrameCollection*>(recordForId(id)))
            list.append(collection);
    return list;
}

// Snapshot of the tree

void GMEOutlineController::fetchCollections()
{
    m_collections.clear();
    // A failed fetch is treated as a library without collections.
    auto collections = fetchObjectsOfEntityNamed(m_stores.library, FrameCollection::entityName(), {})
                           .value_or(QList<ManagedObject*>());
    sortByName(collections);
    for (int row = 0; row < collections.size(); ++row) {
        const quintptr id = idForRecord(collections[row]);
        m_collections.append(id);
        m_rowOf.insert(id, row);
        // Parent 0 marks a top-level row, for which parent() returns an invalid index.
        m_parentOf.insert(id, 0);
    }
}

// Returns the sorted child ids of a collection or set, reading them from the library on first use
// and from the cache after that. A changed record therefore does not show until resetModel empties
// the cache. An id without a record, or a frame's id, gets an empty list.
const QList<quintptr>& GMEOutlineController::childrenOf(quintptr parent) const
{
    // The search text is part of the key, so a list filtered for one text is not taken for
    // another.
    const QPair<quintptr, QString> key(parent, m_searchText);
    auto found = m_children.constFind(key);
    if (found != m_children.constEnd())
        return *found;
    QList<ManagedObject*> records;
    if (ManagedObject* record = recordForId(parent)) {
        if (kindOfId(parent) == KindCollection) {
            for (FrameSet* set : static_cast<FrameCollection*>(record)->framesets())
                records.append(set);
        } else if (kindOfId(parent) == KindSet) {
            // Only frames are matched against the search. Collections and sets stay listed even
            // when nothing in them matches, so their rows do not shift as the text changes.
            for (Frame* frame : static_cast<FrameSet*>(record)->frames())
                if (m_searchText.isEmpty() || ContainsFolded(frame->name(), m_searchText))
                    records.append(frame);
        }
    }
    sortByName(records);
    QList<quintptr> ids;
    for (int row = 0; row < records.size(); ++row) {
        const quintptr id = idForRecord(records[row]);
        ids.append(id);
        // parent() finds an index's parent and row only in these two maps, so a child id has to
        // pass through here before an index is made from it. index() and indexForItem do so by
        // taking their rows from this list.
        m_parentOf.insert(id, parent);
        m_rowOf.insert(id, row);
    }
    return *m_children.insert(key, ids);
}

void GMEOutlineController::clearSortedCache()
{
    // Taken up by the next reset: dropping the children between resets would
    // let the view's row counts and rows disagree.
    m_clearSortedCache = true;
}

// Rebuilds the tree while keeping what the user sees: selection, current row and open items are
// noted as ids, the caches are dropped, and the ids are turned into new indexes. Pass true when a
// collection was added, removed or renamed, since only then is the list of collections read and
// sorted again; sets and frames are read again in both cases.
void GMEOutlineController::resetModel(bool refetchCollections)
{
    QSet<quintptr> selected;
    quintptr current = 0;
    QSet<quintptr> expanded;
    if (m_outlineView) {
        // This has to happen before beginResetModel: the view's indexes do not survive the reset,
        // and the maps that parent() reads are emptied during it.
        for (const QModelIndex& index : selectedRowsInOrder())
            selected.insert(idForIndex(index));
        const QModelIndex currentIndex = m_outlineView->selectionModel()->currentIndex();
        current = idForIndex(currentIndex);
        expanded = expandedIds();
    }
    beginResetModel();
    m_clearSortedCache = false;
    m_children.clear();
    m_parentOf.clear();
    m_rowOf.clear();
    if (refetchCollections) {
        fetchCollections();
    } else {
        // The kept collections need their rows entered again because the maps were just cleared.
        // Without this, parent() would fall back to row 0 and place the sets of the third
        // collection under the first row.
        for (int row = 0; row < m_collections.size(); ++row) {
            m_rowOf.insert(m_collections[row], row);
            m_parentOf.insert(m_collections[row], 0);
        }
    }
    endResetModel();
    if (!m_outlineView)
        return;
    // Expansion comes back before the selection, because hasVisibleRow below accepts only rows
    // whose ancestors are open.
    restoreExpanded(expanded);
    QItemSelection selection;
    for (quintptr id : std::as_const(selected)) {
        // A record that was deleted, or a frame the search now hides, has no index and drops out
        // of the selection.
        const QModelIndex index = indexForItem(recordForId(id));
        if (index.isValid() && hasVisibleRow(index))
            selection.select(index, index);
    }
    if (selection.isEmpty())
        return;
    QItemSelectionModel* model = m_outlineView->selectionModel();
    const QModelIndex currentIndex = indexForItem(recordForId(current));
    // NoUpdate moves the current row without touching the selection, so the select() below can put
    // all the rows back in one change.
    if (currentIndex.isValid() && selection.contains(currentIndex))
        model->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QSet<quintptr> GMEOutlineController::expandedIds() const
{
    QSet<quintptr> ids;
    if (!m_outlineView)
        return ids;
    for (int c = 0; c < m_collections.size(); ++c) {
        const QModelIndex collection = index(c, 0);
        // Sets inside a closed collection are not looked at, so their own open state is lost in a
        // reset.
        if (!m_outlineView->isExpanded(collection))
            continue;
        ids.insert(m_collections[c]);
        const QList<quintptr>& sets = childrenOf(m_collections[c]);
        for (int s = 0; s < sets.size(); ++s)
            if (m_outlineView->isExpanded(index(s, 0, collection)))
                ids.insert(sets[s]);
    }
    return ids;
}

void GMEOutlineController::restoreExpanded(const QSet<quintptr>& ids)
{
    if (!m_outlineView || ids.isEmpty())
        return;
    for (int c = 0; c < m_collections.size(); ++c) {
        const QModelIndex collection = index(c, 0);
        const QList<quintptr>& sets = childrenOf(m_collections[c]);
        // The sets are opened ahead of their collection, so that it unfolds with them already in
        // their final state.
        for (int s = 0; s < sets.size(); ++s)
            if (ids.contains(sets[s]))
                m_outlineView->expand(index(s, 0, collection));
        if (ids.contains(m_collections[c]))
            m_outlineView->expand(collection);
    }
}

void GMEOutlineController::refreshOutlineView()
{
    // The collections keep the order of their last fetch; only sets and frames are read again.
    resetModel(false);
}

void GMEOutlineController::reloadFromDB()
{
    // resetModel would bring back a multiple selection whole, but selectItem afterwards narrows it
    // to this one record, or clears it when the record no longer has a visible row.
    ManagedObject* selected = itemAtSelectedRow();
    clearSortedCache();
    resetModel(true);
    selectItem(selected);
}

// Tree model

QModelIndex GMEOutlineController::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<quintptr>& ids = parent.isValid() ? childrenOf(idForIndex(parent)) : m_collections;
    if (row >= ids.size())
        return {};
    return createIndex(row, 0, ids[row]);
}

QModelIndex GMEOutlineController::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // An id that is not in the map reads as top level.
    const quintptr parentId = m_parentOf.value(idForIndex(child), 0);
    if (parentId == 0)
        return {};
    return createIndex(m_rowOf.value(parentId, 0), 0, parentId);
}

int GMEOutlineController::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_collections.size());
    if (parent.column() != 0)
        return 0;
    const quintptr id = idForIndex(parent);
    return kindOfId(id) == KindFrame ? 0 : int(childrenOf(id).size());
}

int GMEOutlineController::columnCount(const QModelIndex&) const
{
    return 1;
}

// Answers from the kind alone, without building the child list. An empty set therefore reports
// children here while rowCount gives 0 for it.
bool GMEOutlineController::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_collections.isEmpty();
    return kindOfId(idForIndex(parent)) != KindFrame; // every item but a frame can be opened
}

QVariant GMEOutlineController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Display and editing share one text, so the editor opens with the full name even where
        // the cell shows it shortened.
        return nameOf(itemForIndex(index));
    case Qt::ToolTipRole:
        return qm_plainTextToolTip(nameOf(itemForIndex(index)));
    case Qt::FontRole:
        if (kindOfId(idForIndex(index)) == KindCollection) {
            QFont font = m_outlineView ? m_outlineView->font() : QFont();
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

// Takes a new name from the inline editor. It refuses a value that is not a string, a row whose
// record is not found and a blank name. An unchanged name returns true early, so merely closing
// the editor neither stamps the record nor names an undo step.
bool GMEOutlineController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || value.metaType().id() != QMetaType::QString)
        return false;
    ManagedObject* record = itemForIndex(index);
    const QString name = value.toString();
    if (!record || isOnlySpacesAndTabs(name))
        return false;
    if (name == nameOf(record))
        return true; // an editor closed without a change
    record->setValueForKey(name, QStringLiteral("name"));
    // Stamped, so the admin export carries renames made here too.
    record->setValueForKey(QDateTime::currentDateTimeUtc(), QStringLiteral("lastModified"));
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Rename"));
    // Repaints the name in its old row at once; sorting waits for the queued call below.
    emit dataChanged(index, index);
    // The row moves to its sorted place once the editor has closed: the view
    // commits a name while it changes its current row, and a reset then
    // would undo the user's click on another row.
    const quintptr id = idForRecord(record);
    // The call carries the id and not the pointer, since the record may be gone by the time it
    // runs. With this object as its context, the call is dropped if the controller is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            ManagedObject* renamed = recordForId(id);
            if (!renamed)
                return;
            const QList<ManagedObject*> selected = selectedItems();
            // If the renamed row is still the only one selected, or nothing is, it is selected and
            // scrolled to in its new place. Otherwise the user has moved on to other rows, and
            // resetModel restores that selection instead.
            const bool keepRenamedSelected = selected.isEmpty() || selected == QList<ManagedObject*>{renamed};
            if (keepRenamedSelected) {
                changedNameFor(renamed);
            } else {
                clearSortedCache();
                // Only a renamed collection needs a new fetch, because m_collections is sorted
                // when it is fetched.
                resetModel(kindOfId(id) == KindCollection);
            }
            handleOutlineViewSelectionChange();
        },
        Qt::QueuedConnection);
    return true;
}

Qt::ItemFlags GMEOutlineController::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // The flags follow the levels: frames go onto sets and sets onto collections, so a collection
    // only takes drops and a frame is only dragged. Which pairs really match is decided in
    // canDropMimeData.
    switch (kindOfId(idForIndex(index))) {
    case KindCollection:
        return flags | Qt::ItemIsDropEnabled;
    case KindSet:
        return flags | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case KindFrame:
        return flags | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    default:
        return flags;
    }
}

// Finding rows

QModelIndex GMEOutlineController::indexForItem(ManagedObject* record) const
{
    // Id 0 covers a null record too, so the pointer is not used before it is known to be set.
    const quintptr id = idForRecord(record);
    if (id == 0 || record->isDeleted())
        return {};
    switch (kindOfId(id)) {
    case KindCollection: {
        const qsizetype row = m_collections.indexOf(id);
        return row < 0 ? QModelIndex() : createIndex(int(row), 0, id);
    }
    case KindSet:
    case KindFrame: {
        // Works upwards first: a frame needs its set's index, which needs its collection's. A
        // missing link at any level gives an invalid index. The row comes from the filtered list,
        // so a frame hidden by the search has no index either.
        const QModelIndex parentIndex = indexForItem(parentRecordOf(record));
        if (!parentIndex.isValid())
            return {};
        const qsizetype row = childrenOf(idForIndex(parentIndex)).indexOf(id);
        return row < 0 ? QModelIndex() : createIndex(int(row), 0, id);
    }
    default:
        return {};
    }
}

ManagedObject* GMEOutlineController::parentRecordOf(ManagedObject* record) const
{
    switch (kindOfRecord(record)) {
    case KindSet:
        return static_cast<FrameSet*>(record)->framecollection();
    case KindFrame:
        return static_cast<Frame*>(record)->frameset();
    default:
        return nullptr;
    }
}

bool GMEOutlineController::hasVisibleRow(const QModelIndex& index) const
{
    if (!m_outlineView)
        return index.isValid();
    // One closed ancestor is enough to hide the row. An index can be valid and still fail here,
    // which is why selecting and editing test both.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        if (!m_outlineView->isExpanded(parent))
            return false;
    return index.isValid();
}

QList<QModelIndex> GMEOutlineController::selectedRowsInOrder() const
{
    if (!m_outlineView)
        return {};
    QList<QModelIndex> rows = m_outlineView->selectionModel()->selectedRows(0);
    // selectedRows promises no order, while callers rely on first() being the topmost row and
    // last() the lowest.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return pathOf(a) < pathOf(b); });
    return rows;
}

QList<ManagedObject*> GMEOutlineController::selectedItems() const
{
    QList<ManagedObject*> items;
    for (const QModelIndex& index : selectedRowsInOrder())
        if (ManagedObject* record = itemForIndex(index))
            items.append(record);
    return items;
}

// Picks the one record that stands for the selection: the current row if it is selected, otherwise
// the lowest selected row. With rows 1, 2 and 5 selected and the current row just deselected, that
// is row 5.
ManagedObject* GMEOutlineController::itemAtSelectedRow() const
{
    if (!m_outlineView)
        return nullptr;
    QItemSelectionModel* selection = m_outlineView->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current))
        return itemForIndex(current);
    const QList<QModelIndex> rows = selectedRowsInOrder();
    return rows.isEmpty() ? nullptr : itemForIndex(rows.last());
}

bool GMEOutlineController::isItemExpanded(ManagedObject* record) const
{
    const QModelIndex index = indexForItem(record);
    return m_outlineView && index.isValid() && m_outlineView->isExpanded(index);
}

void GMEOutlineController::expandItem(ManagedObject* record, bool expandChildren)
{
    const QModelIndex index = indexForItem(record);
    if (!m_outlineView || !index.isValid())
        return;
    if (expandChildren)
        m_outlineView->expandRecursively(index);
    else
        m_outlineView->expand(index);
}

void GMEOutlineController::collapseAll()
{
    if (m_outlineView)
        m_outlineView->collapseAll();
}

void GMEOutlineController::selectItem(ManagedObject* record)
{
    if (!m_outlineView)
        return;
    const QModelIndex index = indexForItem(record);
    QItemSelectionModel* selection = m_outlineView->selectionModel();
    // A record that is gone, filtered out or inside a closed parent clears the selection, so
    // callers open the parent first.
    if (!index.isValid() || !hasVisibleRow(index)) {
        selection->clearSelection();
        return;
    }
    // Replacing the selection fires selectionChanged, and through it the handler that shows the
    // record in the window.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outlineView->scrollTo(index);
}

void GMEOutlineController::editItem(ManagedObject* record)
{
    // Selecting first makes the edited row the current one. The index is looked up afterwards, and
    // no editor opens for a row that is not visible.
    selectItem(record);
    const QModelIndex index = indexForItem(record);
    if (m_outlineView && index.isValid() && hasVisibleRow(index))
        m_outlineView->edit(index);
}

void GMEOutlineController::changedNameFor(ManagedObject* record)
{
    clearSortedCache();
    // The reset has to come before selectItem, which looks for the row in the new order.
    resetModel(kindOfRecord(record) == KindCollection);
    selectItem(record);
}

// Selection

void GMEOutlineController::handleOutlineViewSelectionChange()
{
    // The flag stops this handler from running again inside itself when it corrects the selection
    // below.
    if (!m_outlineView || m_normalisingSelection)
        return;
    const QList<QModelIndex> rows = selectedRowsInOrder();
    if (rows.isEmpty())
        return; // the table and preview keep the last record
    // The topmost selected row decides which parent counts, and rows under other parents are
    // deselected. With set {0, 0} and its frame {0, 0, 1} selected, the parent is collection 0, so
    // the set stays and the frame goes. The remaining rows are siblings and so of one kind, which
    // mimeData uses when it tests only its last row.
    const QModelIndex parent = rows.first().parent();
    QItemSelection kept;
    bool mixed = false;
    for (const QModelIndex& row : rows) {
        if (row.parent() == parent)
            kept.select(row, row);
        else
            mixed = true;
    }
    if (mixed) {
        m_normalisingSelection = true;
        m_outlineView->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_normalisingSelection = false;
    }
    // Of several siblings just one is shown: the current row if it is still selected, else the
    // lowest.
    ManagedObject* item = itemAtSelectedRow();
    if (!m_windowController || !item)
        return;
    switch (kindOfRecord(item)) {
    case KindCollection:
        m_windowController->displayCollection(static_cast<FrameCollection*>(item));
        break;
    case KindSet:
        m_windowController->displaySet(static_cast<FrameSet*>(item));
        break;
    case KindFrame:
        m_windowController->displayFrame(static_cast<Frame*>(item));
        break;
    default:
        break;
    }
}

// Adding

void GMEOutlineController::track(const QString& action) const
{
    m_analytics.track(QStringLiteral("Frame Editor"), {{QStringLiteral("Action"), action}});
}

void GMEOutlineController::addCollection()
{
    if (!m_stores.library)
        return;
    auto* collection = FrameCollection::insertInManagedObjectContext(m_stores.library);
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Add Collection"));
    // The new collection is not in m_collections yet, so the list has to be fetched again before
    // editItem can find its row.
    clearSortedCache();
    resetModel(true);
    editItem(collection);
    track(QStringLiteral("Added collection"));
}

void GMEOutlineController::addSet()
{
    ManagedObject* item = itemAtSelectedRow();
    if (!item || !m_stores.library)
        return;
    // The new set goes into the collection the selection belongs to, at whatever level that is:
    // the collection itself, a set's collection, or the collection of a frame's set. A link
    // missing on the way leaves this null and nothing is added.
    FrameCollection* parentCollection = nullptr;
    switch (kindOfRecord(item)) {
    case KindCollection:
        parentCollection = static_cast<FrameCollection*>(item);
        break;
    case KindSet:
        parentCollection = static_cast<FrameSet*>(item)->framecollection();
        break;
    case KindFrame:
        if (FrameSet* set = static_cast<Frame*>(item)->frameset())
            parentCollection = set->framecollection();
        break;
    default:
        break;
    }
    if (!parentCollection)
        return;
    auto* set = FrameSet::insertInManagedObjectContext(m_stores.library);
    set->setFramecollection(parentCollection);
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Add Set"));
    clearSortedCache();
    resetModel(false);
    // The collection has to be open before editItem, which opens no editor for a hidden row.
    expandItem(parentCollection);
    editItem(set);
    track(QStringLiteral("Added set"));
}

void GMEOutlineController::addFrame()
{
    ManagedObject* item = itemAtSelectedRow();
    // A selected collection does not say which of its sets the frame should join, so it is turned
    // down here as it is in the menu.
    if (!item || !m_stores.library || kindOfRecord(item) == KindCollection)
        return;
    FrameSet* parentSet = kindOfRecord(item) == KindSet ? static_cast<FrameSet*>(item)
                                                        : static_cast<Frame*>(item)->frameset();
    Q_ASSERT_X(parentSet, "GMEOutlineController::addFrame", "parent shouldn't be nil here");
    if (!parentSet)
        return;
    auto* frame = Frame::insertInManagedObjectContext(m_stores.library);
    FrameType* type = nullptr;
    if (m_frameTypes) {
        // The type last selected in the types list is preferred, then the last type listed. With
        // neither, the frame is created with a null type.
        type = m_frameTypes->lastSelectedObject();
        if (!type && !m_frameTypes->arrangedObjects().isEmpty())
            type = m_frameTypes->arrangedObjects().last();
    }
    frame->setFrametype(type);
    frame->setFrameset(parentSet);
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Add Frame"));
    clearSortedCache();
    resetModel(false);
    // The reset restored the old expansion, in which this set may have been closed; the new frame
    // needs it open to be edited.
    expandItem(parentSet);
    handleOutlineViewSelectionChange();
    editItem(frame);
    track(QStringLiteral("Added frame"));
}

void GMEOutlineController::duplicateFrame()
{
    ManagedObject* item = itemAtSelectedRow();
    // kindOfRecord accepts null, so this also covers an empty selection.
    if (kindOfRecord(item) != KindFrame)
        return;
    auto* frame = static_cast<Frame*>(item);
    Frame* copy = frame->duplicate();
    if (!copy)
        return;
    FrameSet* set = frame->frameset();
    // The copy is put beside its original, so that its row turns up in the set opened below.
    copy->setFrameset(set);
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Duplicate Frame"));
    clearSortedCache();
    resetModel(false);
    expandItem(set);
    handleOutlineViewSelectionChange();
    editItem(copy);
    track(QStringLiteral("Duplicated frame"));
}

void GMEOutlineController::menuNeedsUpdate(QMenu* menu)
{
    ManagedObject* item = itemAtSelectedRow();
    // These conditions mirror the checks at the start of the add and duplicate methods, so change
    // both together. An action whose tag is not handled here keeps its state.
    for (QAction* action : menu->actions()) {
        switch (action->data().toInt()) {
        case kAddFrameTag:
            action->setEnabled(item && kindOfRecord(item) != KindCollection);
            break;
        case kAddSetTag:
            action->setEnabled(item != nullptr);
            break;
        case kDuplicateFrameTag:
            action->setEnabled(kindOfRecord(item) == KindFrame);
            break;
        default:
            break;
        }
    }
}

// Searching

void GMEOutlineController::frameSearchFieldChanged(const QString& text)
{
    // The text has to change before the reset, as childrenOf filters by it when the rows are read
    // again.
    m_searchText = text;
    clearSortedCache();
    resetModel(false);
    if (!m_outlineView)
        return;
    if (text.isEmpty()) {
        // Clearing the search closes the whole tree, including items that resetModel had just
        // opened again.
        m_outlineView->collapseAll();
        return;
    }
    // Everything is opened first, because the next call only closes items.
    m_outlineView->expandAll();
    expandWhereFramesAre();
}

// Closes each collection in which no set has a frame left after filtering. In a collection with at
// least one match, all sets stay open, those without a match included.
void GMEOutlineController::expandWhereFramesAre()
{
    if (!m_outlineView)
        return;
    for (int c = 0; c < m_collections.size(); ++c) {
        bool hasFrames = false;
        for (quintptr set : childrenOf(m_collections[c]))
            if (!childrenOf(set).isEmpty())
                hasFrames = true;
        if (hasFrames)
            continue;
        const QModelIndex collection = index(c, 0);
        // The sets are closed as well, because the tree remembers the state of hidden rows:
        // closing only the collection would show its sets open the next time it is unfolded.
        for (int s = 0; s < rowCount(collection); ++s)
            m_outlineView->collapse(index(s, 0, collection));
        m_outlineView->collapse(collection);
    }
}

// Deleting

void GMEOutlineController::deleteAction()
{
    deleteFromOutlineView();
}

bool GMEOutlineController::eventFilter(QObject* watched, QEvent* event)
{
    // Keys reach the tree itself only while no name is being edited. The event
    // first: the tree may be half destroyed when it sends its last events, and
    // is compared with only for keys, which it then no longer gets.
    if (event->type() == QEvent::KeyPress && watched == m_outlineView) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            deleteFromOutlineView();
            // Returning true consumes the key, so the tree does not act on it as well.
            return true;
        }
    }
    return QAbstractItemModel::eventFilter(watched, event);
}

// Gathers the GUIDs of all frames placed in stored templates, stored variations and the designs of
// open documents. It decodes each stored design on every call, so a caller with several frames to
// test should keep the result, as the deletion below does.
QSet<QString> GMEOutlineController::usedFrameGUIDs() const
{
    QSet<QString> guids;
    auto collect = [&guids](const std::shared_ptr<GMTemplate>& design) {
        if (!design)
            return;
        // Layers of other types fail the cast, and frame layers without a GUID name no frame; both
        // are passed over.
        for (const GMLayerPtr& layer : design->layers())
            if (const auto* frameLayer = dynamic_cast<const GMFrameLayer*>(layer.get()))
                if (!frameLayer->frameGUID().isEmpty())
                    guids.insert(frameLayer->frameGUID());
    };
    const GMLibraryFrameLookup lookup = LibraryFrameLookup(m_stores.library);
    for (ManagedObjectContext* context : {m_stores.templatesContext(), m_stores.variationsContext()}) {
        if (!context)
            continue;
        const auto variations = fetchObjectsOfEntityNamed(context, Variation::entityName(), {});
        for (ManagedObject* object : variations.value_or(QList<ManagedObject*>())) {
            // A design whose archive does not decode uses nothing we can know of.
            collect(GMTemplate::templateFromVariation(static_cast<Variation*>(object)->data(), nullptr, lookup));
        }
    }
    // Open documents are counted besides the stored designs, so a frame used in either place is
    // reported as used.
    for (const auto& design : m_stores.openDocumentDesigns())
        collect(design);
    return guids;
}

bool GMEOutlineController::checkIfFrameIsUsedByTemplates(Frame* frame)
{
    // Builds the whole set of used GUIDs for this one answer; a null frame is not used.
    return frame && usedFrameGUIDs().contains(frame->guid());
}

// Collects the selected records and hands them to a small state machine that survives the wait for
// the user's answers. Take an unused frame followed by two used ones: the first is chosen
// silently, the second is asked about, and after "Yes to all" the third is chosen without a
// question. Then deleteRecords gets all three.
void GMEOutlineController::deleteFromOutlineView()
{
    if (!m_stores.library)
        return;
    const QList<ManagedObject*> items = selectedItems();
    if (items.isEmpty())
        return;
    // The items that need it are asked about in turn, each answer arriving
    // later; the chosen ones are then deleted at once, as one undo step.
    struct Deletion : std::enable_shared_from_this<Deletion> {
        // Either object may be destroyed while a question is open. The pointers then turn null,
        // and run() ends without deleting.
        QPointer<GMEOutlineController> controller;
        QPointer<ManagedObjectContext> library;
        QList<ManagedObject*> items;
        QList<ManagedObject*> chosen;
        std::optional<QSet<QString>> used; // worked out once, at the first frame asked about
        bool yesToAll = false;
        qsizetype next = 0;

        void run()
        {
            // Runs until a question has to be shown, then returns; the answer calls run() again.
            // As next was already moved on, it resumes with the following item.
            while (controller && library && next < items.size()) {
                ManagedObject* item = items[next++];
                if (item->isDeleted())
                    continue; // went meanwhile
                QString title, message;
                if (!yesToAll)
                    question(item, &title, &message);
                // An empty title means that no question is needed, either because the item is
                // harmless to delete or because the user already agreed to everything.
                if (title.isEmpty()) {
                    chosen.append(item);
                    continue;
                }
                // The answer is the position in this list: 0 for No, 1 for Yes, 2 for Yes to all.
                // Reordering the buttons means changing the tests on answer as well.
                const QStringList buttons{tr("No"), tr("Yes"), tr("Yes to all ")};
                // The callback holds a shared pointer to this object, which keeps it alive after
                // deleteFromOutlineView has returned.
                controller->m_stores.alerts->show(title, message, buttons, AlertPresenter::Style::Warning,
                                                  [self = shared_from_this(), item](int answer) {
                                                      if (answer == 1 || answer == 2)
                                                          self->chosen.append(item);
                                                      self->yesToAll = answer == 2;
                                                      self->run();
                                                  });
                return;
            }
            // Reached once no item is left, even if each was refused; deleteRecords then gets an
            // empty list.
            if (controller && library)
                controller->deleteRecords(chosen);
        }

        // Fills in title and message only if the item needs a confirmation: a frame in use, a set
        // with frames or a collection with sets. Otherwise both stay empty.
        void question(ManagedObject* item, QString* title, QString* message)
        {
            switch (kindOfRecord(item)) {
            case KindFrame:
                // Collecting the GUIDs means decoding the designs, so it waits until a frame comes
                // up and is then kept for the rest of the run.
                if (!used)
                    used = controller->usedFrameGUIDs();
                if (used->contains(static_cast<Frame*>(item)->guid())) {
                    *title = tr("You are deleting a used frame");
                    *message = tr("Frame \"%1\" is being used in a template.\nAre you sure you want to delete it?")
                                   .arg(nameOf(item));
                }
                break;
            case KindSet: {
                const qsizetype frames = static_cast<FrameSet*>(item)->frames().size();
                if (frames > 0) {
                    *title = tr("You are deleting a whole frame set");
                    *message = tr("Set \"%1\" contains %2 frames.\nAre you sure you want to delete it?")
                                   .arg(nameOf(item))
                                   .arg(frames);
                }
                break;
            }
            case KindCollection: {
                const qsizetype sets = static_cast<FrameCollection*>(item)->framesets().size();
                if (sets > 0) {
                    *title = tr("You are deleting a whole frame set");
                    *message = tr("Collection \"%1\" contains %2 sets.\nAre you sure you want to delete it?")
                                   .arg(nameOf(item))
                                   .arg(sets);
                }
                break;
            }
            default:
                break;
            }
        }
    };
    // The object has to be owned by a shared pointer before run() is called, because run() uses
    // shared_from_this.
    auto deletion = std::make_shared<Deletion>();
    deletion->controller = this;
    deletion->library = m_stores.library;
    deletion->items = items;
    deletion->run();
}

void GMEOutlineController::deleteRecords(const QList<ManagedObject*>& records)
{
    clearSortedCache();
    UndoManager* undo = m_stores.library->undoManager();
    // The group turns all the deletions into one undo step, so a single undo brings the records
    // back together.
    undo->beginUndoGrouping();
    bool deletedAny = false;
    for (ManagedObject* item : records) {
        if (item->isDeleted())
            continue; // went with a record deleted before it
        item->managedObjectContext()->deleteObject(item);
        deletedAny = true;
    }
    // The step is named only when something was really deleted.
    if (deletedAny)
        undo->setActionName(tr("Delete"));
    undo->endUndoGrouping();
    // Reads the collections again too, since some of them may be among the deleted records.
    reloadFromDB();
    handleOutlineViewSelectionChange();
}

// Dragging to move

QString GMEOutlineController::outlineItemsMimeType()
{
    return QStringLiteral("application/x-gildmark-outlineitems");
}

QStringList GMEOutlineController::mimeTypes() const
{
    return {outlineItemsMimeType()};
}

QMimeData* GMEOutlineController::mimeData(const QModelIndexList& indexes) const
{
    QList<QModelIndex> rows;
    // The list is reduced to one index per row, so an id is written once.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.column() == 0 && !rows.contains(index))
            rows.append(index);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return pathOf(a) < pathOf(b); });
    // Sorted by path, the last row stands for the rest, as a selection holds siblings only.
    // Collections have nowhere to go, and for a null result the view starts no drag.
    if (rows.isEmpty() || kindOfId(idForIndex(rows.last())) == KindCollection)
        return nullptr;
    QVariantList items;
    // Kinds 1 to 3 leave the sign bit clear, so an id stays positive as a qint64; decodeDrag turns
    // down zero and negative numbers.
    for (const QModelIndex& row : rows)
        items.append(qint64(idForIndex(row)));
    const auto data = PropertyList::toData(QVariantMap{{QStringLiteral("source"), m_dragToken},
                                                       {QStringLiteral("items"), items}},
                                           PropertyList::Format::Binary);
    if (!data)
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(outlineItemsMimeType(), *data);
    return mime;
}

// Reads back what mimeData wrote and refuses any other shape of data. Ids are appended as they are
// checked, so after a false result the list may be partly filled and must not be used.
bool GMEOutlineController::decodeDrag(const QMimeData* data, QList<quintptr>* ids) const
{
    if (!data || !data->hasFormat(outlineItemsMimeType()))
        return false;
    const auto plist = PropertyList::fromData(data->data(outlineItemsMimeType()));
    if (!plist || plist->metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = plist->toMap();
    // Item ids mean something only to the outline that wrote them.
    if (map.value(QStringLiteral("source")).toString() != m_dragToken)
        return false;
    const QVariantList items = map.value(QStringLiteral("items")).toList();
    if (items.isEmpty())
        return false;
    for (const QVariant& item : items) {
        bool ok = false;
        const qint64 id = item.toLongLong(&ok);
        if (!ok || id <= 0)
            return false;
        ids->append(quintptr(id));
    }
    return true;
}

// A drop is taken when the target is of the same kind as the dragged item's present parent but is
// not that parent. A frame of set A can go onto set B, but not onto A or onto a collection. The
// drop position is ignored, since rows are sorted by name.
bool GMEOutlineController::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                           const QModelIndex& parent) const
{
    QList<quintptr> ids;
    if (!decodeDrag(data, &ids))
        return false;
    ManagedObject* last = recordForId(ids.last());
    ManagedObject* target = itemForIndex(parent);
    if (!last || !target)
        return false; // the top level takes nothing
    // The map knows only rows listed since the last reset, so for others the parent is taken from
    // the record itself.
    const quintptr lastParent = m_parentOf.contains(ids.last()) ? m_parentOf.value(ids.last())
                                                               : idForRecord(parentRecordOf(last));
    const quintptr targetId = idForIndex(parent);
    if (targetId == lastParent)
        return false;
    return kindOfId(targetId) == kindOfId(lastParent) && kindOfId(lastParent) != KindNone;
}

bool GMEOutlineController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    // The view's earlier check is repeated, because records may have changed in the meantime and
    // the code below needs a valid target.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QList<quintptr> ids;
    decodeDrag(data, &ids);
    ManagedObject* target = itemForIndex(parent);
    // canDropMimeData leaves only sets and collections as targets, so a target that is not a set
    // is a collection and takes sets.
    const Kind wanted = kindOfRecord(target) == KindSet ? KindFrame : KindSet;
    // All records are looked up and checked before the first one moves, so a refused drop leaves
    // the library unchanged.
    QList<ManagedObject*> records;
    for (quintptr id : ids) {
        ManagedObject* record = recordForId(id);
        // A record deleted since the drag began, or one that cannot go into
        // the target, spoils the whole drop: nothing moves.
        if (!record || kindOfRecord(record) != wanted)
            return false;
        records.append(record);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (ManagedObject* record : records) {
        if (wanted == KindFrame) {
            auto* frame = static_cast<Frame*>(record);
            // A record already in the target is skipped and keeps its modification time. This can
            // happen because only the last dragged item's parent was compared with the target.
            if (frame->frameset() == target)
                continue;
            frame->setFrameset(static_cast<FrameSet*>(target));
            frame->setLastModified(now);
        } else {
            auto* set = static_cast<FrameSet*>(record);
            if (set->framecollection() == target)
                continue;
            set->setFramecollection(static_cast<FrameCollection*>(target));
            set->setLastModified(now);
        }
    }
    if (UndoManager* undo = m_stores.library->undoManager())
        undo->setActionName(tr("Move"));
    // The moved rows now belong to other child lists, so the cached ones have to be read again.
    reloadFromDB();
    return true;
}

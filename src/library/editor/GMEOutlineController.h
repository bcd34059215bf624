#pragma once

#include "FrameEditorStores.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeView>

class Frame;
class FrameCollection;
class FrameSet;
class GMEFrameTypesController;
class GMEOutlineCell;
class GMFEWindowController;
class ManagedObject;
class QMenu;
class QMRAnalytics;

// The frame editor's outline of the whole library: collections, their sets and
// the sets' frames, each level sorted by name without regard to case. Through
// it records are added, duplicated, renamed in place, deleted (asking first for
// frames in use and for sets and collections that are not empty), moved by
// dragging (frames onto sets, sets onto collections) and frames searched by name.
//
// The tree model's items are stable record ids (entity and row), never
// pointers. Each parent's sorted children are taken once per reset of the
// model, for the search text of that moment, so the rows a view is told about
// always agree with the rows it gets, whatever changes in the store meanwhile;
// every change made here resets the model.
class GMEOutlineController : public QAbstractItemModel {
    Q_OBJECT
public:
    // Tags of the add menu's entries.
    static constexpr int kAddFrameTag = 1;
    static constexpr int kAddSetTag = 2;
    static constexpr int kDuplicateFrameTag = 11;

    // Its usage events go to `analytics`, which outlives it.
    GMEOutlineController(FrameEditorStores stores, QMRAnalytics& analytics, QTreeView* outlineView,
                         QObject* parent = nullptr);
    ~GMEOutlineController() override;

    void setWindowController(GMFEWindowController* controller) { m_windowController = controller; }
    void setFrameTypesController(GMEFrameTypesController* controller) { m_frameTypes = controller; }

    QTreeView* outlineView() const { return m_outlineView; }
    // The add menu: "Add Collection", "Add Set" (tag 2), "Add Frame" (tag 1),
    // "Duplicate Frame" (tag 11); its entries are enabled as it opens.
    QMenu* addMenu() const { return m_addMenu; }

    // Actions.
    void addCollection();
    void addSet();
    void addFrame();
    void duplicateFrame();
    void deleteAction(); // delete:
    void deleteFromOutlineView();
    void frameSearchFieldChanged(const QString& text);

    // Fetches the collections again, reloads the tree and selects again the
    // record that was selected.
    void reloadFromDB();
    // Selects the record's row alone; a record without a visible row leaves
    // nothing selected.
    void selectItem(ManagedObject* record);
    // Selects the record and starts editing its name.
    void editItem(ManagedObject* record);
    // Re-sorts the record's level and keeps it selected.
    void changedNameFor(ManagedObject* record);
    void refreshOutlineView();
    void clearSortedCache();
    // Keeps only the selected rows that share the first one's parent, and shows
    // the record at the selected row in the window.
    void handleOutlineViewSelectionChange();
    // Whether a saved template, a variation or an open document uses the frame.
    bool checkIfFrameIsUsedByTemplates(Frame* frame);
    // Collapses the collections that hold no frame matching the search.
    void expandWhereFramesAre();
    void menuNeedsUpdate(QMenu* menu);

    // Queries.
    QList<FrameCollection*> arrangedCollections() const;
    ManagedObject* itemForIndex(const QModelIndex& index) const; // null for the root or a deleted record
    QModelIndex indexForItem(ManagedObject* record) const;       // invalid when not in the tree
    // The record at the most recently selected row; null without a selection.
    ManagedObject* itemAtSelectedRow() const;
    QList<ManagedObject*> selectedItems() const; // in row order
    bool isItemExpanded(ManagedObject* record) const;
    void expandItem(ManagedObject* record, bool expandChildren = false);
    void collapseAll();

    static QString outlineItemsMimeType();

    // The tree model (one column, the record's name).
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Renames: a text that is empty once spaces and tabs are trimmed from both
    // ends is refused; otherwise stored as typed, stamped and re-sorted.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // Refused (null) when the last dragged item is a collection.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Moves all dragged records or none.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Rows leave only by deletion here, never as the end of a drag.

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Kind : quintptr { KindNone = 0, KindCollection = 1, KindSet = 2, KindFrame = 3 };
    static quintptr idForRecord(const ManagedObject* record);
    static Kind kindOfId(quintptr id) { return Kind(id >> 60); }
    static Kind kindOfRecord(const ManagedObject* record);
    ManagedObject* recordForId(quintptr id) const;
    quintptr idForIndex(const QModelIndex& index) const;
    const QList<quintptr>& childrenOf(quintptr parent) const;
    void fetchCollections();
    // Resets the model, keeping the open branches and (by record) the selection.
    void resetModel(bool refetchCollections);
    QSet<quintptr> expandedIds() const;
    void restoreExpanded(const QSet<quintptr>& ids);
    bool hasVisibleRow(const QModelIndex& index) const;
    QList<QModelIndex> selectedRowsInOrder() const;
    QSet<QString> usedFrameGUIDs() const;
    // Deletes the records as one undo step and shows the tree again.
    void deleteRecords(const QList<ManagedObject*>& records);
    bool decodeDrag(const QMimeData* data, QList<quintptr>* ids) const;
    ManagedObject* parentRecordOf(ManagedObject* record) const;
    void track(const QString& action) const;

    FrameEditorStores m_stores;
    QMRAnalytics& m_analytics;
    QPointer<QTreeView> m_outlineView;
    GMFEWindowController* m_windowController = nullptr;
    GMEFrameTypesController* m_frameTypes = nullptr;
    QMenu* m_addMenu = nullptr;
    GMEOutlineCell* m_outlineCell = nullptr;
    QString m_searchText;
    QString m_dragToken; // names this outline's drags; other drags are refused

    QList<quintptr> m_collections;
    bool m_clearSortedCache = false;
    // Children by (parent, search text), and each child's parent and row, all
    // taken since the last reset.
    mutable QHash<QPair<quintptr, QString>, QList<quintptr>> m_children;
    mutable QHash<quintptr, quintptr> m_parentOf;
    mutable QHash<quintptr, int> m_rowOf;
    bool m_normalisingSelection = false;
};

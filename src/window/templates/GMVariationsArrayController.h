#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <functional>

class ManagedObjectContext;
class QItemSelectionModel;
class Variation;

// The list behind the templates and variations browsers: the Variation
// records of one store in the order they were made (the content), those the
// filter lets through (the arranged objects, the model's rows) and the
// selection. It follows the store's change signal, so every window showing
// the same store shows the same records, and a record deleted anywhere
// leaves every list.
//
// The selected objects are listed in row order; "the last selected object"
// is the selected one with the highest row. Adding a record drops the filter
// and selects the record; removing rows deletes their records from the store.
class GMVariationsArrayController : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };

    explicit GMVariationsArrayController(QObject* parent = nullptr);
    ~GMVariationsArrayController() override;

    ManagedObjectContext* content() const;
    // Shows the Variations of the context (null empties the list).
    void setContent(ManagedObjectContext* context);
    // Whether names can be edited in the list (templates have names, snapshots none).
    void setNamesEditable(bool editable) { m_namesEditable = editable; }

    using FilterPredicate = std::function<bool(const Variation& record)>;
    void setFilterPredicate(FilterPredicate predicate);
    bool hasFilterPredicate() const { return bool(m_filter); }

    const QList<Variation*>& arrangedObjects() const { return m_arranged; }
    Variation* objectAtRow(int row) const;
    int rowOfObject(const Variation* record) const; // -1 when not arranged

    QItemSelectionModel* selectionModel() const { return m_selection; }
    QList<int> selectionIndexes() const; // ascending
    QList<Variation*> selectedObjects() const;
    Variation* lastSelectedObject() const;
    // Selects exactly those of the records that are arranged.
    void setSelectedObjects(const QList<Variation*>& records);

    // The record (already in the content's store) shows and is selected; the filter goes.
    void addObject(Variation* record);
    // Deletes the records at those rows from the store.
    void removeObjectsAtArrangedObjectIndexes(const QList<int>& rows);
    // Reads the store again and brings the rows up to date, keeping the selection.
    void rearrangeObjects();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The selected objects may be others now.
    void selectionDidChange();

private:
    QList<Variation*> fetchArranged() const;
    void noteSelection();

    QPointer<ManagedObjectContext> m_context;
    QMetaObject::Connection m_changes;
    QList<Variation*> m_arranged;
    FilterPredicate m_filter;
    QItemSelectionModel* m_selection = nullptr;
    QList<Variation*> m_lastSelection;
    bool m_namesEditable = false;
};

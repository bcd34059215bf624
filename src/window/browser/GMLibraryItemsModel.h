#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

class GMLibraryIconLoader;
class ManagedObject;

// The records of the level the library browser shows, for its grid: the
// name (Qt::DisplayRole), the tile picture as it arrives from the icon loader
// (Qt::DecorationRole, a QImage; null until drawn), whether the record has no
// picture at all (GMLibraryItemView::kNoIconRole) and the record itself
// (kRecordRole). Main thread only.
class GMLibraryItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRecordRole = Qt::UserRole + 41;

    explicit GMLibraryItemsModel(GMLibraryIconLoader* loader, QObject* parent = nullptr);

    // Shows these records (a new level or a fresh fetch).
    void setRecords(const QList<ManagedObject*>& records);
    const QList<ManagedObject*>& records() const { return m_records; }

    // The record's name or picture changed: its tile is drawn again.
    void recordChanged(ManagedObject* record);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void iconReady(ManagedObject* record);

    QPointer<GMLibraryIconLoader> m_loader;
    QList<ManagedObject*> m_records;
    QHash<ManagedObject*, qsizetype> m_rows;
};

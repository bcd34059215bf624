/*
 * Feeds the grid from a flat list of record pointers and a reverse map from record to row.
 * setRecords() replaces both within one model reset. When the loader reports a finished picture,
 * iconReady() finds the row through the map and has that tile painted again, which brings the view
 * back to data() and so to the loader.
 */
#include "GMLibraryItemsModel.h"

#include "GMLibraryIconLoader.h"
#include "GMLibraryItemView.h"
#include "ManagedObject.h"
#include "StringExtras.h"

GMLibraryItemsModel::GMLibraryItemsModel(GMLibraryIconLoader* loader, QObject* parent)
    : QAbstractListModel(parent), m_loader(loader)
{
    if (loader)
        connect(loader, &GMLibraryIconLoader::iconReady, this, &GMLibraryItemsModel::iconReady);
}

void GMLibraryItemsModel::setRecords(const QList<ManagedObject*>& records)
{
    beginResetModel();
    m_records = records;
    // The map must match m_records: iconReady() and recordChanged() turn its row straight into an
    // index.
    m_rows.clear();
    for (qsizetype row = 0; row < m_records.size(); ++row)
        m_rows.insert(m_records[row], row);
    endResetModel();
}

int GMLibraryItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant GMLibraryItemsModel::data(const QModelIndex& index, int role) const
{
    // value() answers null for a row past the end, which gives an empty answer for each role.
    ManagedObject* record = index.isValid() ? m_records.value(index.row()) : nullptr;
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return record->isDeleted() ? QVariant() : record->valueForKey(QStringLiteral("name"));
    case Qt::ToolTipRole:
        return record->isDeleted() ? QVariant() : QVariant(qm_plainTextToolTip(record->valueForKey(QStringLiteral("name")).toString()));
    case Qt::DecorationRole: {
        const QImage icon = m_loader ? m_loader->iconForRecord(record) : QImage();
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case GMLibraryItemView::kNoIconRole:
        return m_loader && m_loader->hasNoIcon(record);
    case kRecordRole:
        return QVariant::fromValue(record);
    default:
        return {};
    }
}

void GMLibraryItemsModel::iconReady(ManagedObject* record)
{
    const qsizetype row = m_rows.value(record, -1);
    // A picture can arrive after its level was replaced; its record then has no row.
    if (row < 0)
        return;
    const QModelIndex changed = index(int(row));
    emit dataChanged(changed, changed, {Qt::DecorationRole, GMLibraryItemView::kNoIconRole});
}

void GMLibraryItemsModel::recordChanged(ManagedObject* record)
{
    const qsizetype row = m_rows.value(record, -1);
    if (row >= 0)
        emit dataChanged(index(int(row)), index(int(row)));
}

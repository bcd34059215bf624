#pragma once

#include <QStyledItemDelegate>

// The cell of every row of the frame editor's outline: an editable name that
// is shortened in the middle when it does not fit.
class GMEOutlineCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

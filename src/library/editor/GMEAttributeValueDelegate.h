#pragma once

#include <QStyledItemDelegate>

class GMEAttributesController;

// Draws and edits the attribute table's cells by their kind: pictures scaled
// into the row, colours as swatches, flags as check boxes, texts and numbers
// in a line editor. The row a drag of frame graphics would land on is marked.
class GMEAttributeValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GMEAttributeValueDelegate(GMEAttributesController* controller, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    GMEAttributesController* m_controller;
};

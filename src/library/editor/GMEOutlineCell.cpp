/*
 * Sets middle elision last, after the base class has filled the option.
 */
#include "GMEOutlineCell.h"

void GMEOutlineCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
}

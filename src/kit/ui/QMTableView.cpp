/*
 * Emits its signal on gaining focus, before QTableView's own handling runs.
 */
#include "QMTableView.h"

QMTableView::QMTableView(QWidget* parent)
    : QTableView(parent)
{
}

void QMTableView::focusInEvent(QFocusEvent* event)
{
    emit firstResponderNotification(this);
    QTableView::focusInEvent(event);
}

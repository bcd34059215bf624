#include "QMCollectionView.h"

#include <QKeyEvent>

QMCollectionView::QMCollectionView(QWidget* parent)
    : QListView(parent)
{
}

bool QMCollectionView::passesKeyToParent(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace: // the "Delete" key of other keyboards
    case Qt::Key_Delete:    // forward delete
    case Qt::Key_Return:
    case Qt::Key_Enter:     // keypad
        return true;
    default:
        return event->text() == QLatin1String(" ");
    }
}

void QMCollectionView::keyPressEvent(QKeyEvent* event)
{
    if (passesKeyToParent(event)) {
        event->ignore(); // an ignored key event travels on to the parent widget
        return;
    }
    QListView::keyPressEvent(event);
}

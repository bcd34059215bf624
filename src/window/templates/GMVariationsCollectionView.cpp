#include "GMVariationsCollectionView.h"

#include "GMVariationItemDelegate.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

GMVariationsCollectionView::GMVariationsCollectionView(bool showsNames, QWidget* parent)
    : QMCollectionView(parent), m_delegate(new GMVariationItemDelegate(showsNames, this))
{
    setItemDelegate(m_delegate);
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setGridSize(m_delegate->tileSize());
    setSpacing(0);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(showsNames ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                               : QAbstractItemView::NoEditTriggers);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, QColor(72, 72, 72));
    colors.setColor(QPalette::Window, QColor(72, 72, 72));
    setPalette(colors);
    connect(this, &QAbstractItemView::doubleClicked, this, &GMVariationsCollectionView::itemDoubleClicked);
    // The user scrolling takes over from a tile being revealed.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_revealed = QPersistentModelIndex(); });
}

void GMVariationsCollectionView::reveal(const QModelIndex& index)
{
    m_revealed = index;
    if (index.isValid())
        scrollTo(index);
}

void GMVariationsCollectionView::updateGeometries()
{
    QMCollectionView::updateGeometries();
    if (m_revealed.isValid())
        scrollTo(m_revealed);
}

void GMVariationsCollectionView::wheelEvent(QWheelEvent* event)
{
    m_revealed = QPersistentModelIndex();
    QMCollectionView::wheelEvent(event);
}

void GMVariationsCollectionView::mousePressEvent(QMouseEvent* event)
{
    m_revealed = QPersistentModelIndex();
    QMCollectionView::mousePressEvent(event);
}

void GMVariationsCollectionView::keyPressEvent(QKeyEvent* event)
{
    m_revealed = QPersistentModelIndex();
    QMCollectionView::keyPressEvent(event);
}

bool GMVariationsCollectionView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // A click on a selected tile renames only when it lands on the name.
    if (trigger == SelectedClicked && event &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)) {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!GMVariationItemDelegate::nameRect(visualRect(index)).contains(point))
            return false;
    }
    return QMCollectionView::edit(index, trigger, event);
}

void GMVariationsCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key asks for the current tile's menu (the first selected one's
    // without a current tile), shown over that tile.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
    if (fromKeyboard && !index.isValid() && !selectionModel()->selectedIndexes().isEmpty())
        index = selectionModel()->selectedIndexes().first();
    if (!index.isValid())
        return;
    if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    QPoint at = event->globalPos();
    if (fromKeyboard) {
        scrollTo(index);
        at = viewport()->mapToGlobal(visualRect(index).center());
    }
    emit contextMenuRequested(index, at);
}

void GMVariationsCollectionView::resizeEvent(QResizeEvent* event)
{
    // The columns share the width, so that the tiles stand centred in the
    // panel. The list keeps room for a vertical scroll bar when it lays out
    // wrapping rows, so that room is left out here too.
    const QSize tile = m_delegate->tileSize();
    const int width = maximumViewportSize().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) - 2;
    const int columns = std::max(1, width / tile.width());
    setGridSize(QSize(std::max(tile.width(), width / columns), tile.height()));
    QMCollectionView::resizeEvent(event);
}

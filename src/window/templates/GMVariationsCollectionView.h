#pragma once

#include "QMCollectionView.h"

#include <QPersistentModelIndex>

class GMVariationItemDelegate;

// The grid of the templates and variations browsers: tiles of 92 x 92 icons
// (with names for templates) flowing in rows, several selectable at once. It
// leaves Return, Enter, space, Backspace and Delete to the browser (as every
// collection view does) and reports double clicks and context-menu requests
// on a tile. A click on the name of a selected tile edits the name.
class GMVariationsCollectionView : public QMCollectionView {
    Q_OBJECT
public:
    explicit GMVariationsCollectionView(bool showsNames, QWidget* parent = nullptr);

    // A name is being edited in place.
    bool isEditing() const { return state() == EditingState; }
    using QMCollectionView::edit;
    // Scrolls the tile into view, and again each time the grid is laid out
    // anew (its panel opening grows it from nothing, a resize) until the user
    // scrolls, clicks or types in it: a tile revealed while the panel opens
    // is in view once it has opened.
    void reveal(const QModelIndex& index);

signals:
    void itemDoubleClicked(const QModelIndex& index);
    // A right click on a tile, or the Menu key on the current one, which is
    // selected by then; the position is the pointer's, or the tile's centre.
    void contextMenuRequested(const QModelIndex& index, const QPoint& globalPosition);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    GMVariationItemDelegate* m_delegate;
    QPersistentModelIndex m_revealed;
};

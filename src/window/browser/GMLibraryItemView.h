#pragma once

#include <QPointer>
#include <QSize>
#include <QStyledItemDelegate>

class GMLibraryItemViewProtocol;
class QAbstractItemView;
class QHelpEvent;
class QMenu;

// The tile of the browsers' grids (library, templates, variations): paints a
// record's icon (Qt::DecorationRole, a QImage) above its name
// (Qt::DisplayRole) at the tile size, and turns the tile's mouse gestures
// into calls on the browser:
// - a double click (after the click that selected the tile) calls
//   doubleClick() with the modifier keys of that click;
// - a right click selects exactly the tile under the pointer and shows the
//   browser's libraryPopUpMenu(); outside every tile there is no menu;
// - the Menu key shows that menu over the current tile (selecting it when
//   it is not).
//
// A record whose icon is still being drawn shows an empty well; one without
// any icon (kNoIconRole true) shows the bundle's "NoIcon" picture. A name the
// tile has to cut short shows whole in the tile's tool tip.
// Geometry is in the view's viewport coordinates (y down).
class GMLibraryItemView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // True for a record that has no icon at all (not merely one still loading).
    static constexpr int kNoIconRole = Qt::UserRole + 40;
    static constexpr int kIconSide = 92;
    static constexpr int kNamePixelSize = 11;

    // Installs itself as the view's delegate and watches its viewport.
    GMLibraryItemView(QAbstractItemView* view, GMLibraryItemViewProtocol* delegate);
    ~GMLibraryItemView() override;

    GMLibraryItemViewProtocol* delegate() const { return m_delegate; }
    void setDelegate(GMLibraryItemViewProtocol* delegate) { m_delegate = delegate; }

    // The tile's size and how many lines its name may take.
    QSize tileSize() const { return m_tileSize; }
    void setTileSize(const QSize& size, int nameLines);
    int nameLines() const { return m_nameLines; }
    // Where the icon and the name go inside a tile's rectangle.
    QRect iconRectInTile(const QRect& tile) const;
    QRect nameRectInTile(const QRect& tile) const;

    // The menu for a right click at the point: selects that tile alone and
    // answers the browser's menu (the browser keeps it); null outside tiles.
    QMenu* menuForPoint(const QPoint& viewportPoint);
    // The menu for the Menu key: the current tile's (selected when it is not),
    // with the tile's centre on the screen in globalPosition; null without one.
    QMenu* menuForCurrentItem(QPoint* globalPosition);

    // The name broken into at most `lines` lines of the width, the last one
    // elided when the text goes on; `cut` tells whether part of it is left out.
    static QStringList wrappedName(const QString& name, const QFont& font, double width, int lines,
                                   bool* cut = nullptr);
    // Shows the whole name as the tool tip of a tile that cut it (plain text),
    // and no tip for one that shows it whole. Answers whether a tip shows.
    static bool showNameToolTip(const QString& name, bool cut, QHelpEvent* event, QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractItemView> m_view;
    QPointer<QWidget> m_viewport; // watched for context menus
    GMLibraryItemViewProtocol* m_delegate = nullptr;
    QSize m_tileSize{112, 124};
    int m_nameLines = 1;
};

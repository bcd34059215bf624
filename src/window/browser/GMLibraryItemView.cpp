/*
 * Draws the tiles of an item view, picture above and name below, and turns mouse and keyboard
 * requests on them into calls to the browser behind m_delegate. Painting and tool tips share the
 * same geometry and wrapping functions, so a tip appears just where the painted name was
 * shortened. Double clicks come through the view's delegate calls, while context menus are caught
 * by event filters on the view and its viewport. Both menu routes settle the selection before they
 * ask the browser for its menu.
 */
#include "GMLibraryItemView.h"

#include "AppStyle.h"
#include "GMLibraryItemViewProtocol.h"
#include "NamedImages.h"
#include "StringExtras.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace {

constexpr int kTopMargin = 6;
constexpr int kNameGap = 5;

QFont nameFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(GMLibraryItemView::kNamePixelSize);
    return font;
}

} // namespace

// Breaks a name into at most the given number of lines, none wider than width as far as eliding
// allows. If cut is given it is set to whether any line lost text to an ellipsis.
QStringList GMLibraryItemView::wrappedName(const QString& name, const QFont& font, double width, int lines, bool* cut)
{
    const QFontMetricsF metrics(font);
    bool shortened = false;
    const auto elided = [&](const QString& text) {
        const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
        // Stays true once any line has been shortened, whatever the later lines do.
        shortened = shortened || shown != text;
        return shown;
    };
    QStringList result;
    // A single permitted line, or a name that fits on one, needs no layout.
    if (lines <= 1 || metrics.horizontalAdvance(name) <= width) {
        result << elided(name);
    } else {
        QTextLayout layout(name, font);
        layout.beginLayout();
        while (result.size() < lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // The last permitted line takes the whole rest of the name, not just what the layout
            // would put there. With two lines, a name needing three thus shows its second line
            // ending in an ellipsis, and the cut is noticed.
            if (result.size() == lines - 1) {
                result << elided(name.mid(line.textStart()));
                break;
            }
            // A word longer than the line is cut too.
            result << elided(name.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    if (cut)
        *cut = shortened;
    return result;
}

bool GMLibraryItemView::showNameToolTip(const QString& name, bool cut, QHelpEvent* event, QAbstractItemView* view)
{
    // A tip left from another tile is hidden, and the ignored event tells Qt that nothing was
    // shown here.
    if (!cut || name.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), qm_plainTextToolTip(name), view);
    return true;
}

GMLibraryItemView::GMLibraryItemView(QAbstractItemView* view, GMLibraryItemViewProtocol* delegate)
    : QStyledItemDelegate(view), m_view(view), m_delegate(delegate)
{
    // The view does not own its delegate through this call; the parent given to the base
    // constructor does.
    view->setItemDelegate(this);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
    // The Menu key's request goes to the view itself.
    view->installEventFilter(this);
}

GMLibraryItemView::~GMLibraryItemView()
{
    // The tile forgets the browser before it goes.
    m_delegate = nullptr;
}

void GMLibraryItemView::setTileSize(const QSize& size, int nameLines)
{
    m_tileSize = size;
    // At least one line is kept, so wrappedName always has a line to fill.
    m_nameLines = std::max(1, nameLines);
    // Makes the view lay out its items again; the invalid index stands for no single item, as the
    // size applies to the whole grid.
    emit sizeHintChanged(QModelIndex());
}

QRect GMLibraryItemView::iconRectInTile(const QRect& tile) const
{
    return QRect(tile.left() + (tile.width() - kIconSide) / 2, tile.top() + kTopMargin, kIconSide, kIconSide);
}

// The name starts 5 pixels under the icon and leaves 4 at each side and 2 at the bottom: a tile
// 120 wide gives it 112. QRect's bottom is the last row inside, hence the + 1 in both places. A
// tile too low for a name gets height zero, not a negative one.
QRect GMLibraryItemView::nameRectInTile(const QRect& tile) const
{
    const QRect icon = iconRectInTile(tile);
    const int top = icon.bottom() + 1 + kNameGap;
    return QRect(tile.left() + 4, top, tile.width() - 8, std::max(0, tile.bottom() + 1 - top - 2));
}

QSize GMLibraryItemView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_tileSize;
}

void GMLibraryItemView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect tile = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = m_view && m_view->hasFocus();

    if (selected)
        AppStyle::drawSelection(painter, QRectF(tile).adjusted(2, 1, -2, -1), AppStyle::palette(AppStyle::Area::Dark),
                                focused);

    const QRect iconBox = iconRectInTile(tile);
    const QImage icon = qvariant_cast<QImage>(index.data(Qt::DecorationRole));
    if (!icon.isNull()) {
        // The picture comes drawn at the box's size, shadow and all.
        const QSizeF size = icon.deviceIndependentSize().scaled(QSizeF(iconBox.size()), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(iconBox.left() + (iconBox.width() - size.width()) / 2,
                                  iconBox.top() + (iconBox.height() - size.height()) / 2, size.width(), size.height()),
                           icon);
    } else if (index.data(kNoIconRole).toBool()) {
        // Reached when the loader has given up on a picture, which the extra role tells apart from
        // one still being made. If the placeholder image is missing too, the area stays blank.
        const QImage none = NamedImages::imageNamed(QStringLiteral("NoIcon"));
        if (!none.isNull()) {
            const QSizeF size = none.deviceIndependentSize().scaled(QSizeF(iconBox.size()), Qt::KeepAspectRatio);
            painter->drawImage(QRectF(iconBox.left() + (iconBox.width() - size.width()) / 2,
                                      iconBox.top() + (iconBox.height() - size.height()) / 2, size.width(),
                                      size.height()),
                               none);
        }
    } else {
        // Still being drawn: an empty well where the icon will be.
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, 16));
        painter->drawRoundedRect(QRectF(iconBox).adjusted(4, 4, -4, -4), 4, 4);
    }

    const QString name = index.data(Qt::DisplayRole).toString();
    if (!name.isEmpty()) {
        const QFont font = nameFont();
        painter->setFont(font);
        const QFontMetricsF metrics(font);
        const QRect nameBox = nameRectInTile(tile);
        const QStringList lines = wrappedName(name, font, nameBox.width(), m_nameLines);
        // drawText with a point places the baseline there, so the first line is lowered by the
        // ascent to start at the top of the box.
        double baseline = nameBox.top() + metrics.ascent();
        for (const QString& line : lines) {
            const double x = nameBox.left() + (nameBox.width() - metrics.horizontalAdvance(line)) / 2;
            // The line is drawn twice, first in translucent black one pixel lower, as a shadow
            // that keeps light text readable.
            painter->setPen(QColor(0, 0, 0, 130));
            painter->drawText(QPointF(x, baseline + 1), line);
            painter->setPen(selected ? QColor(255, 255, 255) : QColor(222, 222, 222));
            painter->drawText(QPointF(x, baseline), line);
            baseline += metrics.lineSpacing();
        }
    }
    painter->restore();
}

bool GMLibraryItemView::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole name, where the tile had to cut it short.
    const QString name = index.data(Qt::DisplayRole).toString();
    bool cut = false;
    // Wraps again with the font, width and line count that paint uses; only the cut flag is
    // wanted. A different width here would make tips disagree with what the tile shows.
    wrappedName(name, nameFont(), nameRectInTile(option.rect).width(), m_nameLines, &cut);
    return showNameToolTip(name, cut, event, view);
}

bool GMLibraryItemView::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A left double click on a tile counts as handled even without a browser to tell, so the
        // base class does not see it. Other buttons go on to the base.
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            if (m_delegate)
                m_delegate->doubleClick(this, mouse->modifiers());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Finds the menu for a click at a point in viewport coordinates; null over empty space.
QMenu* GMLibraryItemView::menuForPoint(const QPoint& viewportPoint)
{
    if (!m_view)
        return nullptr;
    const QModelIndex index = m_view->indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    // The clicked tile becomes the sole selection first, even when it was one of several selected,
    // so the menu's commands apply to it.
    if (QItemSelectionModel* selection = m_view->selectionModel())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    return m_delegate ? m_delegate->libraryPopUpMenu() : nullptr;
}

// The keyboard's counterpart of menuForPoint: it works on the current tile, or on a selected one
// when there is no current tile. The position is written only when a tile was found.
QMenu* GMLibraryItemView::menuForCurrentItem(QPoint* globalPosition)
{
    if (!m_view)
        return nullptr;
    QItemSelectionModel* selection = m_view->selectionModel();
    QModelIndex index = m_view->currentIndex();
    if (!index.isValid() && selection && !selection->selectedIndexes().isEmpty())
        index = selection->selectedIndexes().first();
    if (!index.isValid())
        return nullptr;
    // Unlike a mouse click, this leaves a selection that already includes the tile as it is, so
    // several selected tiles stay selected.
    if (selection && !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Must precede visualRect, which gives the tile's place at the present scroll position;
    // otherwise the menu could open outside the visible area.
    m_view->scrollTo(index);
    if (globalPosition)
        *globalPosition = m_view->viewport()->mapToGlobal(m_view->visualRect(index).center());
    return m_delegate ? m_delegate->libraryPopUpMenu() : nullptr;
}

bool GMLibraryItemView::eventFilter(QObject* watched, QEvent* event)
{
    // The event first, then the viewport kept when the filter went on: the
    // view may be half destroyed when its viewport sends its last events.
    if (event->type() == QEvent::ContextMenu && m_view && watched == m_viewport) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        if (QMenu* menu = menuForPoint(request->pos()))
            menu->popup(request->globalPos());
        // Consumed even when there is no menu, so a click on empty space goes no further.
        return true;
    }
    if (m_view && watched == m_view.data()) {
        // The view is no editor: the base's handling of editors' keys (Tab,
        // Escape) stays out of it.
        if (event->type() != QEvent::ContextMenu
            || static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard)
            return false;
        // Filled by menuForCurrentItem whenever it returns a menu, so popup does not see it unset.
        QPoint at;
        if (QMenu* menu = menuForCurrentItem(&at))
            menu->popup(at);
        return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

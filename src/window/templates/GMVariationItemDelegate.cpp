/*
 * Draws one grid tile, answers its tool tip and places its rename editor, all from the same few
 * constants and two rectangle helpers. Painting, the tool tip and the editor take their area from
 * nameRect, and the first two also share one font, so what is measured matches what is drawn.
 * Everything shown is read from the model by role at the moment of use; the only state kept here
 * is whether names are shown. That flag changes the tile height and switches off the name, its
 * tool tip and editing.
 */
#include "GMVariationItemDelegate.h"

#include "AppStyle.h"
#include "GMLibraryItemView.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

GMVariationItemDelegate::GMVariationItemDelegate(bool showsNames, QObject* parent)
    : QStyledItemDelegate(parent), m_showsNames(showsNames)
{
}

QSize GMVariationItemDelegate::tileSize() const
{
    // With names a tile is 92 + 12 + 10 = 114 wide and 92 + 12 + 32 = 136 high; without them the
    // height is 104.
    return {kIconSide + 2 * kPadding + 10, kIconSide + 2 * kPadding + (m_showsNames ? kNameHeight : 0)};
}

QRect GMVariationItemDelegate::iconRect(const QRect& tile)
{
    // Centred across whatever width the tile has: 11 pixels from the left in a 114 wide tile.
    return {tile.x() + (tile.width() - kIconSide) / 2, tile.y() + kPadding, kIconSide, kIconSide};
}

QRect GMVariationItemDelegate::nameRect(const QRect& tile)
{
    // In a 114 x 136 tile this is 106 x 30, starting 101 pixels down, so it ends 5 pixels above
    // the tile's bottom edge.
    return {tile.x() + 4, tile.y() + kPadding + kIconSide + 3, tile.width() - 8, kNameHeight - 2};
}

QSize GMVariationItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return tileSize();
}

QFont GMVariationItemDelegate::nameFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(kNameFontSize);
    return font;
}

void GMVariationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    // The view uses one painter for all its tiles, so the hints, pen and font set here must not
    // leak into the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect tile = option.rect;
    const QRect square = iconRect(tile);
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.widget && option.widget->hasFocus();

    // A selected tile looks as a selected library tile does.
    if (selected)
        AppStyle::drawSelection(painter, QRectF(tile).adjusted(2, 1, -2, -1), AppStyle::palette(AppStyle::Area::Dark),
                                focused);

    // The icon keeps its proportions inside the square.
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    QRectF target = square;
    if (!icon.isNull()) {
        // Only the ratio of the pixel size counts, not the image's device pixel ratio: a 200 x 100
        // image becomes 92 x 46 and sits 23 pixels below the square's top.
        const QSizeF size = QSizeF(icon.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatio);
        target = QRectF(square.x() + (square.width() - size.width()) / 2,
                        square.y() + (square.height() - size.height()) / 2, size.width(), size.height());
        painter->drawImage(target, icon);
    } else {
        painter->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // The half pixel inset puts the one pixel pen on pixel centres and keeps the outline
        // inside the square.
        painter->drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    if (m_showsNames) {
        const QString name = index.data(Qt::DisplayRole).toString();
        const QRect area = nameRect(tile);
        const QFont font = nameFont(option.font);
        const QFontMetricsF metrics(font);
        const QStringList lines = GMLibraryItemView::wrappedName(name, font, area.width(), kNameLines);
        painter->setFont(font);
        painter->setPen(selected ? QColor(255, 255, 255) : QColor(225, 225, 225));
        // drawText with a point takes the baseline, not the top of the text, hence the ascent for
        // the first line.
        double baseline = area.top() + metrics.ascent();
        for (const QString& line : lines) {
            const double x = area.left() + (area.width() - metrics.horizontalAdvance(line)) / 2;
            painter->drawText(QPointF(x, baseline), line);
            baseline += metrics.lineSpacing();
        }
    }
    painter->restore();
}

bool GMVariationItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (!m_showsNames || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole name, where the tile had to cut it short.
    const QString name = index.data(Qt::DisplayRole).toString();
    bool cut = false;
    // Font, width and line count must be those paint uses, or the tip would disagree with what the
    // tile shows as cut.
    GMLibraryItemView::wrappedName(name, nameFont(option.font), nameRect(option.rect).width(), kNameLines, &cut);
    return GMLibraryItemView::showNameToolTip(name, cut, event, view);
}

QWidget* GMVariationItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex&) const
{
    // A null editor means the view opens none, even if the model calls the item editable.
    if (!m_showsNames)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignHCenter);
    QFont font = editor->font();
    font.setPixelSize(kNameFontSize);
    editor->setFont(font);
    return editor;
}

void GMVariationItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const
{
    // One line over the name's first line.
    const QRect area = nameRect(option.rect);
    // Starts 2 pixels above the name area and is 6 pixels higher than the text, leaving room for
    // the line edit's frame.
    editor->setGeometry(area.x(), area.y() - 2, area.width(), QFontMetrics(editor->font()).height() + 6);
}

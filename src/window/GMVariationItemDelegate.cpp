/*
 * Paints and edits the tiles of an item view: an icon in a square and, if m_showsNames is set, its
 * name below. tileSize(), iconRect() and nameRect() hold the geometry, and painting and editor
 * placement both go by it, so the line edit opens over the painted name. The text travels between
 * model and editor through QStyledItemDelegate.
 */
#include "GMVariationItemDelegate.h"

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
    // Without names the tile has no name strip, so the flag has to be fixed before the view asks
    // for sizes.
    return {kIconSide + 2 * kPadding + 10, kIconSide + 2 * kPadding + (m_showsNames ? kNameHeight : 0)};
}

QRect GMVariationItemDelegate::iconRect(const QRect& tile)
{
    return {tile.x() + (tile.width() - kIconSide) / 2, tile.y() + kPadding, kIconSide, kIconSide};
}

QRect GMVariationItemDelegate::nameRect(const QRect& tile)
{
    // The strip starts 3 pixels below the icon and ends kPadding - 1 pixels above the bottom of a
    // tile of tileSize().
    return {tile.x() + 2, tile.y() + kPadding + kIconSide + 3, tile.width() - 4, kNameHeight - 2};
}

QSize GMVariationItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return tileSize();
}

void GMVariationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect tile = option.rect;
    const QRect square = iconRect(tile);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        // The half pixel puts the one-pixel outline on whole pixels, which keeps it sharp under
        // antialiasing.
        const QRectF glow = QRectF(square).adjusted(-4.5, -4.5, 4.5, 4.5);
        painter->setPen(QPen(QColor(255, 255, 255, 150), 1));
        painter->setBrush(QColor(255, 255, 255, 60));
        painter->drawRoundedRect(glow, 5, 5);
    }

    // The icon keeps its proportions inside the square.
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    if (!icon.isNull()) {
        // Only the ratio of the icon's size matters, so its device pixel ratio plays no part. In a
        // square of 92, an icon of 184 by 92 becomes 92 by 46 and starts 23 below the top.
        const QSizeF size = QSizeF(icon.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatio);
        const QRectF target(square.x() + (square.width() - size.width()) / 2,
                            square.y() + (square.height() - size.height()) / 2, size.width(), size.height());
        painter->drawImage(target, icon);
    } else {
        // A dashed frame stands in for an item without an icon.
        painter->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(square).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    if (m_showsNames) {
        const QString name = index.data(Qt::DisplayRole).toString();
        const QRect area = nameRect(tile);
        QFont font = option.font;
        font.setPixelSize(kNameFontSize);
        const QFontMetrics metrics(font);
        const QString shown = metrics.elidedText(name, Qt::ElideRight, area.width() - 8);
        painter->setFont(font);
        if (selected && !shown.isEmpty()) {
            // The selected name sits on a lit pill, as in a file browser.
            const int width = std::min(area.width(), metrics.horizontalAdvance(shown) + 10);
            const QRectF pill(area.x() + (area.width() - width) / 2.0, area.y() + 0.5, width, area.height() - 1);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(62, 110, 190));
            painter->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
        painter->setPen(selected ? QColor(255, 255, 255) : QColor(225, 225, 225));
        painter->drawText(area, Qt::AlignHCenter | Qt::AlignVCenter, shown);
    }
    // The view paints its other items with the same painter, so it must get it back unchanged.
    painter->restore();
}

QWidget* GMVariationItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex&) const
{
    // With a null editor the view does not start editing.
    if (!m_showsNames)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignHCenter);
    QFont font = editor->font();
    // The same size and alignment as in paint(), so the name does not jump when editing starts.
    font.setPixelSize(kNameFontSize);
    editor->setFont(font);
    return editor;
}

void GMVariationItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const
{
    // Two pixels more above and below make room for the line edit's frame.
    editor->setGeometry(nameRect(option.rect).adjusted(0, -2, 0, 2));
}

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
    return {kIconSide + 2 * kPadding + 10, kIconSide + 2 * kPadding + (m_showsNames ? kNameHeight : 0)};
}

QRect GMVariationItemDelegate::iconRect(const QRect& tile)
{
    return {tile.x() + (tile.width() - kIconSide) / 2, tile.y() + kPadding, kIconSide, kIconSide};
}

QRect GMVariationItemDelegate::nameRect(const QRect& tile)
{
    return {tile.x() + 2, tile.y() + kPadding + kIconSide + 3, tile.width() - 4, kNameHeight - 2};
}

QRectF GMVariationItemDelegate::drawnPart(const QImage& icon) const
{
    // Icons fit the design into a square and leave the rest transparent.
    const qint64 key = icon.cacheKey();
    if (const auto found = m_drawnParts.constFind(key); found != m_drawnParts.constEnd())
        return *found;
    const QImage pixels = icon.convertToFormat(QImage::Format_ARGB32);
    int left = pixels.width(), top = pixels.height(), right = -1, bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    QRectF part(0, 0, 1, 1);
    if (right >= left && bottom >= top) {
        part = QRectF(double(left) / pixels.width(), double(top) / pixels.height(),
                      double(right - left + 1) / pixels.width(), double(bottom - top + 1) / pixels.height());
    }
    if (m_drawnParts.size() > 1000)
        m_drawnParts.clear();
    m_drawnParts.insert(key, part);
    return part;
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

    // The icon keeps its proportions inside the square; a selected tile is lit around the picture itself.
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    QRectF target = square;
    QRectF picture = square;
    if (!icon.isNull()) {
        const QSizeF size = QSizeF(icon.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatio);
        target = QRectF(square.x() + (square.width() - size.width()) / 2,
                        square.y() + (square.height() - size.height()) / 2, size.width(), size.height());
        const QRectF drawn = drawnPart(icon);
        picture = QRectF(target.x() + drawn.x() * target.width(), target.y() + drawn.y() * target.height(),
                         drawn.width() * target.width(), drawn.height() * target.height());
    }
    if (selected) {
        const QRectF glow = picture.adjusted(-4.5, -4.5, 4.5, 4.5);
        painter->setPen(QPen(QColor(255, 255, 255, 150), 1));
        painter->setBrush(QColor(255, 255, 255, 60));
        painter->drawRoundedRect(glow, 5, 5);
    }
    if (!icon.isNull()) {
        painter->drawImage(target, icon);
    } else {
        painter->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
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
    painter->restore();
}

QWidget* GMVariationItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex&) const
{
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
    editor->setGeometry(nameRect(option.rect).adjusted(0, -2, 0, 2));
}

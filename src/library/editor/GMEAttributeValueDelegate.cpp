/*
 * Paints a cell in up to two passes: its content, then a highlight frame if its row is the
 * controller's drop row. Cells other than pictures and colours in the value column go straight to
 * the base class; for those two the style paints the background first and the picture or swatch
 * goes on top.
 */
#include "GMEAttributeValueDelegate.h"

#include "GMColorWellCell.h"
#include "GMEAttributesController.h"

#include <QApplication>
#include <QPainter>

GMEAttributeValueDelegate::GMEAttributeValueDelegate(GMEAttributesController* controller, QObject* parent)
    : QStyledItemDelegate(parent), m_controller(controller)
{
}

void GMEAttributeValueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const auto kind = GMEAttributesController::CellKind(index.data(GMEAttributesController::CellKindRole).toInt());
    const bool valueColumn = index.column() == 1;
    if (!valueColumn || (kind != GMEAttributesController::ImageCell && kind != GMEAttributesController::ColorCell)) {
        QStyledItemDelegate::paint(painter, option, index);
    } else {
        // The background (selection, alternate rows) as for any cell, then our content.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        painter->save();
        if (kind == GMEAttributesController::ImageCell) {
            const QImage image = index.data(GMEAttributesController::ImageRole).value<QImage>();
            if (!image.isNull()) {
                const QRectF well = QRectF(option.rect).adjusted(4, 3, -4, -3);
                // The size in device-independent units: 128 pixels at a ratio of 2 count as 64. A
                // ratio below 1 is taken as 1.
                QSizeF size = QSizeF(image.size()) / std::max(1.0, image.devicePixelRatio());
                // Larger pictures are shrunk to fit the well; smaller ones keep their size.
                if (size.width() > well.width() || size.height() > well.height())
                    size = size.scaled(well.size(), Qt::KeepAspectRatio);
                const QRectF target(well.left(), well.top() + (well.height() - size.height()) / 2.0, size.width(),
                                    size.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, image);
            }
        } else {
            const QColor color = index.data(GMEAttributesController::ColorRole).value<QColor>();
            GMColorWellCell::drawWithFrame(*painter, QRectF(option.rect).adjusted(4, 3, -4, -3), color);
        }
        painter->restore();
    }
    // The row is read from the controller at each paint, so setDropRow has only to update the
    // viewport. The frame is drawn cell by cell, so each column of the row gets its own.
    if (m_controller && index.row() == m_controller->dropRow()) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

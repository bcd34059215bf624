#pragma once

#include <QHash>
#include <QStyledItemDelegate>

// Paints a tile of the templates and variations grids: the record's icon in a
// 92 x 92 square and, when the record has a name, the name below it; a
// selected tile is lit behind the icon. The name is edited in place in a line
// over the name.
class GMVariationItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSide = 92;
    static constexpr int kPadding = 6;
    static constexpr int kNameHeight = 18;
    static constexpr int kNameFontSize = 11; // pixels

    explicit GMVariationItemDelegate(bool showsNames, QObject* parent = nullptr);

    bool showsNames() const { return m_showsNames; }
    // The tile's size and, inside a tile's rectangle, where icon and name go.
    QSize tileSize() const;
    static QRect iconRect(const QRect& tile);
    static QRect nameRect(const QRect& tile);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    // The part of the icon that is drawn (not transparent), as fractions of its size.
    QRectF drawnPart(const QImage& icon) const;

    bool m_showsNames;
    mutable QHash<qint64, QRectF> m_drawnParts;
};

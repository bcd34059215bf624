#pragma once

#include <QStyledItemDelegate>

// Paints a tile of the templates and variations grids: the record's icon in a
// 92 x 92 square and, when the record has a name, the name below it on up to
// two lines (a name cut short shows whole in the tile's tool tip); a selected
// tile looks as a selected library tile does. The name is edited in place in
// a line over the name.
class GMVariationItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSide = 92;
    static constexpr int kPadding = 6;
    static constexpr int kNameLines = 2;
    static constexpr int kNameHeight = 32; // two lines
    static constexpr int kNameFontSize = 11; // pixels

    explicit GMVariationItemDelegate(bool showsNames, QObject* parent = nullptr);

    bool showsNames() const { return m_showsNames; }
    // The tile's size and, inside a tile's rectangle, where icon and name go.
    QSize tileSize() const;
    static QRect iconRect(const QRect& tile);
    static QRect nameRect(const QRect& tile);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    static QFont nameFont(const QFont& base);

    bool m_showsNames;
};

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

// The 38-pixel title bar of an accordion panel: a grey gradient, light at the
// top and darker at the bottom (the other way round while pressed), a line
// along the top edge, and the title centred in dark grey with a light shadow
// one pixel below it. Tab stops at it; Space, Return and Enter press it (which
// opens its panel). While the bar or its panel has the keyboard focus a focus
// ring runs just inside the bar.
class GMPanelButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;

    explicit GMPanelButtonCell(QWidget* parent = nullptr);

    QColor buttonUpStartingColor() const { return m_startingColor; }
    QColor buttonUpEndingColor() const { return m_endingColor; }
    QFont titleFont() const { return m_titleFont; }

    QSize sizeHint() const override;
    // Whether the bar shows the focus ring: it or the panel it heads has the
    // keyboard focus.
    bool showsFocus() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_startingColor;
    QColor m_endingColor;
    QFont m_titleFont;
};

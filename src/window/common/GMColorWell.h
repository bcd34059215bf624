#pragma once

#include <QAbstractButton>
#include <QColor>

// A colour well: a swatch of a colour (a checkerboard shows through its
// transparency). A click makes it the shared colour panel's active well and
// shows the panel; colours picked there arrive through colorPicked. Setting
// the colour from the program tells nothing.
class GMColorWell : public QAbstractButton {
    Q_OBJECT
public:
    explicit GMColorWell(QWidget* parent = nullptr);
    ~GMColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool isActive() const { return m_active; }

    // The panel's side: (de)activation and a colour picked in the panel.
    void setActive(bool active);
    void takeColorFromPanel(const QColor& color);

    QSize sizeHint() const override { return {44, 24}; }

signals:
    // The user picked a colour for the well (in the panel or with the eyedropper).
    void colorPicked(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::white;
    bool m_active = false;
};

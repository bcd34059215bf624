#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>

#include <functional>

class GMNavigationBarViewProtocol;

// A breadcrumb bar of arrow-shaped segments ("Collections › Sets › Frames")
// that reports which segment the user clicked. The active segment is drawn
// dark with light text. Clicking a segment other than the active one makes it
// active and tells the delegate, which may set the active component back.
// A disabled bar (QWidget::setEnabled) ignores every click. Tab stops at the
// bar; the Left and Right arrows act as a click on the segment beside the
// active one.
//
// Geometry is in the bar's own coordinates (y down). Each segment starts at
// its left edge x (the first at 0.5) and is p + w + 6 wide (p = 18 for the
// first label, 15 for the others; w = the label's width), then points 8
// further right at half height into the next segment's notch; the last one
// runs to the right edge.
class GMNavigationBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 24;
    static constexpr double kFirstInset = 18;
    static constexpr double kInset = 15;
    static constexpr double kTrailing = 6;
    static constexpr double kArrow = 8;
    static constexpr int kTextPixelSize = 11;

    explicit GMNavigationBarView(QWidget* parent = nullptr);
    ~GMNavigationBarView() override;

    const QStringList& componentsArray() const { return m_components; }
    void addComponent(const QString& label);
    void replaceComponentAtIndex(qsizetype index, const QString& label);
    // No range check: an index past the last segment highlights none.
    void setActiveComponent(qsizetype component);
    qsizetype activeComponent() const { return m_activeComponent; }

    GMNavigationBarViewProtocol* delegate() const { return m_delegate; }
    void setDelegate(GMNavigationBarViewProtocol* delegate) { m_delegate = delegate; }

    // The first segment of the last drawing that holds the point (in the
    // bar's coordinates); -1 when none.
    qsizetype componentForPoint(const QPointF& point) const;
    // The segment outlines of the last drawing (rebuilt by every paint and by
    // rebuildPaths()).
    const QList<QPainterPath>& bezierPaths() const { return m_bezierPaths; }
    void rebuildPaths();
    bool isPressed() const { return m_pressed; }
    qsizetype pressedComponent() const { return m_pressedComponent; }

    // The outlines of labels measured by textWidth in a bar of the size.
    static QList<QPainterPath> segmentOutlines(const QStringList& labels, const QSizeF& size,
                                               const std::function<double(const QString&)>& textWidth);
    // Measures label widths (the text font by default); tests give their own.
    void setTextWidthFunction(std::function<double(const QString&)> function);

    QColor gradientTopColor, gradientBottomColor;
    QColor pressedGradientTopColor, pressedGradientBottomColor;
    QColor activeGradientTopColor, activeGradientBottomColor;
    QColor borderColor, inactiveTextColor, activeTextColor;
    QFont textFont;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double textWidth(const QString& text) const;

    QStringList m_components;
    qsizetype m_activeComponent = 0;
    GMNavigationBarViewProtocol* m_delegate = nullptr;
    QList<QPainterPath> m_bezierPaths;
    bool m_pressed = false;
    qsizetype m_pressedComponent = -1;
    std::function<double(const QString&)> m_textWidth;
};

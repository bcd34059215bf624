#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// A click control that turns a quarter turn per click: a figure shown turned
// by 0, 90, 180 or 270 degrees clockwise and, beside it, an arrow that tilts
// while pressed. Its one binding, "rotation" (0 to 3), is bound by the frame
// inspectors to the layer's quarter turns.
//
// Tab stops at it: Space, Return, Enter and the Right and Down arrows turn it
// a quarter turn clockwise, as a click does; Left and Up turn it back.
//
// Angles are kept as the figure's rotation in the y-up convention of the
// original controls (radians, negative = clockwise: a quarter turn is -pi/2)
// and drawn turned the other way in the widget's y-down coordinates.
class QMRotateView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMilliseconds = 250;
    // Centres of the arrow and the figure relative to the view's centre (y down).
    static constexpr QPointF kArrowOffset{-21, 6};
    static constexpr QPointF kFigureOffset{8, 0};
    static constexpr QSizeF kArrowSize{19, 22};
    static constexpr QSizeF kFigureSize{33, 23};

    explicit QMRotateView(QWidget* parent = nullptr);
    ~QMRotateView() override;

    int rotation() const { return m_rotation; }
    // Stores the turns; without a binding the figure turns to them (animated),
    // with one they are written to the bound value (the display follows that).
    void setRotation(int rotation);
    // One quarter turn clockwise: (rotation + 1) AND 3.
    void rotate90degrees();
    // One quarter turn counter-clockwise: (rotation + 3) AND 3.
    void rotateBack90degrees();

    // Binds "rotation" to a value read and written through the functions. The
    // owner calls boundValueChanged() whenever the value may have changed.
    void bindRotation(std::function<int()> getter, std::function<void(int)> setter);
    void unbindRotation();
    bool isBound() const { return static_cast<bool>(m_getter); }
    // The bound value changed (or may have): the figure turns to it, animated,
    // and the control's own rotation follows it.
    void boundValueChanged();

    // Turns the figure to the quarter turns, animated or at once.
    void displayRotation(int rotation, bool animate);
    // Tilts the arrow (-30 degrees) or sets it upright.
    void displayPressedArrow(bool pressed);
    bool isArrowPressed() const { return m_arrowPressed; }

    // The target angle of a number of quarter turns: -(d / 180) pi with d 90,
    // 180 or 270 for 1, 2, 3 and 0 for anything else.
    static double targetAngleForRotation(int rotation);
    // The key values of a turn from the shown angle to the target: (from,
    // (from + t) / 2, t), from moved by a full turn when more than one apart.
    static QList<double> keyValuesForTurn(double from, double target);
    // The figure's angle as shown now, and the key values of the last turn.
    double presentedFigureAngle() const { return m_figureAngle; }
    double modelFigureAngle() const { return m_modelFigureAngle; }
    QList<double> lastKeyValues() const { return m_lastKeyValues; }
    double arrowAngle() const { return m_arrowAngle; }

    // Where the arrow and the figure are (widget coordinates, the figure as turned now).
    QRectF arrowRect() const;
    QRectF figureRect() const;

    QSize sizeHint() const override { return {90, 50}; }

signals:
    // A click turned the control (the action of the original control).
    void rotated(QMRotateView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool hitsControl(const QPointF& point) const;

    int m_rotation = 0;
    double m_figureAngle = 0;      // shown now (y-up radians)
    double m_modelFigureAngle = 0; // where the figure ends up
    double m_arrowAngle = 0;
    bool m_arrowPressed = false;
    bool m_tracking = false;
    QList<double> m_lastKeyValues;
    QImage m_arrow;
    QImage m_figure;
    QPointer<QVariantAnimation> m_animation;
    std::function<int()> m_getter;
    std::function<void(int)> m_setter;
};

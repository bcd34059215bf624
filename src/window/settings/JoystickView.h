#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

struct GMError;

// What a bound value stands for when it is not a number: several selected
// objects with different values (see JoystickView::multipleValuesMarker()).
struct JoystickMultipleValuesMarker {
    bool operator==(const JoystickMultipleValuesMarker&) const { return true; }
};
Q_DECLARE_METATYPE(JoystickMultipleValuesMarker)

// Options of a pad binding.
struct JoystickBindingOptions {
    QString valueTransformerName; // "angle" only
    bool allowsEditingMultipleValues = false;
};

// A square pad that sets a direction and a distance with one drag: the angle
// in degrees (0 straight up, clockwise: 90 right, 180 down) and the offset, the
// handle's distance from the centre, up to maxOffset. Bound to the design's
// drop shadow: the angle to shadowAngle, the offset as a fraction of
// maxOffset (0 to 1) to shadowOffset.
//
// Bindings read and write through functions; the owner calls
// boundValuesChanged() when the bound values may have changed. A getter that
// answers an invalid value (no selection, not applicable) or the multiple-
// values marker while several values may not be edited makes the pad unusable:
// it draws a dark bezel and ignores the pointer.
//
// Widget coordinates are y down; dy > 0 means above the centre, as the pad's
// angles are defined.
//
// From the keyboard (Tab stops at the pad) the arrows move the handle a point
// at a time, ten with Shift, as a drag to that point would.
class JoystickView : public QWidget {
    Q_OBJECT
public:
    using Getter = std::function<QVariant()>;
    using Setter = std::function<void(const QVariant&)>;
    using BindingOptions = JoystickBindingOptions;
    static constexpr double kKeyStep = 1;
    static constexpr double kLargeKeyStep = 10;

    explicit JoystickView(QWidget* parent = nullptr);
    ~JoystickView() override;

    static QVariant multipleValuesMarker();

    double angle() const { return m_angle; }
    // Stored only when it differs; an invalid value stores 0.
    void setAngle(const QVariant& angle);
    double offset() const;
    void setOffset(const QVariant& offset);
    double maxOffset() const;
    // Refused (false, with the error "Maximum Offset must be greater than
    // zero") for 0 or less; an invalid value is accepted and changes nothing.
    bool setMaxOffset(const QVariant& value, GMError* error = nullptr);
    // min(width, height) / 2.1, as the pad's size gives it.
    static double maxOffsetForSize(const QSize& size);

    void bindAngle(Getter getter, Setter setter, const BindingOptions& options = {});
    void bindOffset(Getter getter, Setter setter, const BindingOptions& options = {});
    void unbindAngle();
    void unbindOffset();
    // Reads the bound values again.
    void boundValuesChanged();

    bool badSelectionForAngle() const { return m_badSelectionForAngle; }
    bool badSelectionForOffset() const { return m_badSelectionForOffset; }
    bool multipleSelectionForAngle() const { return m_multipleSelectionForAngle; }
    bool multipleSelectionForOffset() const { return m_multipleSelectionForOffset; }

    // Angle (degrees, 0 <= a < 360, 0 up, clockwise) and distance of a point
    // from the centre of a pad of the size (widget coordinates).
    static double angleForPoint(const QPointF& point, const QSizeF& size);
    static double distanceForPoint(const QPointF& point, const QSizeF& size);
    // Where the handle is drawn for an angle and offset (widget coordinates).
    static QPointF handlePoint(const QSizeF& size, double angle, double offset);
    QPointF handlePoint() const;

    QSize sizeHint() const override { return {150, 150}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Keeps the usable radius with the pad's size (also before the pad has
    // been shown and told its size); the bound offset is shown at it.
    void syncMaxOffset() const;
    void readAngle();
    void readOffset();
    void updateForMouseEvent(const QPointF& point, Qt::KeyboardModifiers modifiers);

    double m_angle = 28;
    mutable double m_offset = 0;
    mutable double m_maxOffset = 0;
    mutable QSize m_sizeOfMaxOffset;
    Getter m_angleGetter, m_offsetGetter;
    Setter m_angleSetter, m_offsetSetter;
    QString m_angleValueTransformerName;
    bool m_badSelectionForAngle = false;
    bool m_badSelectionForOffset = false;
    bool m_multipleSelectionForAngle = false;
    bool m_multipleSelectionForOffset = false;
    bool m_allowsMultipleSelectionForAngle = false;
    bool m_allowsMultipleSelectionForOffset = false;
    bool m_mouseDown = false;
};

#pragma once

#include <QColor>
#include <QObject>

// The view state of one document window: the canvas's zoom and background
// colour. Every setter notifies, also when the value does not change, so that
// setting the zoom to itself redraws everything that watches the state.
class GMViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
public:
    static constexpr double kMinimumZoom = 0.3;
    static constexpr double kMaximumZoom = 1.0;
    static constexpr double kDefaultZoom = 0.9;

    explicit GMViewState(QObject* parent = nullptr);

    double zoom() const { return m_zoom; }
    // Stores the zoom clamped to 0.3 ... 1.0 (NaN leaves it unchanged).
    void setZoom(double zoom);
    // The canvas background; grey 214/255 until the bottom bar sets it.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

signals:
    void zoomChanged(double zoom);
    void backgroundColorChanged(const QColor& color);
    // Either of the two changed (or was set to what it was).
    void viewStateChanged(GMViewState* state);

private:
    double m_zoom = kDefaultZoom;
    QColor m_backgroundColor;
};

#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Tells when the modifier keys held change while a window is in use: a press
// or release of Shift, Ctrl, Alt or Meta delivered to any widget of the
// window, and the modifiers that the window's other key events and its
// pointer's events carry (a release that happened in another application
// shows with the first of them). Nothing asks the display server: a window
// that becomes active takes the state of the last input event the
// application saw.
// Main thread only.
class ModifierRelay : public QObject {
    Q_OBJECT
public:
    explicit ModifierRelay(QWidget* window);
    ~ModifierRelay() override;

    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    // Takes the modifiers of the last input event the application saw and
    // tells when they differ (no round trip to the display server).
    void resynchronize();

signals:
    void flagsChanged(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(Qt::KeyboardModifiers modifiers);

    QPointer<QWidget> m_window;
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
};

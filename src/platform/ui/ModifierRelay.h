#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Tells when the modifier keys held change while a window is in use: a press
// or release of Shift, Ctrl, Alt or Meta delivered to any widget of the window,
// and the keyboard state read afresh whenever the window becomes active (a
// release that happened in another application is not missed).
// Main thread only.
class ModifierRelay : public QObject {
    Q_OBJECT
public:
    explicit ModifierRelay(QWidget* window);
    ~ModifierRelay() override;

    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    // Reads the keyboard state now and tells when it differs.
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

#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Picks a colour from the application's own windows without blocking: the
// pointer becomes the eyedropper, and the next left click inside any window of
// the application is taken (it does nothing else) and reads the pixel under
// it from that window's own picture. Esc, another mouse button or leaving the
// application cancels. One pick at a time; a new one cancels the one before.
// Main thread only.
class GMEyedropper : public QObject {
    Q_OBJECT
public:
    using Picked = std::function<void(const QColor& color)>;

    // Starts a pick; picked runs once with the colour (never on a cancel).
    static void pick(Picked picked);
    static bool isPicking();
    static void cancel();
    // The colour a window shows at a point of its own (widget coordinates).
    static QColor colorInWindowAt(QWidget* window, const QPoint& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit GMEyedropper(Picked picked);
    ~GMEyedropper() override;
    void finish(const QColor* color);

    Picked m_picked;
    bool m_done = false;
};

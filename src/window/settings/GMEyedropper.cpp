/*
 * Turns a left click in the application into a colour by filtering the events of the whole
 * application. pick() ends a running pick and creates a new object, whose constructor sets the
 * override cursor and installs the filter. eventFilter() sends a click, Esc or the application's
 * deactivation to finish(), which takes back the cursor and the filter, schedules the deletion and
 * hands over a valid colour.
 */
#include "GMEyedropper.h"

#include "NamedImages.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

namespace {
// A QPointer, so it turns null by itself once the picker has been destroyed.
QPointer<GMEyedropper>& current()
{
    static QPointer<GMEyedropper> active;
    return active;
}
} // namespace

GMEyedropper::GMEyedropper(Picked picked) : QObject(qApp), m_picked(std::move(picked))
{
    const QImage picture = NamedImages::imageNamed(QStringLiteral("eyedropper.png"));
    // The tip of the pipette is the hot spot.
    QGuiApplication::setOverrideCursor(picture.isNull() ? QCursor(Qt::CrossCursor)
                                                        : QCursor(QPixmap::fromImage(picture), 3, 30));
    qApp->installEventFilter(this);
}

GMEyedropper::~GMEyedropper()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void GMEyedropper::pick(Picked picked)
{
    cancel();
    current() = new GMEyedropper(std::move(picked));
}

bool GMEyedropper::isPicking()
{
    // A finished picker lives on until the event loop deletes it, so the pointer alone does not
    // prove that a pick is running.
    return current() && !current()->m_done;
}

void GMEyedropper::cancel()
{
    if (current())
        current()->finish(nullptr);
}

QColor GMEyedropper::colorInWindowAt(QWidget* window, const QPoint& point)
{
    if (!window || !window->rect().contains(point))
        return {};
    // The window draws the one pixel into a picture of its own.
    const QImage pixel = window->grab(QRect(point, QSize(1, 1))).toImage();
    if (pixel.isNull())
        return {};
    return pixel.pixelColor(0, 0).toRgb();
}

void GMEyedropper::finish(const QColor* color)
{
    if (m_done)
        return;
    // Set before anything else, so a second call cannot pop an override cursor that this pick did
    // not push.
    m_done = true;
    QGuiApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    // Handing the colour over may start another pick; this one is over first.
    Picked picked = std::move(m_picked);
    deleteLater();
    if (color && color->isValid() && picked)
        picked(*color);
}

bool GMEyedropper::eventFilter(QObject* watched, QEvent* event)
{
    if (m_done)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The press also passes this filter on its way to the QWindow; that one is let through so
        // that the delivery to the widget follows.
        if (!watched->isWidgetType())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            finish(nullptr);
            return true;
        }
        QWidget* window = static_cast<QWidget*>(watched)->window();
        const QPoint point = window->mapFromGlobal(mouse->globalPosition().toPoint());
        const QColor color = colorInWindowAt(window, point);
        // A point outside the window gives an invalid colour, which finish() treats like a cancel.
        finish(&color);
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            finish(nullptr);
            return true;
        }
        return false;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            finish(nullptr);
        return false;
    default:
        return false;
    }
}

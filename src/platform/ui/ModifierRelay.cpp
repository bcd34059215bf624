#include "ModifierRelay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

constexpr Qt::KeyboardModifiers kTracked =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

ModifierRelay::ModifierRelay(QWidget* window) : QObject(window), m_window(window)
{
    qApp->installEventFilter(this);
}

ModifierRelay::~ModifierRelay()
{
    // The application may be going away already (a window deleted with it).
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void ModifierRelay::resynchronize()
{
    update(QGuiApplication::keyboardModifiers());
}

void ModifierRelay::update(Qt::KeyboardModifiers modifiers)
{
    modifiers &= kTracked;
    if (modifiers == m_modifiers)
        return;
    m_modifiers = modifiers;
    emit flagsChanged(modifiers);
}

bool ModifierRelay::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window || !watched->isWidgetType())
        return false;
    const QEvent::Type type = event->type();
    const bool pointer = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseMove || type == QEvent::Wheel;
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::WindowActivate && !pointer)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_window)
        return false;
    if (type == QEvent::WindowActivate) {
        if (widget == m_window)
            resynchronize();
        return false;
    }
    // The pointer's events and other keys carry the modifiers held as they
    // happened: a change made in another application shows with the first
    // of them.
    if (pointer) {
        update(static_cast<QInputEvent*>(event)->modifiers());
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers own = modifierOfKey(key->key());
    if (own == Qt::NoModifier) {
        update(key->modifiers());
        return false;
    }
    // The event's modifiers may or may not include the key itself, depending
    // on the platform; settle it from the key.
    Qt::KeyboardModifiers modifiers = key->modifiers();
    if (type == QEvent::KeyPress)
        modifiers |= own;
    else
        modifiers &= ~own;
    update(modifiers);
    return false;
}

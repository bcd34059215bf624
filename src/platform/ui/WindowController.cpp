/*
 * Makes a window on first access, watches it for close events and passes actions and the closing
 * notice on to a tree of view controllers. The event filter asks windowShouldClose first, and only
 * then does windowIsClosing run windowWillClose and emit windowClosed.
 */
#include "WindowController.h"

#include "ViewController.h"

#include <QCloseEvent>
#include <QMainWindow>

WindowController::WindowController(QObject* parent) : QObject(parent) {}

WindowController::~WindowController()
{
    if (m_window) {
        // Filter and link go before the delete, so that the dying window does not call back into a
        // controller that is itself being destroyed.
        m_window->removeEventFilter(this);
        ActionResponder::attach(m_window, nullptr);
        delete m_window.data();
    }
}

QWidget* WindowController::window()
{
    if (!m_window && !m_loading) {
        m_loading = true;
        QWidget* made = loadWindow();
        if (!made)
            made = new QMainWindow;
        m_window = made;
        ActionResponder::attach(made, this);
        // Without this filter, eventFilter would not see the window's close event.
        made->installEventFilter(this);
        m_loading = false;
        windowDidLoad();
    }
    return m_window;
}

void WindowController::showWindow()
{
    if (QWidget* w = window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void WindowController::setRootViewController(ViewController* root)
{
    m_root = root;
    patchResponderChain();
}

void WindowController::patchResponderChain()
{
    if (m_root)
        m_root->loadViewsOfTree();
}

const ActionResponder::Handler* WindowController::actionHandler(const QString& action) const
{
    if (const auto* own = ActionResponder::actionHandler(action))
        return own;
    return m_root ? m_root->actionHandler(action) : nullptr;
}

QWidget* WindowController::loadWindow()
{
    return new QMainWindow;
}

void WindowController::windowWillClose()
{
    if (m_root)
        m_root->removeObservationsFromTree();
}

void WindowController::windowIsClosing()
{
    // The flag is never reset, so a second close sends neither notice again.
    if (m_closing)
        return;
    m_closing = true;
    windowWillClose();
    emit windowClosed(this);
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            // Ignoring the event keeps the window open, and returning true keeps the event from
            // reaching the window, which could accept it.
            event->ignore();
            return true;
        }
        windowIsClosing();
    }
    return QObject::eventFilter(watched, event);
}

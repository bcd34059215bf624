#include "ViewExtras.h"

#include "Rounding.h"
#include "ScreenPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

QPointF qm_mouseLocation(const QWidget* widget)
{
    if (!widget)
        return {};
    return widget->mapFromGlobal(QPointF(QCursor::pos()));
}

bool qm_mouseInside(const QWidget* widget)
{
    if (!widget)
        return false;
    return PointInRect(qm_mouseLocation(widget), QRectF(widget->rect()));
}

void qm_centerOnPrimaryScreen(QWidget* window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
    ScreenPlacement::keepOnScreen(window);
}

namespace {

// Watches one window's keys. Escape is the window's once its focused widget
// has left it alone (a list's editor, an open pop-up take it first); the
// Close key is the window's before any of its widgets sees it (a spin box
// would take it for itself), so it is watched in the whole application.
class CloseKeysFilter : public QObject {
public:
    CloseKeysFilter(QWidget* window, std::function<void()> action)
        : QObject(window), m_window(window), m_action(std::move(action))
    {
        // Sees each key at every widget it travels through, up to the window.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        bool closes = false;
        if (key->matches(QKeySequence::Close))
            closes = watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_window;
        else if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
            closes = watched == m_window;
        if (!closes)
            return false;
        // Claimed here, the key reaches the window as a key press instead of
        // starting a shortcut (such as the document window's Close).
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (m_action)
            m_action();
        else
            m_window->close();
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_action;
};

} // namespace

void qm_closeWithKeys(QWidget* window, std::function<void()> action)
{
    // Marked on the window: the filter has no meta-object of its own to be
    // found by (a search for it would find any child object).
    static const char* const kInstalled = "gm_closesWithKeys";
    if (!window || window->property(kInstalled).toBool())
        return;
    window->setProperty(kInstalled, true);
    new CloseKeysFilter(window, std::move(action));
}

void beginSheet(QDialog* sheet, QWidget* window, std::function<void(int)> didEndBlock)
{
    if (!sheet)
        return;
    if (window && sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(sheet, &QDialog::finished, sheet,
                                   [connection, block = std::move(didEndBlock)](int result) {
                                       // Disconnect first: the block may reopen the dialog.
                                       QObject::disconnect(*connection);
                                       if (block)
                                           block(result);
                                   });
    sheet->open();
}

#include "ViewExtras.h"

#include "Rounding.h"
#include "ScreenPlacement.h"

#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QGuiApplication>
#include <QScreen>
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

// Watches one window's key events (those its focused widget left alone).
class CloseKeysFilter : public QObject {
public:
    explicit CloseKeysFilter(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_window || (type != QEvent::ShortcutOverride && type != QEvent::KeyPress))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool closes = (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                            || key->matches(QKeySequence::Close);
        if (!closes)
            return false;
        // Claimed here, the key reaches the window as a key press instead of
        // starting a shortcut (such as the document window's Close).
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_window->close();
        return true;
    }

private:
    QWidget* m_window;
};

} // namespace

void qm_closeWithKeys(QWidget* window)
{
    if (window && !window->findChild<CloseKeysFilter*>(QString(), Qt::FindDirectChildrenOnly))
        new CloseKeysFilter(window);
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

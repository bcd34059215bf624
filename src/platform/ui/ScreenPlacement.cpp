#include "ScreenPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The window manager's frame around the window: its own once known, else that
// of another visible window (the same window manager draws both), else none.
QMargins frameMarginsOf(const QWidget* window)
{
    const auto margins = [](const QWidget* w) {
        const QRect inner = w->geometry(), outer = w->frameGeometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    if (!margins(window).isNull())
        return margins(window);
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && !margins(other).isNull())
            return margins(other);
    }
    return {};
}

// The position in [low, high] nearest to value; low when the range is empty.
int clampToRange(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QScreen* ScreenPlacement::screenOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    window = window->window();
    // A window never placed yet goes where the system would put it: centred
    // on the window it belongs to, or on its screen.
    const bool placed = window->isVisible() || window->testAttribute(Qt::WA_Moved);
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = placed ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
    if (!screen && owner && owner->isVisible())
        screen = QGuiApplication::screenAt(owner->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

QSize ScreenPlacement::fittedToScreen(const QWidget* window, const QSize& size)
{
    QScreen* screen = screenOf(window);
    if (!screen)
        return size;
    return size.boundedTo(screen->availableGeometry().size().shrunkBy(frameMarginsOf(window->window())));
}

void ScreenPlacement::keepOnScreen(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    const QRect content = window->geometry();
    const bool placed = window->isVisible() || window->testAttribute(Qt::WA_Moved);
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameMarginsOf(window);
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = content.size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != content.size())
        window->resize(size);
    QRect outer = QRect(content.topLeft(), size).marginsAdded(frame);
    if (!placed)
        outer.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : area.center());
    const QPoint place(clampToRange(outer.left(), area.left(), area.left() + area.width() - outer.width()),
                       clampToRange(outer.top(), area.top(), area.top() + area.height() - outer.height()));
    if (place != outer.topLeft() || window->frameGeometry().topLeft() != outer.topLeft())
        window->move(place);
}


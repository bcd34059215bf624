// Windows placed wholly on their screen.
#include "ScreenPlacement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <optional>

namespace {

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// Each window is placed, shown and placed again (its frame is known then):
// its frame lies inside the screen's available area wherever it started.
TEST(ScreenPlacement, WindowsEndWhollyOnTheirScreen)
{
    const QRect area = availableArea();
    ASSERT_FALSE(area.isEmpty());
    const struct {
        const char* name;
        QSize size;
        std::optional<QPoint> at; // none: never placed
        bool fixedSize;
        QSize expectedSize; // empty: unchanged
    } cases[] = {
        {"never placed", {300, 200}, std::nullopt, false, {}},
        {"below the bottom", {300, 200}, QPoint(100, area.bottom() - 50), false, {}},
        {"beyond the right edge", {300, 200}, QPoint(area.right() - 20, 40), false, {}},
        {"above and left of the screen", {300, 200}, QPoint(area.left() - 500, area.top() - 400), false, {}},
        {"taller than the screen", {300, area.height() + 300}, QPoint(50, 50), false, {300, 0}},
        {"wider than the screen", {area.width() + 300, 200}, std::nullopt, false, {0, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.size);
        if (c.at)
            window.move(*c.at);
        ScreenPlacement::keepOnScreen(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ScreenPlacement::keepOnScreen(&window);
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
        if (c.expectedSize.width() > 0)
            EXPECT_EQ(window.width(), c.expectedSize.width());
        if (c.expectedSize.height() > 0)
            EXPECT_EQ(window.height(), c.expectedSize.height());
        if (!c.at && c.expectedSize.isEmpty())
            EXPECT_LE((window.frameGeometry().center() - area.center()).manhattanLength(), 4) << "centred";
    }
}

// A window that cannot be made small enough keeps its top left corner on
// the screen; one that belongs to another window first goes over its centre.
TEST(ScreenPlacement, OversizedAndOwnedWindows)
{
    const QRect area = availableArea();
    QWidget large;
    large.setFixedSize(area.width() + 100, area.height() + 100);
    large.move(area.left() + 200, area.top() + 200);
    ScreenPlacement::keepOnScreen(&large);
    large.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
    EXPECT_EQ(large.frameGeometry().topLeft(), area.topLeft());

    QWidget owner;
    owner.setGeometry(area.left() + 40, area.top() + 40, 360, 260);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QWidget tool(&owner, Qt::Tool);
    tool.resize(120, 80);
    ScreenPlacement::keepOnScreen(&tool);
    EXPECT_LE((tool.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    EXPECT_TRUE(area.contains(tool.frameGeometry()));
}

// The browsers' tile: double clicks and context menus reach the browser, and
// a name cut short shows whole in the tool tip.
// Points are in the grid's viewport coordinates (y down).
#include "GMLibraryItemView.h"
#include "GMLibraryItemViewProtocol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace {

struct Browser : GMLibraryItemViewProtocol {
    QList<QPair<QObject*, Qt::KeyboardModifiers>> doubleClicks;
    QList<int> selectionAtMenu; // the selected rows when the menu was asked for
    QListView* grid = nullptr;
    void doubleClick(QObject* sender, Qt::KeyboardModifiers modifiers) override
    {
        doubleClicks.append({sender, modifiers});
    }
    // The browser keeps its menu.
    QMenu* libraryPopUpMenu() override
    {
        for (const QModelIndex& index : grid->selectionModel()->selectedIndexes())
            selectionAtMenu.append(index.row());
        if (!menu) {
            menu = std::make_unique<QMenu>();
            menu->addAction(QStringLiteral("Item"));
        }
        return menu.get();
    }
    std::unique_ptr<QMenu> menu;
};

struct Grid {
    Grid()
    {
        for (const char* name : {"Oak", "Walnut", "Cherry"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        view.setViewMode(QListView::IconMode);
        view.setMovement(QListView::Static);
        view.setModel(&model);
        browser.grid = &view;
        tile = new GMLibraryItemView(&view, &browser);
        tile->setTileSize(QSize(100, 120), 1);
        view.setGridSize(QSize(100, 120));
        view.resize(400, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QPoint centreOf(int row) const { return view.visualRect(model.index(row, 0)).center(); }
    // As the platform sends one: a click, then the second press as a double click.
    void doubleClick(const QPoint& point, Qt::KeyboardModifiers modifiers)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, point);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, modifiers, point);
    }

    QStandardItemModel model;
    QListView view;
    Browser browser;
    GMLibraryItemView* tile = nullptr;
};

} // namespace

TEST(GMLibraryItemView, ARightClickSelectsTheTileUnderThePointerBeforeTheMenu)
{
    Grid g;
    g.view.selectionModel()->select(g.model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QMenu* menu = g.tile->menuForPoint(g.centreOf(2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, g.browser.menu.get());
    EXPECT_EQ(g.browser.selectionAtMenu, QList<int>{2});

    // Outside every tile there is no menu and the selection stays.
    EXPECT_EQ(g.tile->menuForPoint(QPoint(390, 290)), nullptr);
    EXPECT_EQ(g.view.selectionModel()->selectedIndexes().value(0).row(), 2);
}

TEST(GMLibraryItemView, ADoubleClickCallsTheBrowserWithTheModifiersOfThatClick)
{
    Grid g;
    g.doubleClick(g.centreOf(1), Qt::AltModifier);
    ASSERT_EQ(g.browser.doubleClicks.size(), 1);
    EXPECT_EQ(g.browser.doubleClicks[0].first, g.tile);
    EXPECT_EQ(g.browser.doubleClicks[0].second, Qt::AltModifier);
    EXPECT_EQ(g.view.selectionModel()->selectedIndexes().value(0).row(), 1) << "the click selected the tile first";

    g.doubleClick(g.centreOf(0), Qt::NoModifier);
    ASSERT_EQ(g.browser.doubleClicks.size(), 2);
    EXPECT_EQ(g.browser.doubleClicks[1].second, Qt::NoModifier);

    // Outside the tiles: nothing to open.
    g.doubleClick(QPoint(390, 290), Qt::NoModifier);
    EXPECT_EQ(g.browser.doubleClicks.size(), 2);
}

TEST(GMLibraryItemView, TheTileNeverTakesTheKeyboardFromTheGrid)
{
    Grid g;
    g.view.setFocus();
    QTest::mouseClick(g.view.viewport(), Qt::LeftButton, {}, g.centreOf(1));
    EXPECT_TRUE(g.view.hasFocus());
    EXPECT_EQ(g.tile->sizeHint(QStyleOptionViewItem(), g.model.index(0, 0)), QSize(100, 120));
}

// A name the tile cannot show whole within its lines is whole in the tile's
// tool tip, as plain text; a name the tile shows whole has no tip.
TEST(GMLibraryItemView, ANameCutShortShowsWholeInTheToolTip)
{
    Grid g;
    g.tile->setTileSize(QSize(100, 134), 2);
    const QString longName = QStringLiteral("Weathered <b>Barn</b> Board with Hand-Cut Corners and Iron Nails");
    g.model.item(1)->setText(longName);
    const auto tipAt = [&](int row) {
        QToolTip::hideText(); // hidden after a moment
        QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
        const QPoint point = g.centreOf(row);
        QHelpEvent event(QEvent::ToolTip, point, g.view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(g.view.viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString tip = tipAt(1);
    EXPECT_TRUE(tip.contains(QStringLiteral("Hand-Cut Corners and Iron Nails"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << "shown as plain text: " << tip.toStdString();
    EXPECT_EQ(tipAt(0), QString()) << "\"Oak\" shows whole";
    g.model.item(2)->setText(QStringLiteral("Weathered Barn Board")); // two lines hold it
    EXPECT_EQ(tipAt(2), QString());
    QToolTip::hideText();
}

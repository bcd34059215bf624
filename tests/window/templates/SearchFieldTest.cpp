// The search field's menu and recent searches.
#include "SearchField.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// Separators are written as "-", so one list comparison checks both the entries of a menu and
// their order.
QStringList titles(QMenu* menu)
{
    QStringList list;
    for (QAction* entry : menu->actions())
        list << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return list;
}

// The template the templates browser gives its field.
QMenu* makeTemplate(QObject* owner)
{
    auto* menu = new QMenu;
    // In the first test the unique_ptr deletes this menu before the field goes, as locals die in
    // reverse order. That ends the connection, so the menu is not deleted a second time.
    QObject::connect(owner, &QObject::destroyed, menu, &QObject::deleteLater);
    SearchField::setTag(menu->addAction(QStringLiteral("Name and tags")), 1);
    SearchField::setTag(menu->addAction(QStringLiteral("Name only")), 2);
    SearchField::setTag(menu->addSeparator(), 0);
    SearchField::setTag(menu->addAction(QStringLiteral("Clear recent searches")), SearchField::kClearRecentsTag);
    // This separator carries the title's tag, so it comes and goes with the title instead of being
    // left alone at the menu's end.
    SearchField::setTag(menu->addSeparator(), SearchField::kRecentsTitleTag);
    SearchField::setTag(menu->addAction(QStringLiteral("Recent Searches")), SearchField::kRecentsTitleTag);
    SearchField::setTag(menu->addAction(QStringLiteral("Recents")), SearchField::kRecentsListTag);
    return menu;
}

} // namespace

TEST(SearchField, TheMenuShowsRecentSearchesOnlyWhenThereAreSome)
{
    SearchField field;
    std::unique_ptr<QMenu> templateMenu(makeTemplate(&field));
    field.setSearchMenuTemplate(templateMenu.get());
    std::unique_ptr<QMenu> menu(field.makeSearchMenu());
    // With no recent searches, three of the template's seven entries stay: the four with a recents
    // tag are left out.
    EXPECT_EQ(titles(menu.get()), (QStringList{"Name and tags", "Name only", "-"}));

    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("oak"));
    QTest::keyClick(&field, Qt::Key_Return);
    field.setText(QStringLiteral("gold"));
    field.noteRecentSearch(field.text());
    field.noteRecentSearch(QStringLiteral("oak")); // again: moves to the top, once
    menu.reset(field.makeSearchMenu());
    // The "Recents" entry gives way to one entry for each search, newest first. That makes eight
    // entries, with "Clear recent searches" at index 3 and "gold" at index 7, the indexes
    // triggered below.
    EXPECT_EQ(titles(menu.get()), (QStringList{"Name and tags", "Name only", "-", "Clear recent searches", "-",
                                               "Recent Searches", "oak", "gold"}));

    // Emptied before the spy is attached, so "gold" can only come back through the menu entry and
    // the spy counts that one change.
    field.clear();
    QSignalSpy searches(&field, &SearchField::searchTextChanged);
    menu->actions()[7]->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("gold"));
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.first().first().toString(), QStringLiteral("gold"));

    menu->actions()[3]->trigger();
    EXPECT_TRUE(field.recentSearches().isEmpty());
}

TEST(SearchField, KeepsAtMostTenRecentSearches)
{
    SearchField field;
    for (int i = 0; i < 14; ++i)
        field.noteRecentSearch(QStringLiteral("s%1").arg(i));
    field.noteRecentSearch(QStringLiteral("   "));
    ASSERT_EQ(field.recentSearches().size(), SearchField::kMaximumRecents);
    // The blank search noted last is not kept, or it would stand here instead of "s13".
    EXPECT_EQ(field.recentSearches().first(), QStringLiteral("s13"));
    // Of s0 to s13 the oldest four are dropped, which leaves s13 down to s4.
    EXPECT_EQ(field.recentSearches().last(), QStringLiteral("s4"));
}

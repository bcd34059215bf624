// The templates browser in a real document window, over a templates store
// made by the test.
#include "ActionRouter.h"
#include "BrowserFixture.h"
#include "ScriptedAlertPresenter.h"
#include "SearchField.h"
#include "TokenField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QStringListModel>
#include <QToolTip>

namespace {

// Finds a search menu entry by its category number. Separators are passed over even if they carry
// the same number. Gives null when no entry has it.
QAction* menuEntry(QMenu* menu, int tag)
{
    for (QAction* entry : menu->actions()) {
        if (SearchField::tagOf(entry) == tag && !entry->isSeparator())
            return entry;
    }
    return nullptr;
}

// Finds an entry by its exact text, the first if there are several. Null means the menu lacks it,
// which the test of the recent searches uses as an answer.
QAction* actionTitled(QMenu* menu, const QString& title)
{
    for (QAction* entry : menu->actions()) {
        if (entry->text() == title)
            return entry;
    }
    return nullptr;
}

// Gives the colour of the first mat in the design's order of layers. Without a mat it gives an
// invalid colour, which equals none of the colours the tests expect.
QColor matColorOf(const GMTemplatePtr& design)
{
    for (const GMLayerPtr& layer : design->layers()) {
        if (auto mat = std::dynamic_pointer_cast<GMColorMatLayer>(layer))
            return mat->matColor();
    }
    return {};
}

} // namespace

using GMTemplatesViewControllerTest = BrowserTest;

// Category 1 searches names and tags, 2 names only and 3 tags only. Case and accents are ignored
// on both sides, and each search with a text sends one analytics event that carries its category.
TEST_F(GMTemplatesViewControllerTest, SearchFiltersByCategoryIgnoringCaseAndAccents)
{
    BrowserWindow& w = openWindow();
    storeTemplate(QStringLiteral("Golden Oak"), {QStringLiteral("classic")});
    storeTemplate(QStringLiteral("Café noir"), {QStringLiteral("Modern")});
    // This name does not contain "oak" but its tag does, so the template tells a search of names
    // from a search of tags.
    storeTemplate(QStringLiteral("Plain"), {QStringLiteral("oak wedding")});
    storeTemplate(QStringLiteral("Été"));
    SearchField* search = w.templates->searchField();

    // Never chosen (0): names and tags, like category 1.
    EXPECT_EQ(w.templates->searchCategoryTag(), 0);
    QTest::keyClicks(search, QStringLiteral("OAK"));
    EXPECT_EQ(w.shownTemplateNames(), (QStringList{"Golden Oak", "Plain"}));
    EXPECT_EQ(analytics->events.last().second.value(QStringLiteral("Search Category")).toLongLong(), 0);

    // "wedding" stands only in a tag: categories 1 and 3 could find it, and 2 finds nothing.
    // "modérn" has an accent that the stored "Modern" lacks, so the typed text has to be stripped
    // of accents too, not only the stored one.
    const struct {
        int category;
        const char* text;
        QStringList shown;
    } cases[] = {
        {1, "oak", {"Golden Oak", "Plain"}},
        {2, "oak", {"Golden Oak"}},
        {3, "oak", {"Plain"}},
        {2, "CAFE", {"Café noir"}},
        {3, "modérn", {"Café noir"}},
        {1, "ete", {"Été"}},
        {1, "wedding", {"Plain"}},
        {2, "wedding", {}},
        {3, "", {"Golden Oak", "Café noir", "Plain", "Été"}},
    };
    for (const auto& c : cases) {
        // The field is emptied before the category changes; otherwise the last row's text would be
        // searched again in the new category.
        search->clear();
        w.templates->setSearchCategoryFrom(menuEntry(w.templates->searchMenuTemplate(), c.category));
        // Counted after the category is set, so that only the event sent for the new text is
        // measured.
        const int before = int(analytics->events.size());
        // The text goes in as one change, so one search is expected. Typed key by key, "oak" would
        // change the field three times.
        search->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(w.shownTemplateNames(), c.shown) << c.category << " " << c.text;
        if (QString::fromUtf8(c.text).isEmpty()) {
            EXPECT_EQ(analytics->events.size(), before) << "an empty search sends nothing";
        } else {
            ASSERT_EQ(analytics->events.size(), before + 1);
            const QVariantMap properties = analytics->events.last().second;
            EXPECT_EQ(properties.value(QStringLiteral("Action")), QStringLiteral("Search"));
            EXPECT_EQ(properties.value(QStringLiteral("Search Category")).toLongLong(), c.category);
        }
    }
}

// Choosing a category repeats the search only if there is a text. With an empty field it moves the
// check mark and neither filters the list nor sends an event.
TEST_F(GMTemplatesViewControllerTest, ChoosingACategorySearchesAgainAndMovesTheCheckMark)
{
    BrowserWindow& w = openWindow();
    // "rustic" is a tag of one template and part of the name of the other, so the shown template
    // tells which category was used.
    storeTemplate(QStringLiteral("Oak"), {QStringLiteral("rustic")});
    storeTemplate(QStringLiteral("Rustic barn"));
    QMenu* menu = w.templates->searchMenuTemplate();

    // With nothing typed only the marks change.
    w.templates->setSearchCategoryFrom(menuEntry(menu, 3));
    EXPECT_EQ(w.templates->searchCategoryTag(), 3);
    EXPECT_FALSE(menuEntry(menu, 1)->isChecked());
    EXPECT_TRUE(menuEntry(menu, 3)->isChecked());
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Search")), 0);
    EXPECT_FALSE(w.templateList()->hasFilterPredicate());

    // With a text, the new category applies at once.
    w.templates->searchField()->setText(QStringLiteral("rustic"));
    EXPECT_EQ(w.shownTemplateNames(), QStringList{"Oak"});
    // Triggering the menu entry does the same as choosing it by hand. Names are now searched, so
    // the result swaps from Oak to Rustic barn with the text unchanged.
    menuEntry(menu, 2)->trigger();
    EXPECT_EQ(w.shownTemplateNames(), QStringList{"Rustic barn"});
    // One search came from the text and one from the new category; the earlier choice with an
    // empty field added none.
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Search")), 2);
    // Adding up the marks shows that exactly one category is checked, not merely that the new one
    // is.
    int checked = 0;
    for (int tag : {1, 2, 3})
        checked += menuEntry(menu, tag)->isChecked();
    EXPECT_EQ(checked, 1);

    // The recent searches appear in the field's menu once there are some.
    std::unique_ptr<QMenu> shown(w.templates->searchField()->makeSearchMenu());
    EXPECT_EQ(actionTitled(shown.get(), QStringLiteral("Recent Searches")), nullptr);
    w.templates->searchField()->noteRecentSearch(QStringLiteral("rustic"));
    // The menu built earlier does not change, so a new one is made to see the recent search.
    shown.reset(w.templates->searchField()->makeSearchMenu());
    ASSERT_NE(actionTitled(shown.get(), QStringLiteral("Recent Searches")), nullptr);
    ASSERT_NE(actionTitled(shown.get(), QStringLiteral("rustic")), nullptr);
    // Emptied first, so the recent search itself has to bring the text back. Category 2 is still
    // chosen, so the result is again the match by name.
    w.templates->searchField()->clear();
    actionTitled(shown.get(), QStringLiteral("rustic"))->trigger();
    EXPECT_EQ(w.shownTemplateNames(), QStringList{"Rustic barn"});
}

// A new template must not stay hidden behind a search that it does not match, so adding one clears
// the search, shows the whole list and selects the new template alone.
TEST_F(GMTemplatesViewControllerTest, AddingDuringASearchShowsSelectsAndClearsTheSearch)
{
    BrowserWindow& w = openWindow();
    storeTemplate(QStringLiteral("Walnut"));
    // The design has a mat besides its photo, so the count of layers compared below covers more
    // than a bare photo.
    w.add(std::make_shared<GMColorMatLayer>());
    w.templates->searchField()->setText(QStringLiteral("nothing like this"));
    ASSERT_TRUE(w.shownTemplateNames().isEmpty());

    w.templates->addVariation(w.design);
    // Walnut is back too: the filter is gone, not just bypassed for the new template.
    EXPECT_EQ(w.shownTemplateNames(), (QStringList{"Walnut", "New Template"}));
    EXPECT_FALSE(w.templateList()->hasFilterPredicate());
    EXPECT_TRUE(w.templates->searchField()->text().isEmpty());
    Variation* added = w.templateList()->lastSelectedObject();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(w.templateList()->selectedObjects().size(), 1);
    EXPECT_EQ(added->name(), QStringLiteral("New Template"));
    EXPECT_EQ(added->icon().size(), QSize(184, 184)); // 92 points at twice the density
    // The stored bytes are decoded again, to show that the record holds a usable design with as
    // many layers as the window's.
    const auto decoded = GMTemplate::templateFromVariation(added->data());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->layers().size(), w.design->layers().size());
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Created")), 1);
}

// Return, Enter and space apply the selected template, Backspace and Delete remove it, and other
// keys do neither. Deleting asks no question.
TEST_F(GMTemplatesViewControllerTest, KeysApplyDeleteOrGoToTheNextResponder)
{
    BrowserWindow& w = openWindow();
    // The panel is opened first so that the grid can be given the focus and the keys.
    w.layout->openTemplatesPanel(nullptr);
    QAbstractItemView* grid = w.templates->collectionView();
    grid->setFocus();
    const struct {
        Qt::Key key;
        const char* name;
        bool applies;
        bool deletes;
    } cases[] = {
        {Qt::Key_Return, "Return", true, false},   {Qt::Key_Enter, "Enter", true, false},
        {Qt::Key_Space, "space", true, false},     {Qt::Key_Backspace, "Backspace", false, true},
        {Qt::Key_Delete, "Delete", false, true},   {Qt::Key_A, "a", false, false},
        {Qt::Key_Escape, "Escape", false, false},
    };
    for (const auto& c : cases) {
        // Every key gets a record of its own, because the deleting keys use theirs up.
        Variation* record = storeTemplate(QString::fromLatin1(c.name), {},
                                          matDesign(QColor(10, 20, 30), QString::fromLatin1(c.name)));
        w.selectTemplates({record});
        // The count runs on through all the rows, so each row is measured against its own start:
        // one more if the key applies, otherwise the same.
        const int applied = analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied"));
        QTest::keyClick(grid, c.key);
        EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), applied + int(c.applies))
            << c.name;
        EXPECT_EQ(record->isDeleted(), c.deletes) << c.name;
        EXPECT_EQ(scriptedAlerts().alerts.size(), 0) << c.name << ": deleting asks nothing";
    }
    // The mat from the applied templates is still there; the deleting keys removed records and
    // left the design alone.
    EXPECT_EQ(matColorOf(w.design), QColor(10, 20, 30));
}

// One template is applied even if several are selected. Which one counts as the last is decided by
// the order of the rows, not by the order of selecting.
TEST_F(GMTemplatesViewControllerTest, ApplyingTakesTheLastSelectedAndNeedsOne)
{
    BrowserWindow& w = openWindow();
    Variation* red = storeTemplate(QStringLiteral("Red"), {}, matDesign(Qt::red, QStringLiteral("r")));
    Variation* blue = storeTemplate(QStringLiteral("Blue"), {}, matDesign(Qt::blue, QStringLiteral("b")));
    const qsizetype layers = w.design->layers().size();

    // With no selection the call does nothing and sends no event.
    w.templates->applyTemplate(nullptr);
    EXPECT_EQ(w.design->layers().size(), layers);
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), 0);

    w.selectTemplates({blue, red}); // in row order red comes first, so blue is the last
    w.templates->applyTemplate(nullptr);
    EXPECT_EQ(matColorOf(w.design), QColor(Qt::blue));
    EXPECT_EQ(w.design->layers().size(), 3);
    EXPECT_TRUE(w.design->imageLayer()) << "the photo stays";
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), 1);
}

// The data is decoded before anything is changed, so a failure leaves the design as it was, shows
// one alert and does not count as applied.
TEST_F(GMTemplatesViewControllerTest, ATemplateThatDoesNotDecodeChangesNothingAndTellsTheUser)
{
    BrowserWindow& w = openWindow();
    w.add(std::make_shared<GMColorMatLayer>());
    Variation* broken = storeTemplate(QStringLiteral("Broken"));
    // Starts with the mark of a binary property list but has no valid content after it, so the
    // failure comes from reading the data and not from missing data.
    broken->setData(QByteArray("bplist00 but not really", 23));
    const QList<GMLayerPtr> before = w.design->layers();
    w.selectTemplates({broken});
    w.templates->doubleClick(nullptr);
    // The lists hold shared pointers, so this asks for the very same layer objects in the same
    // order, not merely similar ones.
    EXPECT_EQ(w.design->layers(), before);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), 0);
}

// Keywords are stored only when the edit is committed. Tags belong to the whole store and are
// shared between templates, so a keyword that already exists in another case gets the existing
// tag.
TEST_F(GMTemplatesViewControllerTest, TypedKeywordsBecomeTagsWhenCommittedAndExistingOnesAreReused)
{
    BrowserWindow& w = openWindow();
    Variation* first = storeTemplate(QStringLiteral("First"));
    Variation* second = storeTemplate(QStringLiteral("Second"));
    TokenField* keywords = w.templates->keywordsTokenField();
    QLineEdit* line = keywords->lineEdit();

    w.selectTemplates({first});
    // With exactly one template selected it is clear whose keywords are edited.
    ASSERT_TRUE(keywords->isEditable());
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("Wedding"));
    EXPECT_TRUE(tagNamesInStore().isEmpty()) << "nothing is stored while typing";
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(tagNamesInStore(), QStringList{"Wedding"});
    ASSERT_EQ(first->tags().size(), 1);

    QTest::keyClicks(line, QStringLiteral("abandoned"));
    // Escape drops the text typed so far, so "abandoned" never becomes a tag.
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(tagNamesInStore(), QStringList{"Wedding"});

    w.selectTemplates({second});
    EXPECT_TRUE(keywords->tokens().isEmpty());
    // The comma divides the text into two keywords. "WEDDING" finds the stored "Wedding", and
    // "gold" is new, so the store grows by one tag and not by two.
    QTest::keyClicks(line, QStringLiteral("WEDDING, gold"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(tagNamesInStore(), (QStringList{"Wedding", "gold"})) << "the existing tag is reused whatever the case";
    // Both templates hold the same tag, not two tags with equal names.
    EXPECT_EQ(second->tags().first(), first->tags().first());
    EXPECT_EQ(keywords->tokens(), (QStringList{"Wedding", "gold"})) << "the field shows the tag's own spelling";

    // Backspace on an empty line takes the last keyword off; unused, its tag goes.
    QTest::keyClick(line, Qt::Key_Backspace);
    // Backspace took off "gold", which no other template used. "Wedding" remains, since both
    // templates have it.
    EXPECT_EQ(tagNamesInStore(), QStringList{"Wedding"});
    EXPECT_EQ(second->tags().size(), 1);

    // Nothing selected: there is no template to give a keyword to.
    w.selectTemplates({});
    EXPECT_FALSE(keywords->isEditable());
    EXPECT_TRUE(keywords->tokens().isEmpty());
}

// A tag lives as long as some template has it. The menu offers two removals: from the selected
// template, or from all templates at once.
TEST_F(GMTemplatesViewControllerTest, RemovingAKeywordDeletesItsTagOnlyWhenNoTemplateKeepsIt)
{
    BrowserWindow& w = openWindow();
    Variation* first = storeTemplate(QStringLiteral("First"), {QStringLiteral("own"), QStringLiteral("shared")});
    Variation* second = storeTemplate(QStringLiteral("Second"), {QStringLiteral("shared")});
    TokenField* keywords = w.templates->keywordsTokenField();

    w.selectTemplates({first});
    ASSERT_EQ(keywords->tokens(), (QStringList{"own", "shared"}));
    // The second keyword, "shared". The caller owns the menu, and reset() below deletes the old
    // one when the next is made.
    std::unique_ptr<QMenu> menu(keywords->menuForToken(1));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Remove keyword shared"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Remove keyword shared from all templates"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(keywords->tokens(), QStringList{"own"});
    EXPECT_EQ(tagNamesInStore(), (QStringList{"own", "shared"})) << "the second template keeps it";

    // Only "own" is left in the field, so it now has index 0.
    menu.reset(keywords->menuForToken(0));
    menu->actions()[0]->trigger();
    EXPECT_EQ(tagNamesInStore(), QStringList{"shared"}) << "no template keeps it";
    EXPECT_TRUE(first->tags().isEmpty());

    // Two templates now have "shared" while only one of them is selected, so the second entry has
    // to reach beyond the selection.
    storeTemplate(QStringLiteral("Third"), {QStringLiteral("shared")});
    w.selectTemplates({second});
    // The same menu, asked for by the keyword's name instead of its place in the field.
    menu.reset(w.templates->menuForKeyword(QStringLiteral("shared")));
    menu->actions()[1]->trigger();
    EXPECT_TRUE(tagNamesInStore().isEmpty()) << "taken off every template";
    EXPECT_TRUE(keywords->tokens().isEmpty());
}

// For several templates the field shows every keyword that any of them has, once each: "b" belongs
// to both and appears a single time.
TEST_F(GMTemplatesViewControllerTest, SeveralSelectedShowTheirKeywordsTogetherReadOnly)
{
    BrowserWindow& w = openWindow();
    Variation* first = storeTemplate(QStringLiteral("First"), {QStringLiteral("a"), QStringLiteral("b")});
    Variation* second = storeTemplate(QStringLiteral("Second"), {QStringLiteral("b"), QStringLiteral("c")});
    TokenField* keywords = w.templates->keywordsTokenField();
    w.selectTemplates({first, second});
    EXPECT_EQ(keywords->tokens(), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(keywords->isEditable());
    EXPECT_EQ(keywords->menuForToken(0), nullptr);
    EXPECT_EQ(w.templates->menuForKeyword(QStringLiteral("a")), nullptr)
        << "no removal that would give one template the other's keywords";
    // Typing into the read-only field must store nothing, even when Return is pressed.
    QTest::keyClicks(keywords->lineEdit(), QStringLiteral("x"));
    QTest::keyClick(keywords->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(tagNamesInStore(), (QStringList{"a", "b", "c"}));
}

TEST_F(GMTemplatesViewControllerTest, CompletionsBeginWithTheTypedTextIgnoringCaseAndAccents)
{
    BrowserWindow& w = openWindow();
    storeTemplate(QStringLiteral("T"), {QStringLiteral("Été"), QStringLiteral("Oak"), QStringLiteral("etching"),
                                        QStringLiteral("bête")});
    // "bête" contains "et" once its accent is dropped, but not at the start, so it is not offered.
    // For the same reason "te" finds nothing, though "Été" and "bête" both end in it.
    EXPECT_EQ(w.templates->completionsForSubstring(QStringLiteral("ET")), (QStringList{"Été", "etching"}));
    EXPECT_TRUE(w.templates->completionsForSubstring(QStringLiteral("te")).isEmpty());

    storeTemplate(QStringLiteral("Other"));
    // The template just added has no keywords of its own, so both matches can be offered to it.
    w.selectTemplates({w.templateList()->arrangedObjects().last()});
    TokenField* keywords = w.templates->keywordsTokenField();
    keywords->lineEdit()->setFocus();
    QTest::keyClicks(keywords->lineEdit(), QStringLiteral("et"));
    // Reads the list that the field really offers after typing, to show that it agrees with the
    // direct call above.
    auto* offered = qobject_cast<QStringListModel*>(keywords->completer()->model());
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->stringList(), (QStringList{"Été", "etching"}));
    // An invalid current index means that no row of the popup is highlighted.
    EXPECT_FALSE(keywords->completer()->popup()->currentIndex().isValid()) << "no completion is chosen for the user";
}

// Undo brings back the record together with its keywords, including a tag that was deleted because
// only this template used it.
TEST_F(GMTemplatesViewControllerTest, DeletedTemplatesComeBackWithUndo)
{
    BrowserWindow& w = openWindow();
    w.layout->openTemplatesPanel(nullptr);
    Variation* kept = storeTemplate(QStringLiteral("Kept"), {QStringLiteral("shared")});
    Variation* doomed = storeTemplate(QStringLiteral("Doomed"), {QStringLiteral("shared"), QStringLiteral("own")});
    runEventLoop(0); // the insertions are a step of their own
    w.selectTemplates({doomed});
    w.templates->collectionView()->setFocus();

    QTest::keyClick(w.templates->collectionView(), Qt::Key_Delete);
    EXPECT_EQ(w.shownTemplateNames(), QStringList{"Kept"});
    // "own" went with the only template that had it; "shared" stays for Kept.
    EXPECT_EQ(tagNamesInStore(), QStringList{"shared"});
    // Ends the deletion as an undo step, so that the undo below takes back the deletion and
    // nothing else.
    runEventLoop(0);

    ASSERT_TRUE(ActionRouter::validateAction(QStringLiteral("undo"), w.window));
    // Sent from the window like a menu command, which also checks that undo reaches the templates
    // store.
    ASSERT_TRUE(ActionRouter::sendAction(QStringLiteral("undo"), w.window));
    EXPECT_EQ(w.shownTemplateNames(), (QStringList{"Kept", "Doomed"}));
    // The same record is alive again, so pointers to it can still be used. It is not replaced by a
    // copy.
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(doomed->tags().size(), 2);
    EXPECT_EQ(tagNamesInStore(), (QStringList{"own", "shared"}));
    EXPECT_FALSE(kept->isDeleted());

    ASSERT_TRUE(ActionRouter::sendAction(QStringLiteral("redo"), w.window));
    EXPECT_EQ(w.shownTemplateNames(), QStringList{"Kept"});
}

// The windows share one store but have their own selections. A change in one window appears in the
// others after a pass of the event loop.
TEST_F(GMTemplatesViewControllerTest, EveryWindowShowsTheSameTemplates)
{
    BrowserWindow& a = openWindow();
    BrowserWindow& b = openWindow();
    Variation* first = storeTemplate(QStringLiteral("First"));
    runEventLoop(0);
    EXPECT_EQ(b.shownTemplateNames(), QStringList{"First"});

    a.templates->addVariation(a.design);
    runEventLoop(0);
    EXPECT_EQ(b.shownTemplateNames(), (QStringList{"First", "New Template"}));
    EXPECT_TRUE(b.templateList()->selectedObjects().isEmpty()) << "only the window that added selects";

    // The template is selected in both windows and then deleted in the first. The second has to
    // drop it from its selection too, or it could still apply a deleted template.
    b.selectTemplates({first});
    a.selectTemplates({first});
    a.templates->removeSelectedVariations();
    runEventLoop(0);
    EXPECT_EQ(b.shownTemplateNames(), QStringList{"New Template"});
    EXPECT_TRUE(b.templateList()->selectedObjects().isEmpty());
    b.templates->applyTemplate(nullptr); // nothing left selected there: nothing happens
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), 0);
}

// The name is edited in a line edit placed over the grid. Its Return key must not reach the grid,
// where Return applies the template.
TEST_F(GMTemplatesViewControllerTest, NamesAreEditedInPlace)
{
    BrowserWindow& w = openWindow();
    w.layout->openTemplatesPanel(nullptr);
    Variation* record = storeTemplate(QStringLiteral("New Template"));
    w.selectTemplates({record});
    w.templates->renameTemplate(nullptr);
    // An item view makes its editors children of its viewport, so that is where the open editor is
    // found.
    auto* editor = w.templates->collectionView()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("New Template"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Gold and sage"));
    QTest::keyClick(editor, Qt::Key_Return);
    runEventLoop(0); // the edit ends on the next pass
    EXPECT_EQ(record->name(), QStringLiteral("Gold and sage"));
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Applied")), 0)
        << "Return in the editor only ends the edit";

    // An emptied name leaves the old one.
    w.templates->variationsArrayController()->setData(w.templateList()->index(0), QStringLiteral("  "));
    EXPECT_EQ(record->name(), QStringLiteral("Gold and sage"));
}

// A name takes two lines under its tile; one longer than that shows whole in
// the tile's tool tip.
TEST_F(GMTemplatesViewControllerTest, ANameCutShortShowsWholeInTheToolTip)
{
    BrowserWindow& w = openWindow();
    w.layout->openTemplatesPanel(nullptr);
    const QString longName = QStringLiteral("Walnut and cream with a gilded slip for the big landscape prints");
    Variation* two = storeTemplate(QStringLiteral("Walnut and cream mat"));
    Variation* cut = storeTemplate(longName);
    runEventLoop(0);
    QAbstractItemView* grid = w.templates->collectionView();
    // Asks for the tool tip at the middle of a template's tile and returns its text, or an empty
    // string if none appears. The old tip has to be gone first, or it would be taken for the
    // answer.
    const auto tipFor = [&](Variation* record) {
        QToolTip::hideText(); // hidden after a moment
        QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
        const int row = w.templateList()->rowOfObject(record);
        const QPoint point = grid->visualRect(w.templateList()->index(row)).center();
        // The event needs the point twice: in the viewport's own coordinates to find the tile, and
        // on the screen to place the tip.
        QHelpEvent event(QEvent::ToolTip, point, grid->viewport()->mapToGlobal(point));
        // sendEvent returns only after the event has been handled, so the tip can be looked for
        // straight away.
        QApplication::sendEvent(grid->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The end of the long name is the part that is cut under the tile, so that is what the tip has
    // to contain.
    EXPECT_TRUE(tipFor(cut).contains(QStringLiteral("for the big landscape prints")));
    EXPECT_EQ(tipFor(two), QString()) << "two lines hold it";
    QToolTip::hideText();
}

TEST_F(GMTemplatesViewControllerTest, TheContextMenuDeletesAndAppliesOnlyWithASelection)
{
    BrowserWindow& w = openWindow();
    Variation* record = storeTemplate(QStringLiteral("Green"), {}, matDesign(Qt::green, QStringLiteral("g")));
    QMenu* menu = w.templates->libraryPopUpMenu();
    ASSERT_NE(menu, nullptr);
    // With nothing selected no entry has a template to work on. Separators are left out, as they
    // are no commands.
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator())
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }
    w.selectTemplates({record});
    // Asked for again after the selection changed, so that the entries' states belong to the new
    // selection.
    menu = w.templates->libraryPopUpMenu();
    actionTitled(menu, QStringLiteral("Apply Template"))->trigger();
    EXPECT_EQ(matColorOf(w.design), QColor(Qt::green));
    // Applying keeps the template selected, so the same menu can go on to delete it.
    ASSERT_TRUE(actionTitled(menu, QStringLiteral("Delete Template"))->isEnabled());
    actionTitled(menu, QStringLiteral("Delete Template"))->trigger();
    EXPECT_TRUE(record->isDeleted());
}

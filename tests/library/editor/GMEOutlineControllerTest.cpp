// The frame editor's outline: the tree model over record ids, selection,
// adding, renaming, searching, deleting with its questions, and drag-moves.
#include "EditorFixture.h"

#include "AnalyticsSink.h"
#include "DistantPast.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEAttributesController.h"
#include "GMEFrameTypesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "ManagedObjectContext.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "UndoManager.h"
#include "Variation.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

namespace {

// Keeps an event's name and its "Action" property and drops the other properties, so a test can
// compare a whole sequence of actions with one list. An event without that property is recorded
// with an empty action.
struct RecordingSink : AnalyticsSink {
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override
    {
        events.append({name, properties.value(QStringLiteral("Action")).toString()});
    }
    QList<QPair<QString, QString>> events;
};

// Builds a small library of three collections, four sets and five frames, then opens the frame
// editor on it. "Empty" holds no sets and "Lonely" no frames, which gives the tests a childless
// record at both levels.
class GMEOutlineControllerTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before records are made in stores that may not exist.
        if (HasFatalFailure())
            return;
        // Names whose case-insensitive order differs from code-point order.
        woods = collection(QStringLiteral("woods"));
        metals = collection(QStringLiteral("Metals"));
        empty = collection(QStringLiteral("Empty"));
        oak = set(woods, QStringLiteral("oak"));
        cherry = set(woods, QStringLiteral("Cherry"));
        gold = set(metals, QStringLiteral("Gold"));
        lonely = set(metals, QStringLiteral("Lonely"));
        // The accented capital is deliberate: a search for "OAK" finds this frame only if both
        // case and accents are ignored.
        oakLight = frame(oak, QStringLiteral("Ōak light"));
        oakDark = frame(oak, QStringLiteral("dark oak"));
        cherryRed = frame(cherry, QStringLiteral("Cherry Red"));
        leaf = frame(gold, QStringLiteral("Leaf"));
        antique = frame(gold, QStringLiteral("antique"));
        // The records come first, so the tests find them in the outline without asking for a
        // reload.
        controller = std::make_unique<GMFEWindowController>(stores(), *settings, analytics());
        // The outline and the view are borrowed from the controller and stay valid until TearDown
        // resets it.
        outline = controller->outlineController();
        view = controller->outlineView();
        // Watches the model's signals and checks its structure throughout a test. In Warning mode
        // an inconsistency is logged and does not fail the test by itself.
        tester = std::make_unique<QAbstractItemModelTester>(outline, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        // The order matters: the tester watches a model that belongs to the controller, and the
        // controller works on stores set up by the base fixture, so they go in reverse order of
        // creation.
        tester.reset();
        controller.reset();
        EditorFixture::TearDown();
    }
    // Reads the names through the model's own rows, so both the order and the search filter show
    // in the result. A null parent becomes an invalid index, which in Qt stands for the top level,
    // and so lists the collections.
    QStringList childNames(ManagedObject* parent) const
    {
        const QModelIndex index = parent ? outline->indexForItem(parent) : QModelIndex();
        QStringList names;
        for (int row = 0; row < outline->rowCount(index); ++row)
            names << outline->data(outline->index(row, 0, index)).toString();
        return names;
    }
    // Imitates clicks that extend a selection. The old selection is cleared once, then Select
    // without a Clear flag adds a row at a time; the last record in the list ends up as the
    // current row.
    void select(const QList<ManagedObject*>& records)
    {
        view->selectionModel()->clearSelection();
        for (ManagedObject* record : records)
            view->selectionModel()->setCurrentIndex(outline->indexForItem(record),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void reveal(ManagedObject* record) { controller->displayObject(record); }

    FrameCollection *woods = nullptr, *metals = nullptr, *empty = nullptr;
    FrameSet *oak = nullptr, *cherry = nullptr, *gold = nullptr, *lonely = nullptr;
    Frame *oakLight = nullptr, *oakDark = nullptr, *cherryRed = nullptr, *leaf = nullptr, *antique = nullptr;
    std::unique_ptr<GMFEWindowController> controller;
    GMEOutlineController* outline = nullptr;
    QTreeView* view = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(GMEOutlineControllerTest, LevelsAreSortedByNameIgnoringCase)
{
    EXPECT_EQ(childNames(nullptr), QStringList({"Empty", "Metals", "woods"}));
    EXPECT_EQ(childNames(woods), QStringList({"Cherry", "oak"}));
    EXPECT_EQ(childNames(oak), QStringList({"dark oak", "Ōak light"}));
    // The pair that tells the two orders apart: by code point 'L' (76) comes before 'a' (97), so a
    // case-sensitive sort would put "Leaf" first.
    EXPECT_EQ(childNames(gold), QStringList({"antique", "Leaf"}));
    EXPECT_TRUE(outline->hasChildren(outline->indexForItem(lonely))); // every set can be opened
    EXPECT_FALSE(outline->hasChildren(outline->indexForItem(leaf)));
    // "antique" takes row 0, so row 1 must lead back to leaf. With the parent check below, this
    // walks the tree in both directions between records and indexes.
    EXPECT_EQ(outline->itemForIndex(outline->index(1, 0, outline->indexForItem(gold))), leaf);
    EXPECT_EQ(outline->parent(outline->indexForItem(leaf)), outline->indexForItem(gold));
}

TEST_F(GMEOutlineControllerTest, SelectionKeepsOnlyRowsSharingTheFirstRowsParent)
{
    reveal(oakDark);
    outline->expandItem(metals, true);
    // A collection and one of its sets: only the collection stays.
    select({woods, oak});
    EXPECT_EQ(outline->selectedItems(), QList<ManagedObject*>({woods}));
    // Frames of two sets: only those of the set of the first row (the
    // highest one, whatever the order of the clicks).
    select({oakDark, antique, leaf});
    EXPECT_EQ(outline->selectedItems(), QList<ManagedObject*>({antique, leaf}));
    // leaf is both the current row and the last of the kept records, so the table shows the same
    // record by either measure.
    EXPECT_EQ(controller->attributesController()->representedObject(), leaf);
    // Nothing selected: the table keeps the last record.
    view->selectionModel()->clearSelection();
    EXPECT_EQ(controller->attributesController()->representedObject(), leaf);
}

TEST_F(GMEOutlineControllerTest, AddingRecordsFollowsTheSelectionAndTheTypeList)
{
    auto sink = std::make_shared<RecordingSink>();
    // The analytics object is shared by the whole process, while the test keeps its own pointer to
    // the sink to read the events at the end.
    QMRAnalytics::sharedAnalytics().setSink(sink);
    QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsTestBuildType);
    QMenu* menu = outline->addMenu();
    // Looks an entry up by its tag, passing over entries whose text mentions a collection even if
    // their number matches. Without a match the result is null.
    auto entry = [menu](int tag) {
        for (QAction* action : menu->actions())
            if (action->data().toInt() == tag && !action->text().contains(QStringLiteral("Collection")))
                return action;
        return static_cast<QAction*>(nullptr);
    };

    // Nothing selected: only a collection can be added.
    view->selectionModel()->clearSelection();
    // The menu is not opened here, so its update is called by hand before the enabled states are
    // read.
    outline->menuNeedsUpdate(menu);
    EXPECT_FALSE(entry(GMEOutlineController::kAddSetTag)->isEnabled());
    EXPECT_FALSE(entry(GMEOutlineController::kAddFrameTag)->isEnabled());
    EXPECT_FALSE(entry(GMEOutlineController::kDuplicateFrameTag)->isEnabled());
    // Called directly, past the disabled menu entries, to show that the methods themselves refuse
    // when the selection gives them no place to add to.
    outline->addSet();
    outline->addFrame();
    EXPECT_EQ(outline->rowCount(outline->indexForItem(empty)), 0);
    outline->addCollection();
    // A new record becomes the selected row. The steps below rely on this: the frame added after
    // the set goes into that set because the set is selected.
    auto* added = dynamic_cast<FrameCollection*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), QStringLiteral("New Collection"));

    // A collection selected: sets, not frames.
    outline->selectItem(empty);
    outline->menuNeedsUpdate(menu);
    EXPECT_TRUE(entry(GMEOutlineController::kAddSetTag)->isEnabled());
    EXPECT_FALSE(entry(GMEOutlineController::kAddFrameTag)->isEnabled());
    // Refused, since a collection cannot hold frames directly. The event list at the end confirms
    // it: no frame event stands between the collection and the set.
    outline->addFrame();
    outline->addSet();
    auto* newSet = dynamic_cast<FrameSet*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(newSet);
    EXPECT_EQ(newSet->framecollection(), empty);
    EXPECT_TRUE(outline->isItemExpanded(empty));

    // A frame takes the selected type, else the last type of the list.
    GMEFrameTypesController* types = controller->frameTypesArrayController();
    // -1 clears the type selection, which forces the fallback to the last type of the list.
    types->setSelectionIndex(-1);
    outline->addFrame();
    auto* newFrame = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(newFrame);
    EXPECT_EQ(newFrame->frameset(), newSet);
    EXPECT_EQ(newFrame->frametype(), types->arrangedObjects().last());
    types->setSelectedObjects({FrameType::frameTypeWithName(QStringLiteral("Full frame"), library.get())});
    outline->addFrame(); // from a selected frame: into its set
    auto* second = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frameset(), newSet);
    EXPECT_EQ(second->frametype()->name(), QStringLiteral("Full frame"));
    EXPECT_FALSE(second->attributes().isEmpty());

    // Duplicating a frame: a copy in the same set.
    outline->menuNeedsUpdate(menu);
    EXPECT_TRUE(entry(GMEOutlineController::kDuplicateFrameTag)->isEnabled());
    outline->duplicateFrame();
    auto* copy = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, second);
    EXPECT_EQ(copy->frameset(), newSet);
    EXPECT_EQ(copy->name(), second->name() + QStringLiteral(" copy"));

    // Five events for eight calls: the two refused calls to addFrame and the one to addSet must
    // leave no trace, so a refusal that still reported itself would break the comparison.
    const QList<QPair<QString, QString>> expected = {
        {"Frame Editor", "Added collection"}, {"Frame Editor", "Added set"},       {"Frame Editor", "Added frame"},
        {"Frame Editor", "Added frame"},      {"Frame Editor", "Duplicated frame"},
    };
    EXPECT_EQ(sink->events, expected);
    // Detaches this test's sink from the shared object, so events of later tests do not end up in
    // it.
    QMRAnalytics::sharedAnalytics().setSink(nullptr);
}

TEST_F(GMEOutlineControllerTest, RenamesRefuseBlankNamesKeepSpacesAndStamp)
{
    reveal(oakLight);
    const QModelIndex index = outline->indexForItem(oakLight);
    const QDateTime past = DistantPast();
    {
        // The stamp is set back to a known old date without leaving an undo step. The block ends
        // the suspension before the renames, which should register as usual.
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        oakLight->setLastModified(past);
    }
    for (const QString blank : {QStringLiteral(""), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        EXPECT_FALSE(outline->setData(index, blank));
        EXPECT_EQ(oakLight->name(), QStringLiteral("Ōak light"));
    }
    EXPECT_FALSE(outline->setData(index, 42)); // only texts count
    // A refused name must not count as a change, so the old stamp is still there after four
    // attempts.
    EXPECT_EQ(oakLight->lastModified(), past);

    ASSERT_TRUE(outline->setData(index, QStringLiteral(" Acorn ")));
    // The name changes at once, but the row may move later, so pending events are run before the
    // order is checked.
    spin();
    EXPECT_EQ(oakLight->name(), QStringLiteral(" Acorn "));
    EXPECT_GT(oakLight->lastModified(), past);
    EXPECT_EQ(childNames(oak), QStringList({" Acorn ", "dark oak"}));
    // The record moves from row 1 to row 0, because " Acorn " sorts before "dark oak". The
    // selection has to follow the record and not stay on the old row number.
    EXPECT_EQ(outline->itemAtSelectedRow(), oakLight);
    EXPECT_EQ(outline->selectedItems().size(), 1);

    // A name committed as the user clicks another row: the click wins, the
    // renamed row still moves to its place.
    ASSERT_TRUE(outline->setData(outline->indexForItem(oakLight), QStringLiteral("zebra")));
    // The selection changes before spin() on purpose: it falls between the committed name and the
    // pending move of the row. "zebra" then goes from row 0 to row 1 without taking the selection
    // back.
    outline->selectItem(oakDark);
    spin();
    EXPECT_EQ(childNames(oak), QStringList({"dark oak", "zebra"}));
    EXPECT_EQ(outline->selectedItems(), QList<ManagedObject*>({oakDark}));
}

TEST_F(GMEOutlineControllerTest, TypingANewNameInTheRowRenamesOnReturn)
{
    controller->showWindow();
    reveal(cherryRed);
    outline->editItem(cherryRed);
    // Qt creates the in-place editor as a child of the viewport, which is how the test gets hold
    // of it.
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Cherry Red"));
    editor->setText(QStringLiteral("Amber"));
    QTest::keyClick(editor, Qt::Key_Return);
    spin();
    EXPECT_EQ(cherryRed->name(), QStringLiteral("Amber"));
    EXPECT_EQ(outline->itemAtSelectedRow(), cherryRed);
    // The attributes table shows the name in its first row, second column, and must pick up a
    // rename made in the outline.
    EXPECT_EQ(controller->attributesController()->data(controller->attributesController()->index(0, 1)).toString(),
              QStringLiteral("Amber"));

    // Leaving the editor unchanged renames nothing and stamps nothing.
    {
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        cherryRed->setLastModified(DistantPast());
    }
    outline->editItem(cherryRed);
    // Looked up again because the view discards an editor once it closes; the earlier pointer no
    // longer refers to a usable widget.
    editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    spin();
    EXPECT_EQ(cherryRed->lastModified(), DistantPast());
}

TEST_F(GMEOutlineControllerTest, SearchOpensOnlyCollectionsWithMatchingFrames)
{
    // Both frames of oak match: "dark oak" directly, "Ōak light" once case and accents are
    // ignored. No frame under "Metals" contains the text, so that collection stays closed.
    outline->frameSearchFieldChanged(QStringLiteral("OAK"));
    EXPECT_TRUE(outline->isItemExpanded(woods));
    EXPECT_FALSE(outline->isItemExpanded(metals));
    EXPECT_FALSE(outline->isItemExpanded(empty));
    // Accents and case are ignored; sets without matches stay open and empty.
    EXPECT_EQ(childNames(oak), QStringList({"dark oak", "Ōak light"}));
    EXPECT_TRUE(outline->isItemExpanded(cherry));
    EXPECT_EQ(outline->rowCount(outline->indexForItem(cherry)), 0);

    // Of the five frames, "antique" alone contains "an", so the open branch switches from woods to
    // metals. What the previous search opened must be closed again.
    outline->frameSearchFieldChanged(QStringLiteral("an"));
    EXPECT_TRUE(outline->isItemExpanded(metals));
    EXPECT_FALSE(outline->isItemExpanded(woods));

    // An empty text ends the search: the records listed below are closed, and the filter is
    // lifted, so oak counts both of its frames again.
    outline->frameSearchFieldChanged(QString());
    for (ManagedObject* record : QList<ManagedObject*>{woods, metals, empty, oak, gold})
        EXPECT_FALSE(outline->isItemExpanded(record));
    EXPECT_EQ(outline->rowCount(outline->indexForItem(oak)), 2);
}

TEST_F(GMEOutlineControllerTest, RowCountsAndRowsAgreeAcrossSearchesAndStoreChanges)
{
    // The set is asked for its rows under one search text, then another that
    // matches more: counts and rows must come from the same answer.
    outline->frameSearchFieldChanged(QStringLiteral("ōak l"));
    const QModelIndex narrow = outline->indexForItem(oak);
    ASSERT_EQ(outline->rowCount(narrow), 1);
    EXPECT_EQ(outline->itemForIndex(outline->index(0, 0, narrow)), oakLight);
    outline->frameSearchFieldChanged(QStringLiteral("o"));
    // The index is fetched anew after the search changes, since one taken under the earlier text
    // need not describe the new tree.
    const QModelIndex wide = outline->indexForItem(oak);
    ASSERT_EQ(outline->rowCount(wide), 2);
    EXPECT_EQ(outline->itemForIndex(outline->index(1, 0, wide)), oakLight);
    EXPECT_TRUE(outline->index(1, 0, wide).isValid());

    // The store changes without the outline being told (a library update):
    // the view keeps a consistent tree until the next reload.
    Frame* arrived = frame(oak, QStringLiteral("Another oak"));
    Frame* doomed = oakDark;
    library->deleteObject(doomed);
    const QModelIndex same = outline->indexForItem(oak);
    // Still two: the new frame is not counted yet, and the deleted one keeps its row. Only the
    // content of that row is gone, so it yields no name and no record.
    EXPECT_EQ(outline->rowCount(same), 2);
    EXPECT_EQ(outline->data(outline->index(0, 0, same)).toString(), QString()); // the deleted one, nameless
    EXPECT_EQ(outline->itemForIndex(outline->index(0, 0, same)), nullptr);
    // Opening and painting the whole tree makes the view ask for the outdated rows, which must not
    // crash on the deleted record.
    view->expandAll();
    view->grab();
    outline->reloadFromDB();
    // The search for "o" is still in force after the reload, and both names contain that letter.
    EXPECT_EQ(childNames(oak), QStringList({"Another oak", "Ōak light"}));
    EXPECT_TRUE(outline->indexForItem(arrived).isValid());
}

class OutlineDeleteTest : public GMEOutlineControllerTest {
protected:
    QList<AlertPresenter::Alert> alerts() const { return scriptedAlerts().alerts; }
};

TEST_F(OutlineDeleteTest, UsedFramesAskAndYesToAllAnswersTheRest)
{
    Frame* third = frame(oak, QStringLiteral("Third oak"));
    saveTemplateUsing({oakDark, oakLight, third});
    outline->reloadFromDB();
    reveal(oakDark);
    select({oakDark, oakLight, third});
    // The answers are queued beforehand because the questions come up inside the delete call. A
    // number is a position in the button list: 0 is "No", 1 "Yes", 2 "Yes to all ".
    scriptedAlerts().scriptAnswer(0); // No
    scriptedAlerts().scriptAnswer(2); // Yes to all
    outline->deleteFromOutlineView();
    // Two questions for three used frames, in row order: "dark oak" gets No, "Ōak light" gets Yes
    // to all, and "Third oak" is deleted without being asked about.
    ASSERT_EQ(alerts().size(), 2);
    EXPECT_EQ(alerts()[0].title, QStringLiteral("You are deleting a used frame"));
    EXPECT_EQ(alerts()[0].message,
              QStringLiteral("Frame \"dark oak\" is being used in a template.\nAre you sure you want to delete it?"));
    EXPECT_EQ(alerts()[0].buttons, QStringList({"No", "Yes", "Yes to all "}));
    // "No" spares this one frame and does not call off the rest of the deletion.
    EXPECT_FALSE(oakDark->isDeleted());
    EXPECT_TRUE(oakLight->isDeleted());
    EXPECT_TRUE(third->isDeleted());
    EXPECT_EQ(childNames(oak), QStringList({"dark oak"}));

    // The deletion is one undo step, whatever the questions did meanwhile.
    spin();
    library->undoManager()->undo();
    EXPECT_FALSE(oakLight->isDeleted());
    EXPECT_FALSE(third->isDeleted());
    // One undo brings both frames back and leaves nothing more to undo, so the two deletions were
    // not registered as separate steps.
    EXPECT_FALSE(library->undoManager()->canUndo());
}

TEST_F(OutlineDeleteTest, QuestionsByKindOfRecord)
{
    FrameCollection* box = collection(QStringLiteral("Box"));
    FrameSet* emptySet = set(box, QStringLiteral("Empty set"));
    FrameSet* pair = set(box, QStringLiteral("Pair"));
    Frame* first = frame(pair, QStringLiteral("P1"));
    frame(pair, QStringLiteral("P2"));
    FrameSet* loose = set(box, QStringLiteral("Loose"));
    Frame* unused = frame(loose, QStringLiteral("Unused"));
    Frame* used = frame(loose, QStringLiteral("Used one"));
    FrameCollection* twoSets = collection(QStringLiteral("Two sets"));
    FrameSet* a = set(twoSets, QStringLiteral("A"));
    set(twoSets, QStringLiteral("B"));
    saveTemplateUsing({used});
    outline->reloadFromDB();

    // A null title marks a record that goes without a question: an empty set, an unused frame, an
    // empty collection. The others ask, and for sets and collections the message carries the
    // number of direct children, here 2.
    const struct {
        ManagedObject* record;
        const char* title;
        const char* message;
    } cases[] = {
        {emptySet, nullptr, nullptr},
        {unused, nullptr, nullptr},
        {used, "You are deleting a used frame",
         "Frame \"Used one\" is being used in a template.\nAre you sure you want to delete it?"},
        {pair, "You are deleting a whole frame set", "Set \"Pair\" contains 2 frames.\nAre you sure you want to delete it?"},
        {twoSets, "You are deleting a whole frame set",
         "Collection \"Two sets\" contains 2 sets.\nAre you sure you want to delete it?"},
        {empty, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record->valueForKey(QStringLiteral("name")).toString().toStdString());
        scriptedAlerts().alerts.clear();
        reveal(c.record);
        // Deleting works on the selection, so the record must be the one selected before the call;
        // otherwise the checks below would judge the wrong record.
        ASSERT_EQ(outline->selectedItems(), QList<ManagedObject*>({c.record}));
        // An answer is queued only where a question is due, so none is left over for the next
        // record.
        if (c.title)
            scriptedAlerts().scriptAnswer(0); // "No"
        outline->deleteFromOutlineView();
        if (!c.title) {
            EXPECT_TRUE(alerts().isEmpty());
            EXPECT_TRUE(c.record->isDeleted());
            continue;
        }
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_EQ(alerts()[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(alerts()[0].message, QString::fromUtf8(c.message));
        EXPECT_FALSE(c.record->isDeleted());
        // "Yes" deletes it, and what it holds goes with it.
        scriptedAlerts().alerts.clear();
        scriptedAlerts().scriptAnswer(1);
        // The record survived the "No"; it is revealed again so that the second attempt starts
        // from a known selection.
        reveal(c.record);
        outline->deleteFromOutlineView();
        EXPECT_TRUE(c.record->isDeleted());
    }
    // Neither record was selected for deletion: first went with its set "Pair", and a with its
    // collection "Two sets".
    EXPECT_TRUE(first->isDeleted());
    EXPECT_TRUE(a->isDeleted());
}

TEST_F(OutlineDeleteTest, DeleteKeyDeletesAndTheUsedCheckLooksEverywhere)
{
    Frame* inVariation = frame(gold, QStringLiteral("In variation"));
    Frame* inDocument = frame(gold, QStringLiteral("In document"));
    // A saved template that does not decode is skipped, not fatal.
    auto* broken = Variation::insertInManagedObjectContext(templates.get());
    broken->setData(QByteArray("not an archive"));
    // The three frames are used in three different places: a saved template, a saved variation and
    // an open design. A check that left one out would call its frame unused.
    saveTemplateUsing({leaf});
    saveTemplateUsing({inVariation}, variations.get());
    openDesigns.append(designUsing({inDocument}));

    EXPECT_TRUE(outline->checkIfFrameIsUsedByTemplates(leaf));
    EXPECT_TRUE(outline->checkIfFrameIsUsedByTemplates(inVariation));
    EXPECT_TRUE(outline->checkIfFrameIsUsedByTemplates(inDocument));
    EXPECT_FALSE(outline->checkIfFrameIsUsedByTemplates(antique));
    // Null is accepted and counts as not used.
    EXPECT_FALSE(outline->checkIfFrameIsUsedByTemplates(nullptr));

    reveal(antique);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(antique->isDeleted());
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    reveal(inDocument);
    scriptedAlerts().scriptAnswer(0);
    // Backspace takes the same path as Delete, including the question, which here comes from the
    // use in an open design.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_FALSE(inDocument->isDeleted());
}

class OutlineDragTest : public GMEOutlineControllerTest {
protected:
    // Builds the drag data as the view would. The caller owns the result, and it is null when the
    // records cannot be dragged, as with a collection.
    QMimeData* dragOf(const QList<ManagedObject*>& records) const
    {
        QModelIndexList indexes;
        for (ManagedObject* record : records)
            indexes.append(outline->indexForItem(record));
        return outline->mimeData(indexes);
    }
    // Plays both halves of a drop and takes ownership of the data, so callers can pass a fresh
    // drag directly. A null target stands for the top level.
    bool drop(QMimeData* data, ManagedObject* target)
    {
        std::unique_ptr<QMimeData> owned(data);
        const QModelIndex parent = target ? outline->indexForItem(target) : QModelIndex();
        // Row -1 means a drop onto the target itself, not between its children. The drop is tried
        // even when this answer is no, so dropMimeData has to refuse by itself.
        const bool allowed = outline->canDropMimeData(data, Qt::MoveAction, -1, 0, parent);
        const bool taken = outline->dropMimeData(data, Qt::MoveAction, -1, 0, parent);
        if (taken)
            EXPECT_TRUE(allowed); // a drop is taken only where it was offered
        return taken;
    }
    void SetUp() override
    {
        GMEOutlineControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        view->expandAll();
        // Holds to the end of SetUp, so the old dates leave no undo steps. They are the baseline
        // for the drag tests: a moved record gets a later stamp, a refused drop leaves the date
        // alone.
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        for (Frame* f : {oakLight, oakDark, cherryRed, leaf, antique})
            f->setLastModified(DistantPast());
        for (FrameSet* s : {oak, cherry, gold, lonely})
            s->setLastModified(DistantPast());
    }
};

TEST_F(OutlineDragTest, FramesMoveOntoOtherSetsOnly)
{
    EXPECT_FALSE(drop(dragOf({oakLight}), oak));     // its own set
    EXPECT_FALSE(drop(dragOf({oakLight}), woods));   // a collection
    EXPECT_FALSE(drop(dragOf({oakLight}), nullptr)); // the top level
    EXPECT_FALSE(drop(dragOf({oakLight}), leaf));    // a frame
    EXPECT_EQ(oakLight->frameset(), oak);
    EXPECT_EQ(oakLight->lastModified(), DistantPast());

    // Both frames leave oak in one drop and appear in lonely in name order, not in the order they
    // were dragged.
    ASSERT_TRUE(drop(dragOf({oakLight, oakDark}), lonely));
    EXPECT_EQ(oakLight->frameset(), lonely);
    EXPECT_EQ(oakDark->frameset(), lonely);
    EXPECT_GT(oakLight->lastModified(), DistantPast());
    EXPECT_EQ(childNames(lonely), QStringList({"dark oak", "Ōak light"}));
    EXPECT_EQ(outline->rowCount(outline->indexForItem(oak)), 0);
}

TEST_F(OutlineDragTest, SetsMoveOntoOtherCollectionsAndCollectionsDoNotMove)
{
    EXPECT_EQ(dragOf({woods}), nullptr);
    EXPECT_FALSE(drop(dragOf({oak}), woods));
    EXPECT_FALSE(drop(dragOf({oak}), lonely));
    ASSERT_TRUE(drop(dragOf({oak}), empty));
    EXPECT_EQ(oak->framecollection(), empty);
    EXPECT_GT(oak->lastModified(), DistantPast());
    // cherry shares the collection that oak left, but it did not move itself, so its stamp stays.
    EXPECT_EQ(cherry->lastModified(), DistantPast());
    EXPECT_EQ(childNames(woods), QStringList({"Cherry"}));
}

TEST_F(OutlineDragTest, DropsMoveEverythingOrNothing)
{
    // A drag from another outline (or program) is refused.
    GMFEWindowController other(stores(), *settings, analytics());
    other.outlineView()->expandAll();
    QModelIndexList foreignIndexes{other.outlineController()->indexForItem(oakLight)};
    EXPECT_FALSE(drop(other.outlineController()->mimeData(foreignIndexes), lonely));
    auto* forged = new QMimeData;
    // The right format name with unreadable content: recognising the type is not enough to accept
    // the data.
    forged->setData(GMEOutlineController::outlineItemsMimeType(), QByteArray("garbage"));
    EXPECT_FALSE(drop(forged, lonely));
    EXPECT_EQ(oakLight->frameset(), oak);

    // A record deleted between drag and drop: nothing moves.
    QMimeData* stale = dragOf({oakLight, oakDark});
    library->deleteObject(oakLight);
    EXPECT_FALSE(drop(stale, lonely));
    EXPECT_EQ(oakDark->frameset(), oak);

    // A frame and a set dragged together onto a collection: the frame cannot
    // go there, so the set stays too.
    EXPECT_FALSE(drop(dragOf({leaf, oak}), empty));
    EXPECT_EQ(oak->framecollection(), woods);
    EXPECT_EQ(leaf->frameset(), gold);
}

} // namespace

// The library browser's levels and selection, without widgets, over a small
// real library (SmallLibrary.h).
#include "GMLibraryBrowserState.h"
#include "SmallLibrary.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

namespace {

using State = GMLibraryBrowserState;

// Drives GMLibraryBrowserState over a small real library and compares its level, bar, records and
// selection with what a user would expect. Double clicks lead from collections to sets to frames,
// and the bar leads back. Records are changed behind the state's back through the library's
// context, and the state finds out from a window activation, a recordsDeleted call or the next
// click. A test that needs a library builds its own Browser, so changes do not carry over. For the
// favourites, setLibraryState is followed by applyFavoritesView, and on the way back by
// applyLibraryView.
struct Browser {
    // Both members are complete before the body runs, so the collections can be loaded at once.
    // Tests then start with Antique Gold, the first collection, selected.
    Browser()
    {
        state.displayCollections();
    }
    // The names keep the order of display, so comparing them checks the sorting as well.
    QStringList shown() const { return SmallLibrary::names(state.arrangedObjects()); }
    // Gives a null string when nothing is selected, which is what expectLevel is passed for an
    // empty selection.
    QString selected() const
    {
        const ManagedObject* record = state.lastSelectedObject();
        return record ? record->valueForKey(QStringLiteral("name")).toString() : QString();
    }
    void select(const QString& name)
    {
        // A name that is not on show would give index -1, so callers pass names of the current
        // level.
        state.setSelectionIndexes({SmallLibrary::names(state.arrangedObjects()).indexOf(name)});
    }
    // A click on the bar's segment (the bar makes it active, then reports it).
    void clickBar(qsizetype component)
    {
        // The bar has already moved when the state hears of the click. If the level cannot open,
        // the state has to put the bar back.
        state.setBarActiveComponent(component);
        state.selectedComponent(component);
    }
    void expectLevel(qsizetype level, const QStringList& records, const QString& selection)
    {
        // Level and bar segment are held separately, so both are compared: after a refused click
        // they would differ if the bar were left where the user clicked.
        EXPECT_EQ(state.navigationBarActiveComponent(), level);
        EXPECT_EQ(state.barActiveComponent(), level);
        EXPECT_EQ(shown(), records);
        EXPECT_EQ(selected(), selection);
    }

    // Declared before the state, which is built from the library's context. Members are destroyed
    // in reverse order, so the context outlives the state.
    SmallLibrary library;
    State state{library.moc()};
};

} // namespace

// The path is Antique Gold, then Scoops, then its single frame, and back up again.
TEST(GMLibraryBrowserState, DoubleClicksGoDownAndTheBarGoesBackToWhereTheUserCameFrom)
{
    Browser b;
    b.expectLevel(State::CollectionsLevel, {"Antique Gold", "Zebra Woods"}, "Antique Gold");
    EXPECT_EQ(b.state.itemPrototype(), State::Prototype::CollectionSetItem);

    // False means that the double click was used to go down a level; true, as at the frames below,
    // means that a frame was picked.
    EXPECT_FALSE(b.state.doubleClick());
    b.expectLevel(State::SetsLevel, {"Beads", "Scoops"}, "Beads");
    EXPECT_EQ(b.state.currentCollectionIndex(), 0);

    // Not the first set, so that going back can show whether the set that was opened is selected
    // again or simply the first one, Beads.
    b.select(QStringLiteral("Scoops"));
    EXPECT_FALSE(b.state.doubleClick());
    b.expectLevel(State::FramesLevel, {"Scoop"}, "Scoop");
    EXPECT_EQ(b.state.itemPrototype(), State::Prototype::FrameItem);
    EXPECT_EQ(b.state.currentSet(), b.library.named<FrameSet>(QStringLiteral("Scoops")));
    EXPECT_TRUE(b.state.doubleClick()) << "at the frames a double click picks";

    b.clickBar(State::SetsLevel);
    b.expectLevel(State::SetsLevel, {"Beads", "Scoops"}, "Scoops");
    b.clickBar(State::CollectionsLevel);
    b.expectLevel(State::CollectionsLevel, {"Antique Gold", "Zebra Woods"}, "Antique Gold");
    // From the collections, "Frames" shows the set opened last.
    b.select(QStringLiteral("Zebra Woods"));
    b.clickBar(State::FramesLevel);
    b.expectLevel(State::FramesLevel, {"Scoop"}, "Scoop");
}

// A click that cannot be followed leaves the level and records as they were, and the bar returns
// to the segment of that level.
TEST(GMLibraryBrowserState, LevelsThatCannotOpenLeaveTheBarWhereItWas)
{
    {
        SCOPED_TRACE("Frames from the collections with no set opened yet");
        Browser b;
        b.clickBar(State::FramesLevel);
        b.expectLevel(State::CollectionsLevel, {"Antique Gold", "Zebra Woods"}, "Antique Gold");
    }
    {
        SCOPED_TRACE("an empty selection cannot go deeper, but can always go back");
        Browser b;
        b.state.doubleClick();
        // Without a selected set there is nothing to open, so Frames is refused. Going back needs
        // no selection, and the collection that was opened is selected again.
        b.state.setSelectionIndexes({});
        b.clickBar(State::FramesLevel);
        b.expectLevel(State::SetsLevel, {"Beads", "Scoops"}, QString());
        b.clickBar(State::CollectionsLevel);
        b.expectLevel(State::CollectionsLevel, {"Antique Gold", "Zebra Woods"}, "Antique Gold");
    }
    {
        SCOPED_TRACE("a component the bar does not have");
        Browser b;
        // The helper first sets the bar to 7, so the check below shows that it was brought back to
        // a segment it has.
        b.clickBar(7);
        EXPECT_EQ(b.state.barActiveComponent(), State::CollectionsLevel);
    }
    {
        SCOPED_TRACE("nothing moves while the favourites show");
        Browser b;
        b.state.setLibraryState(State::Favorites);
        b.state.applyFavoritesView();
        // Called directly instead of through clickBar: the bar is disabled while the favourites
        // show, so just the state's own refusal is tried here.
        b.state.selectedComponent(State::SetsLevel);
        EXPECT_EQ(b.state.navigationBarActiveComponent(), State::CollectionsLevel);
    }
}

// The state can learn of a deletion in three ways, and each is tried: the window becoming active,
// a list of deleted records, or a click that needs the missing record.
TEST(GMLibraryBrowserState, ACollectionOrSetDeletedUnderneathSendsTheBrowserBackToTheCollections)
{
    {
        SCOPED_TRACE("the shown set's collection is deleted; the window becomes active again");
        Browser b;
        // The first double click opens Antique Gold and the second its first set, Beads, as the
        // first record of a level is selected on entry.
        b.state.doubleClick();
        b.state.doubleClick(); // the frames of Beads
        b.library.moc()->deleteObject(b.library.named<FrameCollection>(QStringLiteral("Antique Gold")));
        b.state.windowDidBecomeKey();
        b.expectLevel(State::CollectionsLevel, {"Zebra Woods"}, "Zebra Woods");
        // The pointer must not be kept, as its record is deleted. With it gone, Frames has no last
        // set to reopen and the click below is refused.
        EXPECT_EQ(b.state.currentSet(), nullptr);
        b.clickBar(State::FramesLevel);
        EXPECT_EQ(b.state.navigationBarActiveComponent(), State::CollectionsLevel) << "no set left to show";
    }
    {
        SCOPED_TRACE("the shown set is deleted while the browser shows it");
        Browser b;
        b.state.doubleClick();
        b.state.doubleClick();
        FrameSet* beads = b.library.named<FrameSet>(QStringLiteral("Beads"));
        // Gathered while the set still has its frames, so that the list names them too.
        QSet<ManagedObject*> deleted{beads};
        for (Frame* frame : beads->frames())
            deleted.insert(frame);
        b.library.moc()->deleteObject(beads);
        // True tells the caller that what is shown has changed.
        EXPECT_TRUE(b.state.recordsDeleted(deleted));
        // The browser goes right up to the collections, although Antique Gold still exists and its
        // remaining sets could be shown.
        b.expectLevel(State::CollectionsLevel, {"Antique Gold", "Zebra Woods"}, "Antique Gold");
    }
    {
        SCOPED_TRACE("the collection is deleted, then the bar goes back to the sets");
        Browser b;
        b.state.doubleClick();
        b.state.doubleClick();
        // Nothing tells the state this time; it has to notice when the bar asks for the sets of a
        // collection that is gone.
        b.library.moc()->deleteObject(b.library.named<FrameCollection>(QStringLiteral("Antique Gold")));
        b.clickBar(State::SetsLevel);
        b.expectLevel(State::CollectionsLevel, {"Zebra Woods"}, "Zebra Woods");
    }
    {
        SCOPED_TRACE("deleting records that are not shown changes nothing");
        Browser b;
        b.state.doubleClick();
        // Taken after the double click, so the comparison covers the recordsDeleted call alone.
        // Weathered is merely reported as deleted, which is enough to test the decision.
        const quint64 generation = b.state.contentGeneration();
        EXPECT_FALSE(b.state.recordsDeleted({b.library.named<Frame>(QStringLiteral("Weathered"))}));
        EXPECT_EQ(b.state.contentGeneration(), generation);
    }
    {
        SCOPED_TRACE("a frame deleted from the shown set: the others stay, selected as they were");
        Browser b;
        b.state.doubleClick();
        b.state.doubleClick();
        // Rope has index 1 and moves to 0 when Bead goes. It must stay selected, so the selection
        // follows the record and not the number.
        b.select(QStringLiteral("Rope"));
        Frame* bead = b.library.named<Frame>(QStringLiteral("Bead"));
        b.library.moc()->deleteObject(bead);
        EXPECT_TRUE(b.state.recordsDeleted({bead}));
        b.expectLevel(State::FramesLevel, {"Rope"}, "Rope");
    }
}

// Antique Gold was opened at index 0 and moves to 1 when Aardvark Frames is added before it. A
// browser that kept the old number would go back to the sets of the wrong collection.
TEST(GMLibraryBrowserState, ACollectionAddedUnderneathKeepsTheIndexOnTheRightCollection)
{
    Browser b;
    b.state.doubleClick();
    b.select(QStringLiteral("Scoops"));
    b.state.doubleClick();
    SmallLibrary::collection(b.library.moc(), QStringLiteral("Aardvark Frames")); // sorts first
    b.clickBar(State::SetsLevel);
    b.expectLevel(State::SetsLevel, {"Beads", "Scoops"}, "Scoops");
    b.clickBar(State::CollectionsLevel);
    EXPECT_EQ(b.shown(), (QStringList{"Aardvark Frames", "Antique Gold", "Zebra Woods"}));
}

// The frame's set and collection are worked out from the frame itself, so this works without the
// user having opened either.
TEST(GMLibraryBrowserState, ShowAndSelectFrameOpensItsSetWithTheFrameSelected)
{
    Browser b;
    b.state.setLibraryState(State::Favorites);
    b.state.applyFavoritesView();
    // The library is shown again first (the controller does it through the toolbar).
    b.state.setLibraryState(State::Library);
    b.state.applyLibraryView();
    // Added after the library was shown again, so a list of collections remembered from then would
    // give index 0 for Antique Gold instead of 1.
    SmallLibrary::collection(b.library.moc(), QStringLiteral("Aardvark Frames"));
    EXPECT_TRUE(b.state.showAndSelectFrame(b.library.named<Frame>(QStringLiteral("Rope"))));
    b.expectLevel(State::FramesLevel, {"Bead", "Rope"}, "Rope");
    EXPECT_EQ(b.state.currentSet(), b.library.named<FrameSet>(QStringLiteral("Beads")));
    EXPECT_EQ(b.state.currentCollectionIndex(), 1) << "counted among the collections as they are now";
    // Going back selects Beads just as if the user had opened it with a double click.
    b.clickBar(State::SetsLevel);
    b.expectLevel(State::SetsLevel, {"Beads", "Scoops"}, "Beads");

    // A frame outside any set cannot be shown.
    Frame* loose = Frame::insertInManagedObjectContext(b.library.moc());
    // With no set to open, both calls answer false, and a null frame is accepted as input.
    EXPECT_FALSE(b.state.showAndSelectFrame(loose));
    EXPECT_FALSE(b.state.showAndSelectFrame(nullptr));
}

TEST(GMLibraryBrowserState, TheSelectionComesBackOnActivationOnlyWhenItsLastIndexStillExists)
{
    Browser b;
    b.state.doubleClick();
    b.state.doubleClick();
    b.select(QStringLiteral("Rope"));
    // The window losing the key state remembers the selection, here index 1, and gaining it brings
    // that index back.
    b.state.windowDidResignKey();
    b.state.windowDidBecomeKey();
    EXPECT_EQ(b.selected(), "Rope");

    b.state.windowDidResignKey();
    // Index 1 is remembered again, but now a single frame is left. The old index is out of range
    // and is not applied.
    b.library.moc()->deleteObject(b.library.named<Frame>(QStringLiteral("Bead")));
    b.state.windowDidBecomeKey();
    EXPECT_EQ(b.shown(), QStringList{"Rope"});
    EXPECT_EQ(b.state.selectionIndexes(), QList<qsizetype>{0}) << "index 1 is gone: the first tile stays selected";
}

// Marking a favourite is not an edit to be undone, so the undo manager has to stay empty after
// marking and after unmarking.
TEST(GMLibraryBrowserState, FavouritesAreMarkedAndUnmarkedOutsideTheEditorsUndo)
{
    Browser b;
    b.state.doubleClick();
    b.state.doubleClick(); // Bead, Rope
    b.select(QStringLiteral("Rope"));
    // Works on the current selection, so each frame is selected before it is marked.
    b.state.addToFavorites();
    b.select(QStringLiteral("Bead"));
    b.state.addToFavorites();
    EXPECT_FALSE(b.library.moc()->undoManager()->canUndo());

    b.state.setLibraryState(State::Favorites);
    b.state.applyFavoritesView();
    EXPECT_TRUE(b.state.allowsMultipleSelection());
    EXPECT_FALSE(b.state.barEnabled());
    // Rope was marked first yet comes second, so the order is not that of marking.
    EXPECT_EQ(b.shown(), (QStringList{"Bead", "Rope"}));
    // Given in falling order to show that the indexes come back sorted, whatever order they were
    // selected in.
    b.state.setSelectionIndexes({1, 0});
    EXPECT_EQ(b.state.selectionIndexes(), (QList<qsizetype>{0, 1}));
    EXPECT_EQ(b.selected(), "Rope") << "the last selected is the one with the highest index";
    b.state.setSelectionIndexes({1});
    b.state.removeFromFavorites();
    EXPECT_EQ(b.shown(), QStringList{"Bead"});
    // Leaving the list is not enough; the mark on the record itself has to be cleared.
    EXPECT_FALSE(b.library.named<Frame>(QStringLiteral("Rope"))->isFavoriteValue());
    EXPECT_FALSE(b.library.moc()->undoManager()->canUndo());

    // Back in the library the level it showed is still there, one tile at a time.
    b.state.setLibraryState(State::Library);
    b.state.applyLibraryView();
    b.expectLevel(State::FramesLevel, {"Bead", "Rope"}, "Bead");
    // The library holds one selected tile at a time, and of 0 and 1 it keeps 1.
    b.state.setSelectionIndexes({0, 1});
    EXPECT_EQ(b.state.selectionIndexes(), QList<qsizetype>{1});
    b.state.removeFromFavorites(); // only while the favourites show
    EXPECT_TRUE(b.library.named<Frame>(QStringLiteral("Bead"))->isFavoriteValue());
}

TEST(GMLibraryBrowserState, MenuItemsFollowTheStateAndTheKindOfRecord)
{
    // The last four fields are the expected answers, in the order in which they are checked at the
    // end of the loop.
    struct Case {
        const char* what;
        int state;
        int level; // double clicks from the collections
        bool favourite;
        bool add, remove, pick, canDelete;
    };
    // Adding is offered for a frame in the library that is not yet a favourite. Removing and
    // deleting belong to the favourites. Picking needs a frame, in either view, so a collection
    // and a set offer none of the four.
    const Case cases[] = {
        {"collection in the library", State::Library, 0, false, false, false, false, false},
        {"set in the library", State::Library, 1, false, false, false, false, false},
        {"frame in the library", State::Library, 2, false, true, false, true, false},
        {"favourite frame in the library", State::Library, 2, true, false, false, true, false},
        {"favourite in the favourites", State::Favorites, 0, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Browser b;
        // Bead is the frame that two double clicks arrive at, and the one favourite in the last
        // row, so the mark is on the record the menu is asked about. It is set before any level is
        // opened.
        b.library.named<Frame>(QStringLiteral("Bead"))->setIsFavoriteValue(c.favourite);
        for (int i = 0; i < c.level; ++i)
            b.state.doubleClick();
        if (c.state == State::Favorites) {
            b.state.setLibraryState(State::Favorites);
            b.state.applyFavoritesView();
        }
        EXPECT_EQ(b.state.offersAddToFavorites(), c.add);
        EXPECT_EQ(b.state.offersRemoveFromFavorites(), c.remove);
        EXPECT_EQ(b.state.offersFramePick(), c.pick);
        EXPECT_EQ(b.state.canDelete(), c.canDelete);
    }
}

// Both decisions are static functions of their arguments, so the tables need neither a library nor
// a Browser.
TEST(GMLibraryBrowserState, KeysAndSwipes)
{
    using K = State::KeyAction;
    struct KeyCase {
        int key;
        const char* text;
        int state;
        K action;
    };
    // Return, Enter and Space open in both views. Backspace and Delete remove in the favourites
    // but are passed on in the library. A letter such as A is passed on in the library and dropped
    // in the favourites.
    const KeyCase keys[] = {
        {Qt::Key_Return, "\r", State::Library, K::Open},        {Qt::Key_Enter, "\r", State::Library, K::Open},
        {Qt::Key_Space, " ", State::Library, K::Open},          {Qt::Key_Return, "\r", State::Favorites, K::Open},
        {Qt::Key_Enter, "\r", State::Favorites, K::Open},       {Qt::Key_Space, " ", State::Favorites, K::Open},
        {Qt::Key_Backspace, "\b", State::Library, K::PassOn},   {Qt::Key_Delete, "", State::Library, K::PassOn},
        {Qt::Key_A, "a", State::Library, K::PassOn},            {Qt::Key_Backspace, "\b", State::Favorites, K::RemoveFavorites},
        {Qt::Key_Delete, "", State::Favorites, K::RemoveFavorites}, {Qt::Key_A, "a", State::Favorites, K::Drop},
    };
    for (const KeyCase& c : keys)
        EXPECT_EQ(State::actionForKey(c.key, QString::fromLatin1(c.text), c.state), c.action)
            << "key " << c.key << " in state " << c.state;

    using S = State::SwipeAction;
    // bar is the active segment, counted from 0 at the collections to 2 at the frames; it matters
    // for going up a level.
    struct SwipeCase {
        double dx, dy;
        int state;
        qsizetype bar;
        S action;
    };
    // A vertical swipe changes the view in either direction, and -1 sideways opens. A swipe of 1
    // goes up from segment 2, but from 0 there is nothing above, and the favourites have no
    // levels. A sideways movement of 0.5 is too small to count.
    const SwipeCase swipes[] = {
        {0, 1, State::Library, 0, S::ToggleView},  {0, -1, State::Favorites, 0, S::ToggleView},
        {-1, 0, State::Library, 0, S::Open},       {-1, 0, State::Favorites, 0, S::Open},
        {1, 0, State::Library, 2, S::LevelUp},     {1, 0, State::Library, 0, S::Nothing},
        {1, 0, State::Favorites, 2, S::Nothing},   {0.5, 0, State::Library, 2, S::Nothing},
    };
    for (const SwipeCase& c : swipes)
        EXPECT_EQ(State::actionForSwipe(c.dx, c.dy, c.state, c.bar), c.action) << c.dx << "," << c.dy;
}

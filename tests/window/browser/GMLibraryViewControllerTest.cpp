// The LIBRARY panel in a whole document window over the application's real
// library (the starter library, copied into a fresh data folder on first
// use). Points are in the grid's viewport coordinates (y down).
#include "ActionRouter.h"
#include "DrawingContext.h"
#include "AnalyticsSink.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "GMFrameLayer.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMLibraryDetailsPanel.h"
#include "GMLibraryIconLoader.h"
#include "GMLibraryItemView.h"
#include "GMLibraryItemsModel.h"
#include "GMLibraryViewController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMNavigationBarView.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMToolbarViewController.h"
#include "GuideTargets.h"
#include "ManagedObjectContext.h"
#include "QMCollectionView.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "TestDocumentWindow.h"
#include "URLRecorder.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>

namespace {

// Stands in for the analytics back end and keeps the tracked events in the order they came, so
// events.last() is the newest one. The configure call is ignored on purpose: the tests look only
// at names and properties.
struct RecordingSink : AnalyticsSink {
    QList<QPair<QString, QVariantMap>> events;
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override { events.append({name, properties}); }
};

// A document window with its own data folder, settings and application object. The members hold
// what the window works on, so they have to live until close() has run. That is why the destructor
// closes the window in its body, before any member is destroyed.
struct LibraryWindow : TestDocumentWindow {
    explicit LibraryWindow(AppContext::Factories factories = {})
        : context(TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3"), scriptedAlertsPointer(),
                  std::move(factories), TestSettings::make())
    {
        // The tests read the panel right after a call, for example the navigation bar's opacity
        // after toggleView(), without waiting. That works only while animations jump straight to
        // their end values.
        Animations::setInstant(true);
        QMRAnalytics::sharedAnalytics().setSink(sink);
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsTestBuildType);
        application = &app;
        open(writeTestPhoto());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // split can be used only once open() has run. The tests use library without a null check,
        // so it has to be set here, before the constructor ends.
        library = split->libraryViewController();
        // Work posted to the event loop while the window opened gets its turn before a test takes
        // its first look.
        runEventLoop(50);
    }
    ~LibraryWindow()
    {
        close();
        // The analytics object is shared by the whole process, so a build type left in place would
        // reach the tests that run after this one.
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        design.reset(); // before the application goes: the base's members outlive it
    }

    QMCollectionView* grid() const { return library->collectionView(); }
    // Names come from the panel's state, not from what the grid paints. The other helpers use a
    // name's position in this list as the model row, so the two orders have to match.
    QStringList shown() const { return SmallNames(library->state().arrangedObjects()); }
    // Reads the name by key, so the same helper serves collections, sets and frames, whichever
    // level is showing.
    static QStringList SmallNames(const QList<ManagedObject*>& records)
    {
        QStringList names;
        for (const ManagedObject* record : records)
            names << record->valueForKey(QStringLiteral("name")).toString();
        return names;
    }
    // Gives an empty string when nothing is selected, so a comparison with an expected name fails
    // plainly and no null record is touched.
    QString selected() const
    {
        const ManagedObject* record = library->state().lastSelectedObject();
        return record ? record->valueForKey(QStringLiteral("name")).toString() : QString();
    }
    // Goes from the name to its position in shown(), then to the tile's rectangle at the present
    // scroll position. A name that is not there gives row -1: the expectation records a failure
    // but the method goes on with an invalid index. Of two equal names the first counts.
    QPoint centreOf(const QString& name) const
    {
        const qsizetype row = shown().indexOf(name);
        EXPECT_GE(row, 0) << name.toStdString();
        return grid()->visualRect(library->itemsModel()->index(int(row))).center();
    }
    // A double click on the tile as the platform sends it.
    void doubleClickTile(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Scrolling has to come before centreOf(), because the point depends on the scroll
        // position. A tile outside the visible part would give a point outside the viewport and
        // the click would miss it.
        grid()->scrollTo(library->itemsModel()->index(int(shown().indexOf(name))));
        const QPoint point = centreOf(name);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, modifiers, point);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, modifiers, point);
    }
    // Makes the tile current without any mouse event, so nothing opens. Tests that follow up with
    // selected() also rely on the grid passing its current row on to the panel's state.
    void select(const QString& name)
    {
        grid()->setCurrentIndex(library->itemsModel()->index(int(shown().indexOf(name))));
    }
    // The names of the palette's entries: overlays | frames | photo.
    QStringList paletteEntries() const
    {
        QStringList entries;
        for (const auto& item : palette->layersPalette()->items()) {
            // An entry without a layer is a separator. This test has to come first: a cast of a
            // null pointer also gives null, and separators would then read "photo". With one frame
            // picked the list is "|", "Gold Rope", "|", "photo".
            const GMLayer* layer = item->representedObject.get();
            if (!layer)
                entries << QStringLiteral("|");
            else if (const auto* frame = dynamic_cast<const GMFrameLayer*>(layer))
                entries << frame->theFrame()->frameName();
            else
                entries << QStringLiteral("photo");
        }
        return entries;
    }
    // Keeps the design's order, which runs from the top down. A new pick goes on top of the
    // earlier frames, so index 0 is the outer frame: after Golden Oak and then Cherry Cove, [0] is
    // Cherry Cove and [1] is Golden Oak. The list is built afresh for each call.
    QList<std::shared_ptr<GMFrameLayer>> frameLayers() const
    {
        QList<std::shared_ptr<GMFrameLayer>> frames;
        for (const GMLayerPtr& layer : design->layers()) {
            if (auto frame = std::dynamic_pointer_cast<GMFrameLayer>(layer))
                frames.append(frame);
        }
        return frames;
    }
    // Null when nothing is selected, and also when the selected entry is not a frame, such as the
    // photo.
    std::shared_ptr<GMFrameLayer> selectedFrame() const
    {
        return std::dynamic_pointer_cast<GMFrameLayer>(palette->selectedRepresentedObject());
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Declared before app, which is built from it. Members are destroyed in reverse order, so the
    // context is still there while the application object goes.
    AppContext context;
    AppDelegate app{context};
    // Borrowed from the window's split view and not owned here. It is of no use once close() has
    // run.
    GMLibraryViewController* library = nullptr;
};

// Titles in menu order. Hidden actions are left out because the browser keeps one menu and shows
// or hides its entries for each request, so the full list would look the same every time.
QStringList visibleTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            titles << action->text();
    }
    return titles;
}

// Finds hidden actions too, which lets a test fetch an entry and then check that it is not
// visible. Returns null when no title matches.
QAction* actionTitled(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

// Walks down from collection to set to frame, picks the frame and checks each place the pick
// leaves a trace: design, palette, selection, time stamp and analytics. Deleting the collection
// then has to bring the panel back to the top level.
TEST(GMLibraryViewController, PicksAFrameOfTheStarterLibraryAndFallsBackWhenItsCollectionGoes)
{
    LibraryWindow w;
    EXPECT_EQ(w.split->libraryPanelManagerViewController()->currentOpenPanel(), w.split->libraryPanelViewController());
    EXPECT_EQ(w.controller->guideTargets().controlNamed(QStringLiteral("libraryPanel")),
              w.split->libraryPanelViewController()->view());
    EXPECT_EQ(w.shown(), (QStringList{"Contemporary", "Gilded & Metal", "Hardwood Classics", "Mats"}));
    EXPECT_EQ(w.library->toolbarViewController()->selectedIcon(), 0);
    EXPECT_EQ(w.library->navigationBarView()->componentsArray(), (QStringList{"Collections", "Sets", "Frames"}));

    w.doubleClickTile(QStringLiteral("Gilded & Metal"));
    EXPECT_EQ(w.shown(), (QStringList{"Gold Leaf", "Metals", "Ornate Corners"}));
    EXPECT_EQ(w.library->navigationBarView()->activeComponent(), 1);
    w.doubleClickTile(QStringLiteral("Gold Leaf"));
    EXPECT_EQ(w.library->navigationBarView()->activeComponent(), 2);
    ASSERT_TRUE(w.shown().contains(QStringLiteral("Gold Rope")));

    // The cast holds only because the Frames level is showing, where each arranged object is a
    // Frame. The row found in shown() fits, since that list has one name for each object.
    Frame* rope = static_cast<Frame*>(w.library->state().arrangedObjects()[w.shown().indexOf("Gold Rope")]);
    // One second back, so that a stamp set by the pick still passes if it is rounded down to a
    // whole second. The assertion that follows makes sure the old stamp is earlier; otherwise the
    // later check would prove nothing.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_LT(rope->lastUsed(), before);
    // The undo stack has to be empty before the pick. Only then does the same check afterwards
    // show that stamping the frame added no undo step.
    ASSERT_FALSE(rope->managedObjectContext()->undoManager()->canUndo());
    w.doubleClickTile(QStringLiteral("Gold Rope"));

    // In the design just under the overlays, in the palette right after the
    // overlays' separator, and selected.
    const auto frames = w.frameLayers();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0]->theFrame()->frameName(), QStringLiteral("Gold Rope"));
    EXPECT_EQ(w.design->layers(), (QList<GMLayerPtr>{frames[0], w.design->imageLayer()}));
    EXPECT_EQ(w.paletteEntries(), (QStringList{"|", "Gold Rope", "|", "photo"}));
    EXPECT_EQ(w.selectedFrame(), frames[0]);
    EXPECT_GE(rope->lastUsed(), before);
    EXPECT_FALSE(rope->managedObjectContext()->undoManager()->canUndo()) << "browsing stamps are no edits";
    // An assertion and not an expectation, because last() on an empty list is not allowed.
    ASSERT_FALSE(w.sink->events.isEmpty());
    EXPECT_EQ(w.sink->events.last().first, QStringLiteral("Added Layer"));
    EXPECT_EQ(w.sink->events.last().second.value(QStringLiteral("Collection")), QStringLiteral("Gilded & Metal"));
    EXPECT_EQ(w.sink->events.last().second.value(QStringLiteral("Set")), QStringLiteral("Gold Leaf"));
    EXPECT_EQ(w.sink->events.last().second.value(QStringLiteral("Frame")), QStringLiteral("Gold Rope"));

    // The collection goes (as a library update or the frame editor would do it).
    ManagedObjectContext* context = w.app.managedObjectContext();
    // The set goes with its collection, so rope and its set must not be used after this. The
    // checks follow processPendingChanges() with no turn of the event loop, which means the panel
    // has to have caught up by the time that call returns.
    context->deleteObject(rope->frameset()->framecollection());
    context->processPendingChanges();
    EXPECT_EQ(w.shown(), (QStringList{"Contemporary", "Hardwood Classics", "Mats"}));
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 0);
    EXPECT_EQ(w.library->navigationBarView()->activeComponent(), 0);
    EXPECT_EQ(w.selected(), QStringLiteral("Contemporary"));
    // Asks for the Frames level directly. With no set left to show, the bar has to stay on
    // Collections.
    w.library->selectedComponent(2, w.library->navigationBarView());
    EXPECT_EQ(w.library->navigationBarView()->activeComponent(), 0) << "its set is gone too";
}

TEST(GMLibraryViewController, AltAtThePickReplacesTheOuterFrameAndCarriesItsSettings)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Hardwood Classics"));
    w.doubleClickTile(QStringLiteral("Hardwood Mouldings"));
    w.doubleClickTile(QStringLiteral("Golden Oak"));
    ASSERT_EQ(w.frameLayers().size(), 1);
    // The two frames get different shadow lengths, 0.37 here and 0.21 for Cherry Cove below. After
    // the replacement the new frame has 0.21, which shows that the settings came from the outer
    // frame and not from the inner one.
    w.frameLayers()[0]->setShadowLength(0.37);

    // An Alt press seen earlier is not what counts: this pick has no Alt.
    emit w.controller->flagsChanged(Qt::AltModifier);
    w.doubleClickTile(QStringLiteral("Cherry Cove"));
    ASSERT_EQ(w.frameLayers().size(), 2);
    EXPECT_EQ(w.paletteEntries(), (QStringList{"|", "Cherry Cove", "Golden Oak", "|", "photo"}));
    w.frameLayers()[0]->setShadowLength(0.21);

    w.doubleClickTile(QStringLiteral("American Walnut"), Qt::AltModifier);
    ASSERT_EQ(w.frameLayers().size(), 2);
    EXPECT_EQ(w.frameLayers()[0]->theFrame()->frameName(), QStringLiteral("American Walnut"));
    EXPECT_DOUBLE_EQ(w.frameLayers()[0]->shadowLength(), 0.21);
    EXPECT_EQ(w.paletteEntries(), (QStringList{"|", "American Walnut", "Golden Oak", "|", "photo"}));
    EXPECT_EQ(w.selectedFrame(), w.frameLayers()[0]);

    // The same from the tile's menu, where no window manager takes the Alt key.
    QMenu* menu = w.library->itemView()->menuForPoint(w.centreOf(QStringLiteral("Maple Lip")));
    ASSERT_NE(menu, nullptr);
    QAction* replace = actionTitled(menu, QStringLiteral("Replace Outer Frame"));
    ASSERT_NE(replace, nullptr);
    EXPECT_TRUE(replace->isVisible());
    replace->trigger();
    EXPECT_EQ(w.paletteEntries(), (QStringList{"|", "Maple Lip", "Golden Oak", "|", "photo"}));
    EXPECT_DOUBLE_EQ(w.frameLayers()[0]->shadowLength(), 0.21);

    // With no frame in the design, the replacement simply adds.
    for (const auto& frame : w.frameLayers())
        ASSERT_TRUE(w.palette->removeLayer(frame));
    w.doubleClickTile(QStringLiteral("Cherry Cove"), Qt::AltModifier);
    EXPECT_EQ(w.paletteEntries(), (QStringList{"|", "Cherry Cove", "|", "photo"}));
}

// The moulding shadow the user chose last starts every moulding picked
// afterwards: the inspector's checkbox and a replacement taking the outer
// frame's shadow remember it; applying a stored design leaves it alone.
TEST(GMLibraryViewController, APickedMouldingStartsWithTheShadowChosenLast)
{
    LibraryWindow w;
    AppSettings& settings = w.app.context().settings();
    // Asking whether the key was ever written tells "no choice yet" from a stored "off".
    // mouldingShadowEnabled() gives only a yes or no and could not show the difference.
    const QString key = QStringLiteral("MoldingFrameLayerShadowEnabled");
    w.doubleClickTile(QStringLiteral("Hardwood Classics"));
    w.doubleClickTile(QStringLiteral("Hardwood Mouldings"));
    w.doubleClickTile(QStringLiteral("Golden Oak"));
    ASSERT_EQ(w.frameLayers().size(), 1);
    EXPECT_FALSE(w.frameLayers()[0]->dropShadow()) << "no choice yet";
    EXPECT_FALSE(settings.store().hasWrittenValue(key)) << "a pick alone remembers nothing";

    // The inspector's checkbox.
    w.palette->selectLayer(w.frameLayers()[0]);
    // The inspector's view belongs to the selected layer, so the frame is selected before the
    // checkbox is searched for.
    QWidget* inspector = w.layout->layerSettingsPanel()->customViewController()->view();
    QCheckBox* shadow = nullptr;
    for (QCheckBox* box : inspector->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Cast a shadow"))
            shadow = box;
    ASSERT_NE(shadow, nullptr);
    // A click is the user's way of changing the shadow and is remembered. setDropShadow(), used
    // further down, changes the layer only.
    shadow->click();
    EXPECT_TRUE(w.frameLayers()[0]->dropShadow());
    EXPECT_TRUE(settings.mouldingShadowEnabled());
    w.doubleClickTile(QStringLiteral("Cherry Cove"));
    ASSERT_EQ(w.frameLayers().size(), 2);
    EXPECT_TRUE(w.frameLayers()[0]->dropShadow());

    // A replacement takes the outer frame's shadow, which is then the choice.
    w.frameLayers()[0]->setDropShadow(false);
    EXPECT_TRUE(settings.mouldingShadowEnabled()) << "only the user's changes count";
    w.doubleClickTile(QStringLiteral("American Walnut"), Qt::AltModifier);
    EXPECT_EQ(w.frameLayers()[0]->theFrame()->frameName(), QStringLiteral("American Walnut"));
    EXPECT_FALSE(w.frameLayers()[0]->dropShadow());
    EXPECT_FALSE(settings.mouldingShadowEnabled());

    // A stored design comes back with its own shadows and changes no choice.
    w.frameLayers()[0]->setDropShadow(true);
    const QByteArray stored = w.design->dataForArchiving();
    ASSERT_TRUE(w.layout->replaceTemplateWithData(stored));
    ASSERT_EQ(w.frameLayers().size(), 2);
    EXPECT_TRUE(w.frameLayers()[0]->dropShadow());
    EXPECT_FALSE(settings.mouldingShadowEnabled());
    // The new frame starts from the remembered "off", although the frame it is laid over has a
    // shadow.
    w.doubleClickTile(QStringLiteral("Golden Oak"));
    EXPECT_FALSE(w.frameLayers()[0]->dropShadow());
}

// A hook layer tries to pick a frame while the design is being drawn. The pick has to return
// false, leave design and palette as they were, and show one alert.
TEST(GMLibraryViewController, APickRefusedWhileTheDesignDrawsChangesNothingAndSaysWhy)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Mats"));
    w.doubleClickTile(QStringLiteral("Colour Mats"));
    auto hook = std::make_shared<DrawHookLayer>();
    w.design->addTopmostLayer(hook);
    // Taken after the hook layer was added, so that the later comparison sees only what the
    // refused pick might have changed.
    const QList<GMLayerPtr> layers = w.design->layers();
    const QStringList entries = w.paletteEntries();
    // Starts as true so that the test also fails if the drawing never calls the hook.
    bool picked = true;
    hook->hook = [&] { picked = w.library->performItemSelection(false); };
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    DrawingContext context(image);
    w.design->drawToRect(context, QRectF(0, 0, 60, 60), false, false);
    // Left in place, the hook would try another pick at every later drawing, including those
    // during the wait below, and could upset both the alert count and the final pick.
    hook->hook = {}; // the canvas draws the design too

    EXPECT_FALSE(picked);
    EXPECT_EQ(w.design->layers(), layers);
    EXPECT_EQ(w.paletteEntries(), entries);
    // The alert may appear only after control is back in the event loop, so it is waited for and
    // not expected at once.
    ASSERT_TRUE(QTest::qWaitFor([] { return !scriptedAlerts().alerts.isEmpty(); }, 5000));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("The frame could not be added."));
    // Once the drawing is over the same pick goes through.
    EXPECT_TRUE(w.library->performItemSelection(false));
    EXPECT_EQ(w.frameLayers().size(), 1);
}

// Return, Space and the keypad's Enter each open or pick the selected tile, while the arrow keys
// stay with the grid. Delete and Backspace take effect in the favourites and do nothing in the
// library.
TEST(GMLibraryViewController, KeysOpenAndPickAndRemoveFavouritesOnlyInTheFavourites)
{
    LibraryWindow w;
    w.grid()->setFocus();
    ASSERT_TRUE(w.grid()->hasFocus());
    QTest::keyClick(w.grid(), Qt::Key_Return); // Contemporary
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 1);
    QTest::keyClick(w.grid(), Qt::Key_Right); // the grid's own keys move the selection
    EXPECT_EQ(w.selected(), QStringLiteral("Presentations"));
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 2);
    const QString first = w.selected();
    QTest::keyClick(w.grid(), Qt::Key_Backspace); // nothing in the library
    EXPECT_EQ(w.selected(), first);
    // The keypad's Enter is a different key code from Return in Qt, so it needs a check of its
    // own.
    QTest::keyClick(w.grid(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(w.frameLayers().size(), 1);
    EXPECT_EQ(w.frameLayers()[0]->theFrame()->frameName(), first);

    // Two favourites, then removed with the keyboard.
    for (ManagedObject* record : w.library->state().arrangedObjects())
        static_cast<Frame*>(record)->setIsFavoriteValue(true);
    w.library->toggleView();
    EXPECT_EQ(w.library->libraryState(), GMLibraryViewController::Favorites);
    EXPECT_EQ(w.library->toolbarViewController()->selectedIcon(), 1);
    EXPECT_FALSE(w.library->navigationBarView()->isEnabled());
    EXPECT_DOUBLE_EQ(w.library->navigationBarOpacity(), 0.0);
    EXPECT_EQ(w.grid()->selectionMode(), QAbstractItemView::ExtendedSelection);
    const qsizetype favourites = w.shown().size();
    // At least two are needed: the first removal must leave something for the select-all step to
    // remove.
    ASSERT_GE(favourites, 2);
    EXPECT_TRUE(ActionRouter::validateAction(QStringLiteral("delete"), w.window));
    w.grid()->setFocus();
    QTest::keyClick(w.grid(), Qt::Key_Delete);
    // One tile was selected, so exactly one favourite goes. Ctrl+A then selects the rest, which
    // needs the extended selection mode checked above.
    EXPECT_EQ(w.shown().size(), favourites - 1);
    QTest::keyClick(w.grid(), Qt::Key_A, Qt::ControlModifier); // select all
    QTest::keyClick(w.grid(), Qt::Key_Backspace);
    EXPECT_TRUE(w.shown().isEmpty());
    EXPECT_TRUE(w.library->emptyFavoritesHint()->isVisible());
    EXPECT_FALSE(ActionRouter::validateAction(QStringLiteral("delete"), w.window)) << "nothing selected";

    w.library->toggleView();
    EXPECT_EQ(w.library->toolbarViewController()->selectedIcon(), 0);
    EXPECT_DOUBLE_EQ(w.library->navigationBarOpacity(), 1.0);
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 2) << "the level survives the visit";
    EXPECT_FALSE(ActionRouter::validateAction(QStringLiteral("delete"), w.window));
}

TEST(GMLibraryViewController, TheTileMenuOffersWhatFitsTheRecordAndTheState)
{
    LibraryWindow w;
    // The browser keeps one menu and brings it up to date for each request.
    QPointer<QMenu> menu = w.library->itemView()->menuForPoint(w.centreOf(QStringLiteral("Mats")));
    ASSERT_FALSE(menu.isNull());
    EXPECT_EQ(w.selected(), QStringLiteral("Mats")) << "the right click selected the tile";
    EXPECT_EQ(visibleTitles(menu), (QStringList{"Show Details…", "Show in Frame Editor"}));

    w.doubleClickTile(QStringLiteral("Mats"));
    w.doubleClickTile(QStringLiteral("Colour Mats"));
    EXPECT_EQ(w.library->itemView()->menuForPoint(w.centreOf(QStringLiteral("Navy"))), menu.data());
    EXPECT_EQ(visibleTitles(menu),
              (QStringList{"Add to Favorites", "Replace Outer Frame", "Show Details…", "Show in Frame Editor"}));
    actionTitled(menu, QStringLiteral("Add to Favorites"))->trigger();
    auto* navy = static_cast<Frame*>(w.library->state().lastSelectedObject());
    EXPECT_TRUE(navy->isFavoriteValue());
    // Asking for the menu again, without a click, brings its entries up to date for the selected
    // record, which has become a favourite in the meantime.
    EXPECT_EQ(w.library->libraryPopUpMenu(), menu.data());
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("Add to Favorites"))->isVisible()) << "already a favourite";

    w.library->toggleView();
    EXPECT_EQ(w.library->itemView()->menuForPoint(w.centreOf(QStringLiteral("Navy"))), menu.data());
    EXPECT_EQ(visibleTitles(menu),
              (QStringList{"Remove from Favorites", "Replace Outer Frame", "Show Details…", "Show in Frame Editor"}));
    EXPECT_EQ(actionTitled(menu, QStringLiteral("Remove from Favorites"))->data().toInt(),
              GMLibraryViewController::RemoveFromFavoritesTag);
    actionTitled(menu, QStringLiteral("Remove from Favorites"))->trigger();
    EXPECT_FALSE(navy->isFavoriteValue());
    EXPECT_TRUE(w.shown().isEmpty());

    // A right click shows the menu without a loop of its own, and leaves it
    // with the browser.
    w.library->toggleView();
    // Worked out after the switch back to the library, because Navy's tile need not be at the same
    // place in the favourites.
    const QPoint tile = w.centreOf(QStringLiteral("Navy"));
    QContextMenuEvent onTile(QContextMenuEvent::Mouse, tile, w.grid()->viewport()->mapToGlobal(tile));
    // sendEvent() returns only when the event has been handled. A menu running its own loop would
    // hold the test here, and the visibility check would not be reached while it was open.
    QCoreApplication::sendEvent(w.grid()->viewport(), &onTile);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    runEventLoop(0);
    EXPECT_FALSE(menu.isNull());
}

// The Menu key on the grid opens the current tile's menu over that tile.
TEST(GMLibraryViewController, TheMenuKeyOpensTheCurrentTilesMenuAtTheTile)
{
    LibraryWindow w;
    w.grid()->setFocus();
    w.select(QStringLiteral("Mats"));
    ASSERT_EQ(w.selected(), QStringLiteral("Mats"));
    // The event the Menu key brings goes to the grid itself, not its viewport.
    const QPoint middle = w.grid()->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, w.grid()->mapToGlobal(middle));
    QCoreApplication::sendEvent(w.grid(), &request);
    QMenu* menu = w.library->libraryPopUpMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(w.selected(), QStringLiteral("Mats"));
    EXPECT_EQ(menu->pos(), w.grid()->viewport()->mapToGlobal(w.centreOf(QStringLiteral("Mats"))));
    menu->close();
    runEventLoop(0);
}

TEST(GMLibraryViewController, ShowFrameInLibraryFromThePaletteOpensTheFramesSetFromTheFavourites)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Contemporary"));
    w.doubleClickTile(QStringLiteral("Gallery Flats"));
    w.doubleClickTile(QStringLiteral("Flat Black"));
    const auto layer = w.frameLayers().value(0);
    ASSERT_TRUE(layer);
    // Puts the panel on another level and then into the favourites, so that showing the frame has
    // to change the state, the level and the selection.
    w.library->selectedComponent(0, w.library->navigationBarView());
    w.library->toggleView();
    ASSERT_EQ(w.library->libraryState(), GMLibraryViewController::Favorites);

    w.palette->showFrameInLibrary(layer);
    EXPECT_EQ(w.library->libraryState(), GMLibraryViewController::Library);
    EXPECT_EQ(w.library->toolbarViewController()->selectedIcon(), 0);
    EXPECT_EQ(w.library->navigationBarView()->activeComponent(), 2);
    EXPECT_EQ(w.selected(), QStringLiteral("Flat Black"));
    EXPECT_EQ(w.grid()->currentIndex().data().toString(), QStringLiteral("Flat Black"));
    // One level up, the frame's set has to be the selected tile, which shows that the way down was
    // set as well as the frame itself.
    w.library->selectedComponent(1, w.library->navigationBarView());
    EXPECT_EQ(w.selected(), QStringLiteral("Gallery Flats"));
}

TEST(GMLibraryViewController, WindowActivationFetchesAfreshAndBringsTheSelectionBack)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Hardwood Classics"));
    w.doubleClickTile(QStringLiteral("Hardwood Mouldings"));
    w.select(QStringLiteral("Maple Lip"));
    const int scrolled = w.grid()->verticalScrollBar()->value();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(w.window, &deactivate);
    // Renamed elsewhere meanwhile (the frame editor).
    auto* maple = static_cast<Frame*>(w.library->state().lastSelectedObject());
    // The record is renamed while the window is inactive. After the activation both the state and
    // the grid's model have to give the new name, and the selection must still be on the same
    // record, at the same scroll position.
    maple->setName(QStringLiteral("Maple Lip Natural"));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w.window, &activate);
    EXPECT_EQ(w.selected(), QStringLiteral("Maple Lip Natural"));
    EXPECT_EQ(w.grid()->currentIndex().data().toString(), QStringLiteral("Maple Lip Natural"));
    EXPECT_EQ(w.grid()->verticalScrollBar()->value(), scrolled);
}

// A library update stores its records while the window may be in front the
// whole time: once the update ends, the level shown holds everything it
// stored, the selection kept.
TEST(GMLibraryViewController, WhatALibraryUpdateStoredShowsOnceTheUpdateEnds)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Hardwood Classics"));
    w.doubleClickTile(QStringLiteral("Hardwood Mouldings"));
    w.select(QStringLiteral("Maple Lip"));
    const QStringList before = w.shown();
    // On the Frames level the displayed object is the open set. The new frames have to belong to
    // it, or they would not show on this level.
    auto* set = static_cast<FrameSet*>(w.library->state().lastDisplayedObject());
    ASSERT_TRUE(set);
    ManagedObjectContext* context = w.app.managedObjectContext();
    for (int i = 0; i < 3; ++i) {
        Frame* frame = Frame::insertInManagedObjectContext(context);
        frame->setName(QStringLiteral("Zebrano %1").arg(i));
        frame->setFrameset(set);
        context->processPendingChanges(); // stored a batch at a time
        runEventLoop(5);
    }
    // Direct signal, no window activation: the panel has to fetch by itself when the update ends.
    // The checks follow at once, so this has to be done before the emit returns.
    emit w.app.actions().libraryUpdateEnded();
    EXPECT_EQ(w.shown().size(), before.size() + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.shown().contains(QStringLiteral("Zebrano %1").arg(i))) << i;
    // The grid's model and the panel's state have to agree on the number of rows, whatever the
    // panel already took in during the batches.
    EXPECT_EQ(w.library->itemsModel()->rowCount(), w.shown().size());
    EXPECT_EQ(w.selected(), QStringLiteral("Maple Lip"));
    EXPECT_EQ(w.grid()->currentIndex().data().toString(), QStringLiteral("Maple Lip"));
}

TEST(GMLibraryViewController, DetailsShowTheRecordAndOpenOnlyWebPages)
{
    LibraryWindow w;
    URLRecorder desktop;
    w.doubleClickTile(QStringLiteral("Mats"));
    w.doubleClickTile(QStringLiteral("Colour Mats"));
    w.select(QStringLiteral("Navy"));
    auto* navy = static_cast<Frame*>(w.library->state().lastSelectedObject());
    // Set before the details open, so that the panel finds the address when it first shows the
    // record.
    navy->setUrl(QStringLiteral("https://frames.example/navy"));
    w.library->showDetails(nullptr);
    GMLibraryDetailsPanel* details = w.library->detailsPanel();
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->nameText(), QStringLiteral("Navy"));
    EXPECT_EQ(details->authorText(), navy->author());
    EXPECT_EQ(details->catalogText(), navy->catalogRef());
    details->urlButton()->click();
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://frames.example/navy"))});

    // The details follow the selection.
    w.select(QStringLiteral("Black"));
    ASSERT_EQ(details->nameText(), QStringLiteral("Black"));
    EXPECT_FALSE(details->urlButton()->isEnabled()) << "no address";

    // An address that is not a web page is refused with a word.
    auto* black = static_cast<Frame*>(w.library->state().lastSelectedObject());
    black->setUrl(QStringLiteral("file:///etc/passwd"));
    // Called directly and not through the button, which was disabled when Black was selected
    // without an address. The list of opened addresses has to stay at one entry, Navy's page from
    // before.
    w.library->detailsURLButtonClicked(nullptr);
    EXPECT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
}

// The details window takes the keyboard when it opens; Escape and the Close
// key close it, and the document window behind it stays open.
TEST(GMLibraryViewController, DetailsCloseWithEscapeAndTheCloseKey)
{
    LibraryWindow w;
    w.select(QStringLiteral("Mats"));
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        // The details are opened anew for each key, because the key before has closed them.
        w.library->showDetails(nullptr);
        GMLibraryDetailsPanel* details = w.library->detailsPanel();
        ASSERT_TRUE(QTest::qWaitForWindowActive(details));
        // A real key press goes to the widget that has the focus, so the test sends it there. The
        // panel itself is used when none of its children has the focus.
        QWidget* target = details->focusWidget() ? details->focusWidget() : details;
        QTest::keyClick(target, key.key, key.modifiers);
        EXPECT_FALSE(details->isVisible());
        ASSERT_TRUE(w.document) << "the document stays";
        EXPECT_TRUE(w.window->isVisible());
    }
}

TEST(GMLibraryViewController, ShowInFrameEditorHandsTheRecordOverOnTheNextPass)
{
    // Declared before the window, because the factory keeps a reference to this list. It is then
    // destroyed after the window and the context that hold the factory.
    QList<ManagedObject*> shown;
    AppContext::Factories factories;
    factories.showInFrameEditor = [&shown](ManagedObject* record) { shown.append(record); };
    LibraryWindow w(factories);
    w.select(QStringLiteral("Mats"));
    w.library->showInFrameEditor(nullptr);
    EXPECT_TRUE(shown.isEmpty()) << "not inside the call";
    runEventLoop(10);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Mats"));
}

TEST(GMLibraryViewController, TilePicturesArriveFromTheBackground)
{
    LibraryWindow w;
    w.doubleClickTile(QStringLiteral("Hardwood Classics"));
    w.doubleClickTile(QStringLiteral("Hardwood Mouldings"));
    // The pictures are drawn by workers, so a tile may have none until the loader is idle.
    w.library->iconLoader()->waitUntilIdle();
    const auto& records = w.library->state().arrangedObjects();
    for (qsizetype row = 0; row < records.size(); ++row) {
        const QModelIndex index = w.library->itemsModel()->index(int(row));
        EXPECT_FALSE(qvariant_cast<QImage>(index.data(Qt::DecorationRole)).isNull()) << row;
        // Drawn from the stored bytes by a worker: the record was never decoded here.
        EXPECT_FALSE(records[row]->undecodedImageData(_Frame::AttrIconImage).isEmpty()) << row;
    }
    // Two frames side by side in a 250-pixel panel.
    const QRect first = w.grid()->visualRect(w.library->itemsModel()->index(0));
    const QRect second = w.grid()->visualRect(w.library->itemsModel()->index(1));
    EXPECT_EQ(first.top(), second.top());
    EXPECT_GT(second.left(), first.left());
}

TEST(GMLibraryViewController, SwipesToggleOpenAndGoBack)
{
    LibraryWindow w;
    // Builds the gesture as the platform would: three fingers, and the direction in degrees as the
    // value. It goes to the viewport, which is where the grid receives pointer events.
    const auto swipe = [&w](double angle) {
        QNativeGestureEvent gesture(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 3,
                                    QPointF(20, 20), QPointF(20, 20), w.grid()->viewport()->mapToGlobal(QPointF(20, 20)),
                                    angle, QPointF());
        QCoreApplication::sendEvent(w.grid()->viewport(), &gesture);
    };
    swipe(180); // to the left: opens the selected collection
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 1);
    swipe(0); // to the right: back up
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 0);
    swipe(0); // nothing above the collections
    EXPECT_EQ(w.library->state().navigationBarActiveComponent(), 0);
    swipe(90); // up: the favourites
    EXPECT_EQ(w.library->libraryState(), GMLibraryViewController::Favorites);
    swipe(270);
    EXPECT_EQ(w.library->libraryState(), GMLibraryViewController::Library);
}

// A frame's tile shows its whole name, on two lines where one is too short;
// only a name that two lines cannot hold goes into the tile's tool tip.
TEST(GMLibraryViewController, FrameTilesShowTheirWholeNames)
{
    LibraryWindow w;
    QStringList seen;
    GMNavigationBarView* bar = w.library->navigationBarView();
    // Setting the bar's component alone is not enough here, so the panel is told as well, as if
    // the user had clicked that component.
    const auto goUpTo = [&](int level) {
        bar->setActiveComponent(level);
        w.library->selectedComponent(level, bar);
    };
    // A copy of the names at the top level. shown() changes as soon as a collection is opened, so
    // the loop cannot ask for it again on the way; the same goes for the sets below.
    const QStringList collections = w.shown();
    for (const QString& collection : collections) {
        goUpTo(0);
        w.doubleClickTile(collection);
        const QStringList sets = w.shown();
        for (const QString& set : sets) {
            // After the first set the panel is on the Frames level, so it has to go back to the
            // collection's sets before the next one can be opened.
            goUpTo(1);
            w.doubleClickTile(set);
            ASSERT_EQ(w.library->navigationBarView()->activeComponent(), 2);
            EXPECT_EQ(w.library->itemView()->nameLines(), 2) << "frames' names take two lines, as sets' do";
            for (const QString& name : {QStringLiteral("Weathered Barn Wood"), QStringLiteral("Antique Gold Scoop")}) {
                if (!w.shown().contains(name))
                    continue;
                seen << name;
                w.grid()->scrollTo(w.library->itemsModel()->index(int(w.shown().indexOf(name))));
                // A tip left from the tile before would make the check below fail for the wrong
                // reason, so it has to be gone before the next request.
                QToolTip::hideText(); // hidden after a moment
                QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
                const QPoint point = w.centreOf(name);
                QHelpEvent event(QEvent::ToolTip, point, w.grid()->viewport()->mapToGlobal(point));
                QApplication::sendEvent(w.grid()->viewport(), &event);
                EXPECT_FALSE(QToolTip::isVisible()) << name.toStdString() << " shows whole";
            }
        }
    }
    // Both names have to turn up exactly once. Without this the test would pass with nothing
    // checked if the library no longer held those frames.
    EXPECT_EQ(seen.size(), 2) << seen.join(u',').toStdString();
    QToolTip::hideText();
}

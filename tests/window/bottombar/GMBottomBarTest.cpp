// The bottom bar: ratio arithmetic and texts, the lock, the stored menu item,
// background and zoom, plus and minus, the action menu and sharing.
#include "ControlsFixture.h"

#include "Frame.h"
#include "GMLibraryItemsModel.h"
#include "GMLibraryViewController.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsViewController.h"
#include "QMCollectionView.h"
#include "Variation.h"
#include "GMPauseView.h"
#include "GMToolbarViewController.h"
#include "GMViewState.h"
#include "ScriptedAlertPresenter.h"
#include "SharingServicePicker.h"
#include "StubLayers.h"
#include "UserDefaults.h"
#include "WorkerThreads.h"

#include <QAction>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bar = GMBottomBarViewController;

// Finds a ratio item by the tag in its data, not by its place in the menu. An unknown tag gives
// null, and the tests use the result unchecked, so a tag passed here must be one the menu has.
QAction* ratioItem(Bar* bar, int tag)
{
    for (QAction* item : bar->aspectRatioItems()) {
        if (item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

// Stands in for a real sharing service: it keeps what it was handed and reports success before
// perform returns, so a test can look at the received items straight after the call without
// running the event loop.
struct FakeService : SharingService {
    QString title() const override { return QStringLiteral("Fake"); }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        received.append(items);
        completion(true, {});
    }
    QList<Items> received;
};

// A frame that notes the threads it is drawn on.
class PlaceRecordingFrame : public StubFrameLayer {
public:
    // One draw of the frame: whether it ran on the main thread, whether on a thread of Qt's global
    // pool, and the nice value in force there.
    struct Place {
        bool mainThread;
        bool onQtPool;
        int nice;
    };
    // The list and its lock live together in one shared object, because the canvas and a render
    // may draw the frame at the same time from different threads.
    struct Places {
        QMutex mutex;
        std::vector<Place> list;
    };

    PlaceRecordingFrame() : StubFrameLayer(0.05) {}
    void drawLayerForRect(DrawingContext&, const QRectF&, bool, bool) override
    {
        // All three values are read on the drawing thread itself, as each describes the caller;
        // reading them later from the test would describe the main thread instead.
        QMutexLocker lock(&places->mutex);
        places->list.push_back({QThread::currentThread() == qApp->thread(),
                                QThreadPool::globalInstance()->contains(QThread::currentThread()),
                                WorkerThreads::currentNiceValue()});
    }
    // A render draws a copy of the layer. The copy constructor copies the shared pointer, not the
    // list behind it, so what the copy records off the main thread shows up in the frame the test
    // holds.
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        return std::shared_ptr<PlaceRecordingFrame>(new PlaceRecordingFrame(*this));
    }

    std::shared_ptr<Places> places = std::make_shared<Places>();
};

// A library browser whose tiles offer a menu.
class MenuLibrary : public GMLibraryViewController {
public:
    using GMLibraryViewController::GMLibraryViewController;
    // Builds the menu on the first call and hands out the same one afterwards. Its four entries
    // cover the kinds a copy must handle: a plain action, a separator, a disabled action and a
    // submenu. The counters show whether triggering a copied item reaches this browser.
    QMenu* libraryPopUpMenu() override
    {
        if (!m_menu) {
            m_menu = new QMenu;
            QAction* add = m_menu->addAction(QStringLiteral("Add to Favorites"));
            connect(add, &QAction::triggered, this, [this] { ++added; });
            m_menu->addSeparator();
            m_menu->addAction(QStringLiteral("Details"))->setEnabled(false);
            QMenu* sort = m_menu->addMenu(QStringLiteral("Sort"));
            connect(sort->addAction(QStringLiteral("By Name")), &QAction::triggered, this, [this] { ++sorted; });
        }
        return m_menu;
    }
    // The menu is created without a parent, so the browser owns it and has to delete it here; if
    // it was never asked for, the pointer is null and the delete does nothing.
    ~MenuLibrary() override { delete m_menu; }
    int added = 0;
    int sorted = 0;

private:
    QMenu* m_menu = nullptr;
};

} // namespace

TEST(GMBottomBarRatios, LongSideOverShortSideNearestRowAndLowestTerms)
{
    // Starts as true so that the landscape case proves the function writes false, rather than
    // leaving the flag as it was. Both orientations give 1.5, and only the flag tells them apart.
    bool flipped = true;
    EXPECT_DOUBLE_EQ(Bar::aspectRatioForSize({3000, 2000}, &flipped), 1.5);
    EXPECT_FALSE(flipped);
    EXPECT_DOUBLE_EQ(Bar::aspectRatioForSize({2000, 3000}, &flipped), 1.5);
    EXPECT_TRUE(flipped);
    // No area: 1, never a division by zero.
    EXPECT_DOUBLE_EQ(Bar::aspectRatioForSize({0, 0}, &flipped), 1.0);
    EXPECT_DOUBLE_EQ(Bar::aspectRatioForSize({0, 500}, &flipped), 1.0);

    // Mostly pairs on either side of a limit between two rows: 1.4499 still belongs to row 3,
    // while 1.45, halfway between 1.4 and 1.5, already goes to row 4. The last row has no upper
    // limit, so 9.0 stays in row 7.
    const struct {
        double ratio;
        int row;
    } rows[] = {{1.0, 0},  {1.1249, 0}, {1.125, 1}, {1.29, 1}, {1.2917, 2}, {1.3666, 2}, {1.3667, 3}, {1.4499, 3},
                {1.45, 4}, {1.5499, 4}, {1.55, 5},  {1.6888, 5}, {1.6889, 6}, {1.8888, 6}, {1.8889, 7}, {9.0, 7}};
    for (const auto& r : rows)
        EXPECT_EQ(Bar::aspectRatioArrayIndexForRatio(r.ratio), r.row) << r.ratio;

    // Row 4 is 3:2 and row 6 is 16:9; the flipped flag puts the short side first, as for an
    // upright picture.
    EXPECT_EQ(Bar::humanAspectRatioWithAspectRatioArrayIndex(4, 1.5, false), QSizeF(3, 2));
    EXPECT_EQ(Bar::humanAspectRatioWithAspectRatioArrayIndex(4, 1.5, true), QSizeF(2, 3));
    EXPECT_EQ(Bar::humanAspectRatioWithAspectRatioArrayIndex(6, 16.0 / 9.0, false), QSizeF(16, 9));
    // Sides are shown with at most two decimals and no trailing zeros: 3.0049 rounds to 3.00 and
    // reads "3", 3.014 reads "3.01", and 1.9 keeps its single decimal.
    EXPECT_EQ(Bar::aspectRatioStringWithRatioSize({3.0049, 2}), QStringLiteral("3:2"));
    EXPECT_EQ(Bar::aspectRatioStringWithRatioSize({3.014, 2}), QStringLiteral("3.01:2"));
    EXPECT_EQ(Bar::aspectRatioStringWithRatioSize({1.9, 1}), QStringLiteral("1.9:1"));
}

// 300 by 200 reduces to 3:2. The upright photo must read 2:3, so the item's text keeps the
// orientation that the plain ratio, 1.5 for both, loses.
TEST(GMBottomBar, ThePhotosRatioItemNamesThePhotosRatio)
{
    ControlsWindow landscape(writeTestPhoto(300, 200));
    EXPECT_EQ(landscape.bar->originalAspectRatioMenuItem()->text(), QStringLiteral("Same as Image — 3:2"));
    ControlsWindow portrait(writeTestPhoto(200, 300));
    EXPECT_EQ(portrait.bar->originalAspectRatioMenuItem()->text(), QStringLiteral("Same as Image — 2:3"));
}

TEST(GMBottomBar, TheSizeAndTheRatioTextFollowTheCheckedItem)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    EXPECT_EQ(w.bar->imageSize()->text(), QStringLiteral("300:200"));
    // Each case gives a result size, the checked item, and the text, accuracy and colour expected.
    // With 3:2 checked, 3000 by 1990 is 1.5075, which over a short side of 2 reads 3.02:2; divided
    // by 1.5 it gives 1.005, close enough for green. A square result reads 2:2 and reaches only 1
    // / 1.5. Under the free item, 1.9 is measured against 2:1, the nearest row, which gives 0.95
    // and no green.
    const struct {
        QSizeF result;
        int tag;
        const char* text;
        double accuracy;
        bool green;
    } cases[] = {
        {{2000, 1000}, Bar::kFreeRatioTag, "2:1", 1.0, true},
        {{1900, 1000}, Bar::kFreeRatioTag, "1.9:1", 0.95, false},
        {{1000, 1000}, 4, "2:2", 1 / 1.5, false},
        {{3000, 2000}, Bar::kOriginalRatioTag, "3:2", 1.0, true},
        {{2000, 3000}, 4, "2:3", 1.0, true},
        {{3000, 1990}, 4, "3.02:2", 1.005, true},
    };
    for (const auto& c : cases) {
        // The item is checked before the size arrives, since text and accuracy are worked out
        // against the checked item. All cases share one window, so a value left from the previous
        // case would show up as a failure.
        ratioItem(w.bar, c.tag)->trigger();
        w.bar->updateImageSize(c.result);
        EXPECT_EQ(w.bar->imageRatio()->text(), QString::fromLatin1(c.text)) << c.text;
        EXPECT_NEAR(w.bar->aspectAccuracy(), c.accuracy, 1e-3) << c.text;
        EXPECT_EQ(w.bar->isImageRatioGood(), c.green) << c.text;
        // Compares two truth values, so the case that isn't good must also not be painted in the
        // green.
        EXPECT_EQ(w.bar->imageRatio()->palette().color(QPalette::WindowText).rgb() == QColor(0, 103, 31).rgb(), c.green)
            << c.text;
    }
}

TEST(GMBottomBar, TheLockTakesTheChosenRatioAndNeverOneThatIsNotAPositiveNumber)
{
    ControlsWindow w;
    // Choosing a ratio while unlocked stores it, in the design and the defaults, but does not lock.
    ratioItem(w.bar, 4)->trigger();
    EXPECT_FALSE(w.design->isLockedAspectRatio());
    EXPECT_DOUBLE_EQ(w.design->lockedAspectRatio(), 1.5);
    EXPECT_EQ(w.userSettings->aspectRatioMenuItemIndex(), 4);
    EXPECT_EQ(w.bar->lastSelectedAspectRatioMenuItem(), ratioItem(w.bar, 4));
    EXPECT_FALSE(ratioItem(w.bar, 0)->isChecked());

    // The click locks to the ratio stored by the earlier choice; it must switch the lock on
    // without changing the 1.5.
    w.bar->lockButton()->click();
    EXPECT_TRUE(w.design->isLockedAspectRatio());
    EXPECT_DOUBLE_EQ(w.design->lockedAspectRatio(), 1.5);

    // Free: the current result's ratio as width / height (below 1 upright).
    ratioItem(w.bar, Bar::kFreeRatioTag)->trigger();
    // 2000 by 3000 reduces to 2:3, and the lock takes 2 / 3, not the 1.5 that long side over short
    // side would give. The orientation is therefore part of the locked value.
    w.bar->updateImageSize({2000, 3000});
    EXPECT_EQ(w.bar->currentAspectRatio(), QSizeF(2, 3));
    w.bar->setIsLockedAspectRatio(true);
    EXPECT_NEAR(w.design->lockedAspectRatio(), 2.0 / 3.0, 1e-12);

    // An empty result gives nothing to lock to: the lock stays off.
    w.bar->setIsLockedAspectRatio(false);
    // With both sides 0, width over height would be 0 / 0, which is not a number. The missing
    // optional makes the request to lock fall through, and the button has to go back to unchecked
    // so that it agrees with the design.
    w.bar->updateImageSize({0, 0});
    EXPECT_FALSE(w.bar->aspectRatioToLock().has_value());
    w.bar->setIsLockedAspectRatio(true);
    EXPECT_FALSE(w.design->isLockedAspectRatio());
    EXPECT_FALSE(w.bar->lockButton()->isChecked());
    EXPECT_TRUE(std::isfinite(w.design->lockedAspectRatio()));
}

TEST(GMBottomBar, AStoredMenuIndexOutsideTheMenuBecomesOne)
{
    // 10 is the first index past the end, since 9 is accepted below; 50 is far outside and -1 lies
    // before the start. Each is replaced by 1 in the settings too, not just in the menu, so the
    // bad value is gone from the store.
    for (int stored : {50, -1, 10}) {
        const std::shared_ptr<AppSettings> settings = TestSettings::make();
        settings->setAspectRatioMenuItemIndex(stored);
        ControlsWindow w(writeTestPhoto(), nullptr, settings);
        EXPECT_EQ(w.bar->lastSelectedTag(), 1) << stored;
        EXPECT_TRUE(ratioItem(w.bar, 1)->isChecked()) << stored;
        EXPECT_EQ(settings->aspectRatioMenuItemIndex(), 1) << stored;
    }
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    // The highest index the menu has, the free item's, must survive as it is; this pins the upper
    // limit from the inside.
    settings->setAspectRatioMenuItemIndex(9);
    ControlsWindow w(writeTestPhoto(), nullptr, settings);
    EXPECT_EQ(w.bar->lastSelectedTag(), Bar::kFreeRatioTag);
    EXPECT_EQ(w.bar->aspectRatioPopupButton()->text(), QStringLiteral("Free"));
}

TEST(GMBottomBar, BackgroundAndZoomSlidersDriveTheViewState)
{
    ControlsWindow w;
    GMViewState* state = w.layout->viewState();
    EXPECT_EQ(state->backgroundColor().rgb(), QColor(214, 214, 214).rgb());
    // The slider's value is the grey level itself, so the default background of 214 puts the
    // handle at 214.
    EXPECT_EQ(w.bar->backgroundColorSlider()->value(), 214);
    w.bar->backgroundColorSlider()->setValue(0);
    EXPECT_EQ(state->backgroundColor().rgb(), QColor(Qt::black).rgb());
    // The slider blends from the left colour to white. Halfway from (100, 0, 0) the red is (100 +
    // 255) / 2 = 177.5 and the others 127.5, which round to 178 and 128. With the default left
    // colour the 0 end was black.
    w.bar->setLeftColor(QColor(100, 0, 0));
    w.bar->setColorSliderPosition(0.5);
    EXPECT_EQ(state->backgroundColor().rgb(), QColor(178, 128, 128).rgb());

    // The zoom slider counts in percent. The link is checked both ways: the slider at 50 sets a
    // zoom of 0.5, and a zoom of 0.8 set on the state moves the slider to 80.
    w.bar->zoomSlider()->setValue(50);
    EXPECT_DOUBLE_EQ(state->zoom(), 0.5);
    state->setZoom(0.8);
    EXPECT_EQ(w.bar->zoomSlider()->value(), 80);
    EXPECT_EQ(w.bar->zoomSlider()->minimum(), 30);
    EXPECT_EQ(w.bar->zoomSlider()->maximum(), 100);
}

// The bar keeps the design it was given when the window opened; handing it another leaves the
// first in place.
TEST(GMBottomBar, ASecondDesignIsRefused)
{
    ControlsWindow w;
    w.bar->setTemplate(GMTemplate::create());
    EXPECT_EQ(w.bar->docTemplate(), w.design);
}

TEST(GMBottomBar, PlusAndMinusFollowTheOpenLeftPanel)
{
    ControlsWindow w;
    // LIBRARY is open, showing the library.
    EXPECT_FALSE(w.bar->plusButton()->isEnabled());
    EXPECT_FALSE(w.bar->minusButton()->isEnabled());
    w.layout->openTemplatesPanel(nullptr);
    EXPECT_TRUE(w.bar->plusButton()->isEnabled());
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
    w.layout->openVariationsPanel(nullptr);
    EXPECT_TRUE(w.bar->plusButton()->isEnabled());
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
    // Switched while VARIATIONS is open, so the bar has to read the library's state when LIBRARY
    // opens. Favourites can be removed from but not added to here, hence minus without plus.
    w.split->libraryViewController()->toggleView(); // favourites
    w.layout->openLibraryPanel(nullptr);
    EXPECT_FALSE(w.bar->plusButton()->isEnabled());
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
}

TEST(GMBottomBar, MinusFollowsTheUsersSwitchBetweenAllAndFavoritesInTheOpenLibrary)
{
    ControlsWindow w;
    GMLibraryViewController* library = w.split->libraryViewController();
    GMToolbarViewController* toolbar = library->toolbarViewController();
    QWidget* strip = toolbar->view();
    ASSERT_TRUE(strip->isVisible()) << "LIBRARY is open";
    // Watches from before the first click, so the count further down covers every switch the test
    // makes.
    QSignalSpy changes(library, &GMLibraryViewController::libraryStateChanged);
    EXPECT_FALSE(w.bar->minusButton()->isEnabled());

    // The test clicks an icon here and a label next, as both parts of a toolbar item must switch
    // the library.
    QTest::mouseClick(strip, Qt::LeftButton, {}, toolbar->iconRect(1).center().toPoint()); // Favorites
    EXPECT_EQ(library->libraryState(), GMLibraryViewController::Favorites);
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
    EXPECT_FALSE(w.bar->plusButton()->isEnabled());
    QTest::mouseClick(strip, Qt::LeftButton, {}, toolbar->labelRect(0).center().toPoint()); // All
    EXPECT_EQ(library->libraryState(), GMLibraryViewController::Library);
    EXPECT_FALSE(w.bar->minusButton()->isEnabled());
    QTest::mouseClick(strip, Qt::LeftButton, {}, toolbar->iconRect(0).center().toPoint()); // All again: no change
    EXPECT_FALSE(w.bar->minusButton()->isEnabled());
    // Three clicks but two signals: choosing All when it is already shown is no change. The size
    // is asserted because the next lines index into the list.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].value(0).toInt(), int(GMLibraryViewController::Favorites));
    EXPECT_EQ(changes[1].value(0).toInt(), int(GMLibraryViewController::Library));

    // A switch made while another browser shows leaves that browser's minus
    // alone; opening LIBRARY again shows the switch.
    w.layout->openTemplatesPanel(nullptr);
    library->toggleView();
    EXPECT_EQ(changes.size(), 3);
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
    // Going back to All is the telling step: that state would turn minus off if the hidden library
    // still reached the bar. After the first switch, to Favorites, minus would have been on either
    // way.
    library->toggleView();
    EXPECT_TRUE(w.bar->minusButton()->isEnabled());
    w.layout->openLibraryPanel(nullptr);
    EXPECT_FALSE(w.bar->minusButton()->isEnabled());
}

TEST(GMBottomBar, TheActionMenuCopiesTheOpenBrowsersMenu)
{
    ControlsWindow w;
    auto* library = new MenuLibrary(w.controller, scriptedAlerts(), w.split);
    w.split->libraryPanelViewController()->setCustomViewController(library);
    // LIBRARY was already open when its browser was replaced. Leaving it and coming back makes the
    // bar take up the new one, which the check on the current view controller confirms.
    w.layout->openTemplatesPanel(nullptr);
    w.layout->openLibraryPanel(nullptr);
    EXPECT_EQ(w.bar->currentViewController(), library);
    w.bar->menuNeedsUpdate();
    const QList<QAction*> items = w.bar->actionMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Add to Favorites"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_FALSE(items[2]->isEnabled());
    // Triggering the copy must run the original's action, in the submenu as well; the browser's
    // own counters prove it.
    items[0]->trigger();
    EXPECT_EQ(library->added, 1);
    ASSERT_NE(items[3]->menu(), nullptr);
    items[3]->menu()->actions().value(0)->trigger();
    EXPECT_EQ(library->sorted, 1);
    // Again: the menu is rebuilt, not appended to, and the copied submenu goes
    // with the copies it replaced.
    const qsizetype children = w.bar->actionMenu()->children().size();
    w.bar->menuNeedsUpdate();
    w.bar->menuNeedsUpdate();
    EXPECT_EQ(w.bar->actionMenu()->actions().size(), 4);
    // The action count alone would miss a copied submenu left behind as a child of the menu, so
    // the children are compared with their number after the first build.
    EXPECT_EQ(w.bar->actionMenu()->children().size(), children);
    // Another panel: its browser's menu, none of the library's items.
    w.layout->openTemplatesPanel(nullptr);
    w.bar->menuNeedsUpdate();
    for (QAction* item : w.bar->actionMenu()->actions())
        EXPECT_NE(item->text(), QStringLiteral("Add to Favorites"));
}

TEST(GMBottomBar, TheActionMenuRunsEachBrowsersOwnMenuWhichStaysWithTheBrowser)
{
    // The application's stores: the starter library and a templates store.
    AppDelegate application{TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3"),
                            scriptedAlertsPointer()};
    // The window is declared after the application and so is destroyed before it, while the stores
    // its browsers use still exist.
    ControlsWindow w(writeTestPhoto(), &application);
    QMenu* actions = w.bar->actionMenu();
    // The titles of the bar's items a user sees, after the menu is brought up to date.
    const auto shownItems = [&] {
        // Each call rebuilds the bar's menu, so the copied actions of an earlier call must not be
        // kept. Hidden items and separators are left out, and a disabled item is marked "(off)".
        w.bar->menuNeedsUpdate();
        QStringList titles;
        for (QAction* item : actions->actions()) {
            if (item->isVisible() && !item->isSeparator())
                titles << item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return titles;
    };
    // Searches the copies made by the last rebuild and does not rebuild itself, so shownItems has
    // to be called first. It returns null when no title matches.
    const auto itemTitled = [&](const QString& title) -> QAction* {
        for (QAction* item : actions->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    };

    // LIBRARY, down to the frames of a set, a frame selected.
    GMLibraryViewController* library = w.split->libraryViewController();
    // Index 0 is looked up at each call, because a double click changes what the model lists: the
    // same step selects first a collection, then a set, then a frame.
    const auto selectFirstTile = [&] {
        library->collectionView()->selectionModel()->select(library->itemsModel()->index(0),
                                                            QItemSelectionModel::ClearAndSelect);
    };
    selectFirstTile();
    EXPECT_EQ(shownItems(), (QStringList{"Show Details…", "Show in Frame Editor"}));
    library->doubleClick(nullptr, Qt::NoModifier);
    selectFirstTile();
    library->doubleClick(nullptr, Qt::NoModifier);
    selectFirstTile();
    Frame* frame = library->state().lastSelectedFrame();
    ASSERT_NE(frame, nullptr);
    // With a frame selected, the menu gains the two items that act on a frame; a collection
    // offered only the last two.
    EXPECT_EQ(shownItems(),
              (QStringList{"Add to Favorites", "Replace Outer Frame", "Show Details…", "Show in Frame Editor"}));
    // A guarded pointer turns null if the menu is deleted, so the later checks can tell a
    // surviving menu from a new one made in its place.
    QPointer<QMenu> libraryMenu = library->libraryPopUpMenu();
    itemTitled(QStringLiteral("Add to Favorites"))->trigger();
    EXPECT_TRUE(frame->isFavoriteValue());
    // The frame is a favourite now, so the item that would add it again is hidden, not just
    // disabled.
    EXPECT_EQ(shownItems(), (QStringList{"Replace Outer Frame", "Show Details…", "Show in Frame Editor"}));
    // Rebuilt again and again: the copies are replaced, never piled up, and the
    // browser's own menu is neither taken nor deleted.
    const qsizetype children = actions->children().size();
    for (int i = 0; i < 3; ++i)
        shownItems();
    EXPECT_EQ(actions->children().size(), children);
    ASSERT_FALSE(libraryMenu.isNull());
    EXPECT_EQ(library->libraryPopUpMenu(), libraryMenu.data());

    // TEMPLATES: the design kept as a template, which the bar's menu deletes.
    w.layout->openTemplatesPanel(nullptr);
    GMTemplatesViewController* templates = w.split->templatesViewController();
    templates->addVariation(w.design);
    // Adding the design also selects the new template, which is why the menu's items apply to it
    // without a click.
    ASSERT_EQ(templates->variationsArrayController()->selectedObjects().size(), 1);
    Variation* kept = templates->variationsArrayController()->selectedObjects().first();
    EXPECT_EQ(shownItems(), (QStringList{"Apply Template", "Rename", "Delete Template"}));
    itemTitled(QStringLiteral("Delete Template"))->trigger();
    EXPECT_TRUE(kept->isDeleted());
    // Deleting leaves nothing selected: the three items stay in the menu but are off.
    EXPECT_EQ(shownItems(), (QStringList{"Apply Template (off)", "Rename (off)", "Delete Template (off)"}));
    QPointer<QMenu> templatesMenu = templates->libraryPopUpMenu();

    // VARIATIONS: a snapshot, which the bar's menu deletes.
    w.layout->openVariationsPanel(nullptr);
    GMVariationsViewController* variations = w.split->variationsViewController();
    variations->addVariation(w.design);
    Variation* snapshot = variations->variationsArrayController()->arrangedObjects().first();
    // The snapshot is selected explicitly, so the delete item has a definite target.
    variations->variationsArrayController()->setSelectedObjects({snapshot});
    EXPECT_EQ(shownItems(), (QStringList{"Apply Variation", "Save as Template", "Delete Variation"}));
    itemTitled(QStringLiteral("Delete Variation"))->trigger();
    EXPECT_TRUE(snapshot->isDeleted());
    // Unlike the templates menu, only the delete item goes off once the snapshot is gone; the
    // other two stay enabled.
    EXPECT_EQ(shownItems(), (QStringList{"Apply Variation", "Save as Template", "Delete Variation (off)"}));
    QPointer<QMenu> variationsMenu = variations->libraryPopUpMenu();

    // Every browser still has its menu; the window closes without deleting any twice.
    EXPECT_FALSE(libraryMenu.isNull());
    EXPECT_FALSE(templatesMenu.isNull());
    EXPECT_FALSE(variationsMenu.isNull());
}

TEST(GMBottomBar, ShareRendersOffTheMainThreadWithTheBusyOverlayThenOffersTheServices)
{
    auto service = std::make_shared<FakeService>();
    // Installed before the press, so that the event sent when sharing starts is recorded as well.
    auto events = RecordedEvents::install();
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    settings->setOutputImageFormat(2); // TIFF
    ControlsWindow w(writeTestPhoto(300, 200), nullptr, settings);
    // The list of services is supplied by a function, and the fake is captured by shared pointer,
    // so the test and the picker work with the same object.
    w.bar->setSharingServices([service](AlertPresenter&) { return QList<std::shared_ptr<SharingService>>{service}; });
    QPointer<SharingServicePicker> shown;
    int pickers = 0;
    QObject::connect(w.bar, &Bar::sharingPickerShown, [&](SharingServicePicker* picker) {
        shown = picker;
        ++pickers;
    });
    QTest::mousePress(w.bar->shareButton(), Qt::LeftButton); // acts on the press
    // Checked before the event loop runs again: the press itself has to start the share and put up
    // the overlay, leaving the picture to be rendered in the meantime.
    EXPECT_TRUE(w.bar->isSharing());
    EXPECT_NE(w.canvas->designView()->pauseView(), nullptr);
    w.bar->shareButtonPressed(); // a second share while one renders is refused
    QTRY_VERIFY(shown);
    QTest::mouseRelease(w.bar->shareButton(), Qt::LeftButton);
    // One picker for two requests: the second was dropped, not queued. The overlay is gone by the
    // time the services are offered.
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(w.canvas->designView()->pauseView(), nullptr);
    EXPECT_EQ(shown->items().text, QStringLiteral("Framed with Gildmark"));
    EXPECT_EQ(shown->items().image.size(), QSize(300, 200)); // the export size of the preferences
    EXPECT_EQ(shown->items().format, QStringLiteral("tiff"));  // and their format
    // Performs the only service in the list. The fake completes at once, so the recorded items,
    // the "Shared" event and the end of the share can be checked without waiting.
    shown->performService(0);
    ASSERT_EQ(service->received.size(), 1);
    EXPECT_EQ(service->received.first().baseName, QStringLiteral("photo"));
    EXPECT_TRUE(events->events.contains(std::make_pair(QStringLiteral("Sharing"), QStringLiteral("Initiated"))));
    EXPECT_TRUE(events->events.contains(std::make_pair(QStringLiteral("Sharing"), QStringLiteral("Shared"))));
    EXPECT_FALSE(w.bar->isSharing());
}

// Share pressed from the keyboard: while the picture renders the focus waits
// on the canvas (never in a control nobody can see), and it is back on the
// button when the services are offered, and after.
TEST(GMBottomBar, ShareFromTheKeyboardKeepsTheFocusInSight)
{
    auto service = std::make_shared<FakeService>();
    ControlsWindow w(writeTestPhoto(300, 200));
    w.bar->setSharingServices([service](AlertPresenter&) { return QList<std::shared_ptr<SharingService>>{service}; });
    QPointer<SharingServicePicker> shown;
    QObject::connect(w.bar, &Bar::sharingPickerShown, [&](SharingServicePicker* picker) { shown = picker; });
    // Collects each widget that gains focus during the share, since a brief stop on a hidden
    // control would not show in the final state. Null entries, when nothing has focus, are skipped
    // later.
    QList<QWidget*> focused;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.append(now); });
    QPushButton* share = w.bar->shareButton();
    share->setFocus(Qt::TabFocusReason);
    QTest::keyClick(share, Qt::Key_Space);
    EXPECT_TRUE(w.bar->isSharing());
    EXPECT_EQ(QApplication::focusWidget(), w.canvas->view());
    QTRY_VERIFY(shown);
    // Recording stops before the popup is closed, so only the focus changes up to the offer are
    // judged.
    QObject::disconnect(watch);
    for (QWidget* widget : focused)
        if (widget)
            EXPECT_TRUE(widget->isVisible() || widget->inherits("QMenu")) << widget->metaObject()->className();
    // An open popup takes the keyboard, so it is closed and the event loop run once before the
    // focus is checked on the button.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    runEventLoop(0);
    EXPECT_EQ(QApplication::focusWidget(), share);
}

// The share's render keeps off Qt's pool, which the window's painting waits
// for (the busy overlay's among it), and runs below the main thread.
TEST(GMBottomBar, ShareRendersOnTheProgramsBackgroundThreadsNeverOnQtsPool)
{
    auto service = std::make_shared<FakeService>();
    ControlsWindow w(writeTestPhoto(300, 200));
    auto frame = std::make_shared<PlaceRecordingFrame>();
    w.design->addTopmostFrameLayer(frame);
    // Gives the canvas time to draw the new frame; those draws are then cleared from the list,
    // leaving the ones from the share onwards.
    runEventLoop(100);
    w.bar->setSharingServices([service](AlertPresenter&) { return QList<std::shared_ptr<SharingService>>{service}; });
    QPointer<SharingServicePicker> shown;
    QObject::connect(w.bar, &Bar::sharingPickerShown, [&](SharingServicePicker* picker) { shown = picker; });
    {
        // The lock is held in a block of its own and released before the share starts. Kept any
        // longer, it would stop the render at its first draw while this thread waits for the
        // picker.
        QMutexLocker lock(&frame->places->mutex);
        frame->places->list.clear();
    }
    w.bar->shareButtonPressed();
    QTRY_VERIFY(shown);
    shown->menu()->close();

    // A higher nice value means a lower priority. The render must be at least the background step
    // above the main thread, capped at 19, the highest value there is: with the main thread at 0
    // the limit is the step itself.
    const int mainNice = getpriority(PRIO_PROCESS, id_t(getpid()));
    QMutexLocker lock(&frame->places->mutex);
    int rendered = 0;
    for (const auto& place : frame->places->list) {
        if (place.mainThread)
            continue; // the canvas
        ++rendered;
        EXPECT_FALSE(place.onQtPool);
        EXPECT_GE(place.nice, std::min(19, mainNice + WorkerThreads::kBackgroundNice));
    }
    // Without this the test would pass when no draw happened off the main thread, as the loop
    // would have checked nothing.
    EXPECT_GT(rendered, 0);
}

TEST(GMBottomBar, AShareThatCannotBeRenderedTellsTheUser)
{
    auto service = std::make_shared<FakeService>();
    // A fixed export size too large to render.
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    settings->setExportSizeModification(4);
    // 100000 by 100000 is ten thousand million pixels, about 40 GB at four bytes each, so the
    // picture cannot be made.
    settings->store().setValue(100000, QStringLiteral("ExportFixWidth2"));
    settings->store().setValue(100000, QStringLiteral("ExportFixHeight2"));
    ControlsWindow w(writeTestPhoto(), nullptr, settings);
    w.bar->setSharingServices([service](AlertPresenter&) { return QList<std::shared_ptr<SharingService>>{service}; });
    int pickers = 0;
    QObject::connect(w.bar, &Bar::sharingPickerShown, [&](SharingServicePicker*) { ++pickers; });
    w.bar->shareButtonPressed();
    // The end of the share is the thing to wait for, as no picker will appear. A failed render
    // must still clear the sharing state and take the overlay away, or the bar would refuse later
    // shares.
    QTRY_VERIFY(!w.bar->isSharing());
    EXPECT_EQ(pickers, 0);
    EXPECT_EQ(w.canvas->designView()->pauseView(), nullptr);
    bool told = false;
    // The presenter's list can hold other alerts too, so the message is looked for by title and
    // not by position or count.
    for (const auto& alert : scriptedAlerts().alerts)
        told = told || alert.title == QStringLiteral("The picture could not be shared.");
    EXPECT_TRUE(told);
}

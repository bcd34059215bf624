// The whole document window over a real document and photo. Rectangles and
// points are widget coordinates (y down).
#include "ActionRouter.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "Frame.h"
#include "GMBottomBarViewController.h"
#include "GMColorMatLayer.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMDocumentController.h"
#include "GMDocumentMenus.h"
#include "GMDocumentWindow.h"
#include "GMImageLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMLayerPanelController.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMLibraryViewController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMMoldingFrameLayer.h"
#include "GMOverlayControlsViewController.h"
#include "GMPanelButtonCell.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMSplitView.h"
#include "GMTemplate.h"
#include "GMTemplateControlsViewController.h"
#include "GMTextOverlayLayer.h"
#include "GMViewState.h"
#include "Guide.h"
#include "GuideHUDPresenter.h"
#include "GuideTargets.h"
#include "ManagedObjectContext.h"
#include "ScriptedAlertPresenter.h"
#include "SharingServicePicker.h"
#include "TestDocumentWindow.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitterHandle>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {

// A window ready to be checked: the constructor returns after the wait for activation and for the
// canvas to settle, and the destructor closes the window at the end of the scope. The application
// is held as a plain pointer, so a test must declare it before the window for it to live longer.
struct DocumentWindow : TestDocumentWindow {
    explicit DocumentWindow(AppDelegate* inApplication = nullptr, std::shared_ptr<AppSettings> withSettings = nullptr)
    {
        Animations::setInstant(true);
        // Both must be set before open(), which takes just the photo and can learn of them only
        // through these members.
        application = inApplication;
        userSettings = std::move(withSettings);
        open(writeTestPhoto());
        // Focus and key tests need an active window. The ASSERT macros return from the function
        // and cannot be used in a constructor, so a failure is recorded here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // Opening sizes the canvas, which counts as a live resize until this delay has run out;
        // the extra 50 ms are a margin.
        runEventLoop(GMDesignView::kLiveResizeEndMilliseconds + 50);
    }
    ~DocumentWindow() { close(); }

    GMLayersPaletteView* paletteView() const { return palette->layersPalette(); }
    GMPanelViewController* openLeftPanel() const
    {
        return split->libraryPanelManagerViewController()->currentOpenPanel();
    }
    QWidget* leftPane() const { return split->libraryPanelManagerViewController()->view(); }
};

// The part of the widget its ancestors leave in sight, in its window's
// coordinates (empty when none is).
QRect shownPart(const QWidget* widget)
{
    // Climbs from the widget to its window, moving the rectangle into the parent's coordinates and
    // cutting it to the parent at each level. A widget 100 wide at x = 250 in a parent 300 wide
    // keeps 50. Once empty, the rectangle stays empty. Siblings lying on top of the widget are not
    // taken into account.
    QRect shown = widget->rect();
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        shown.translate(w->pos());
        shown &= w->parentWidget()->rect();
    }
    return shown;
}

// A moulding of a class of its own: it has no row in the inspector table.
class UnlistedMoulding : public GMMoldingFrameLayer {};

} // namespace

TEST(GMDocumentWindow, OpensWithDesignSettingsAndLibraryAndThePhotoInThePalette)
{
    DocumentWindow w;
    EXPECT_EQ(w.openRightPanel(), w.layout->designSettingsPanel());
    EXPECT_EQ(w.openLeftPanel(), w.split->libraryPanelViewController());
    QStringList right, left;
    for (auto* panel : w.layout->panelManagerViewController()->panels())
        right << panel->panelName();
    for (auto* panel : w.split->libraryPanelManagerViewController()->panels())
        left << panel->panelName();
    // The panels are compared in the managers' order, so moving a panel fails here as well as
    // renaming one.
    EXPECT_EQ(right, (QStringList{"DESIGN SETTINGS", "LAYER SETTINGS", "OVERLAYS"}));
    EXPECT_EQ(left, (QStringList{"VARIATIONS", "TEMPLATES", "LIBRARY"}));
    EXPECT_EQ(w.layout->templateControlsViewController()->parentViewController(), w.layout->designSettingsPanel());
    EXPECT_EQ(w.layout->overlayControlsViewController()->parentViewController(), w.layout->overlaysPanel());
    // The palette lists overlays, a separator, frames, a separator and the photo. With the photo
    // alone that makes three entries, with the photo at index 2; one frame or overlay more moves
    // it to index 3.
    EXPECT_EQ(w.paletteView()->items().size(), 3);
    EXPECT_EQ(w.paletteView()->representedObjectAtIndex(2), w.design->imageLayer());
    EXPECT_EQ(w.palette->selectedRepresentedObject(), nullptr) << "nothing is selected at first";
    EXPECT_EQ(w.window->minimumSize(), QSize(790, 740));
    // windowTitle() returns the text as it was set, including Qt's [*] placeholder, which the
    // title bar replaces with the modified mark or with nothing.
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("photo.jpg[*]"));
    EXPECT_FALSE(w.document->isDocumentEdited());
}

TEST(GMDocumentWindow, TheSelectedLayersExactClassChoosesItsPanel)
{
    DocumentWindow w;
    struct Case {
        GMLayerPtr layer;
        GMPanelViewController* panel;
        QString inspectorNib; // LAYER SETTINGS content; empty for OVERLAYS
        // 0 for an image overlay and 1 for a text overlay. The rows with an inspector hold -1,
        // which is not compared.
        int overlayType;
    };
    auto imageOverlay = std::make_shared<GMImageOverlayLayer>();
    auto textOverlay = std::make_shared<GMTextOverlayLayer>();
    // The list is built from top to bottom, so the layers of all rows are in the design before the
    // loop selects the first one.
    const Case cases[] = {
        {w.add(makeFrameLayer(GMFrameTypeName::FullFrame)), w.layout->layerSettingsPanel(), "FullFrameControl", -1},
        {w.design->imageLayer(), w.layout->layerSettingsPanel(), "ImageLayerControl", -1},
        {w.add(makeFrameLayer(GMFrameTypeName::ColorMat)), w.layout->layerSettingsPanel(), "ColorMatFrameControl", -1},
        {w.add(makeFrameLayer(GMFrameTypeName::Moulding)), w.layout->layerSettingsPanel(), "MoldingFrameControl", -1},
        {w.add(makeFrameLayer(GMFrameTypeName::MouldingWithCorners)), w.layout->layerSettingsPanel(),
         "MoldingFrameControl", -1},
        {w.add(imageOverlay), w.layout->overlaysPanel(), {}, 0},
        {w.add(textOverlay), w.layout->overlaysPanel(), {}, 1},
    };
    for (const Case& c : cases) {
        // Taken before the selection, so that the overlay rows can tell an untouched inspector
        // from a new one of the same kind.
        ViewController* before = w.layout->layerSettingsPanel()->customViewController();
        w.palette->selectLayer(c.layer);
        runEventLoop(0);
        EXPECT_EQ(w.openRightPanel(), c.panel) << c.layer->className().toStdString();
        ViewController* content = w.layout->layerSettingsPanel()->customViewController();
        if (c.inspectorNib.isEmpty()) {
            // The pointers are compared, not the kinds: the inspector left by the last frame row
            // has to stay in place while the overlay controls take the layer.
            EXPECT_EQ(content, before) << "an overlay makes no inspector";
            EXPECT_EQ(w.layout->overlayControlsViewController()->currentOverlayType(), c.overlayType);
            const GMLayerPtr edited = c.overlayType == 0 ? w.layout->overlayControlsViewController()->imageOverlayLayer()
                                                         : w.layout->overlayControlsViewController()->textOverlayLayer();
            EXPECT_EQ(edited, c.layer);
        } else {
            auto* inspector = qobject_cast<GMLayerPanelController*>(content);
            // Ends the test here, because the checks below go through the pointer.
            ASSERT_NE(inspector, nullptr);
            EXPECT_EQ(inspector->nibName(), c.inspectorNib);
            EXPECT_EQ(inspector->layer(), c.layer);
            EXPECT_EQ(inspector->representedObjectAs<GMLayerPtr>(), c.layer);
        }
    }

    // A class without a row, and no selection at all, empty LAYER SETTINGS.
    auto unlisted = std::make_shared<UnlistedMoulding>();
    // The class derives from the moulding layer, so a lookup that accepted base classes would show
    // the moulding's inspector. The null content below shows that the exact class decides.
    w.add(unlisted);
    w.palette->selectLayer(unlisted);
    EXPECT_EQ(w.layout->layerSettingsPanel()->customViewController(), nullptr);
    // Puts an inspector back, so that emptying the design has something to clear.
    w.palette->selectLayer(w.design->imageLayer());
    EXPECT_NE(w.layout->layerSettingsPanel()->customViewController(), nullptr);
    // An emptied design leaves an empty palette that selects nothing, even with the focus.
    for (const GMLayerPtr& layer : QList<GMLayerPtr>(w.design->layers()))
        w.design->removeLayer(layer);
    // The photo was the selected layer when it was removed, so its selection and its inspector
    // have to go with it.
    EXPECT_EQ(w.palette->selectedRepresentedObject(), nullptr);
    EXPECT_EQ(w.layout->layerSettingsPanel()->customViewController(), nullptr);
    // With layers present and none selected, this call selects the photo. Here it has nothing to
    // fall back on and must leave the selection empty.
    w.layout->focusOnLayers(nullptr);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), nullptr);
    EXPECT_EQ(w.layout->layerSettingsPanel()->customViewController(), nullptr);
}

TEST(GMDocumentWindow, SelectingALayerWhosePanelIsOpenKeepsTheFocusInThePalette)
{
    // Gives the moulding's inspector a line edit, a widget that could take the focus. With a view
    // that accepts no focus the test could not tell whether the palette really kept it.
    ViewController::registerBuilder(QStringLiteral("MoldingFrameControl"), [](ViewController&) {
        auto* view = new QWidget;
        new QLineEdit(view);
        return view;
    });
    DocumentWindow w;
    // A frame goes outside those already there, so the order becomes outer, inner, photo. From the
    // photo, Left therefore reaches inner first and outer second.
    const GMLayerPtr inner = w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    const GMLayerPtr outer = w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    // Nothing was selected, so giving the palette the focus also selects the photo, which is where
    // the arrow keys start.
    w.layout->focusOnLayers(nullptr);
    ASSERT_TRUE(w.paletteView()->hasFocus());
    EXPECT_EQ(w.palette->selectedRepresentedObject(), w.design->imageLayer());

    // LAYER SETTINGS is open now; moving between layers keeps the keys in the palette.
    QTest::keyClick(w.paletteView(), Qt::Key_Left);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), inner);
    EXPECT_TRUE(w.paletteView()->hasFocus());
    QTest::keyClick(w.paletteView(), Qt::Key_Left);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), outer);
    EXPECT_TRUE(w.paletteView()->hasFocus());
    // Sent to the palette with outer selected, so inner and the photo remain. This works only if
    // the two selections before it left the focus alone.
    QTest::keyClick(w.paletteView(), Qt::Key_Delete);
    EXPECT_EQ(w.design->layers(), (QList<GMLayerPtr>{inner, w.design->imageLayer()}));
    // The builder is registered for the class and not for this window, so it is taken back for the
    // tests that follow.
    ViewController::registerBuilder(QStringLiteral("MoldingFrameControl"), nullptr);
}

TEST(GMDocumentWindow, DividerStaysBetween250And500AndAResizeKeepsTheLeftWidth)
{
    DocumentWindow w;
    GMSplitView* split = w.split->splitView();
    EXPECT_EQ(w.leftPane()->width(), 250);
    // QSplitter keeps its handle 0 hidden; handle 1 is the one between the left pane and its
    // neighbour.
    QSplitterHandle* handle = split->handle(1);
    const QPoint grab(handle->width() / 2, handle->height() / 2);
    // The points are in the handle's own coordinates, so the same grab point serves again after
    // the handle has moved.
    auto dragBy = [&](int dx) {
        QTest::mousePress(handle, Qt::LeftButton, {}, grab);
        QTest::mouseMove(handle, grab + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grab + QPoint(dx, 0));
    };
    // From 250, a drag of -150 asks for 100 and is held at 250. The next, +100, gives 350, and
    // +400 asks for 750 and is held at 500.
    dragBy(-150);
    EXPECT_EQ(w.leftPane()->width(), 250);
    dragBy(100);
    EXPECT_EQ(w.leftPane()->width(), 350);
    dragBy(400);
    EXPECT_EQ(w.leftPane()->width(), 500);
    // The window loses 150 pixels of width, and the right side has to give up all of them.
    w.window->resize(w.window->width() - 150, w.window->height());
    runEventLoop(0);
    EXPECT_EQ(w.leftPane()->width(), 500);
    // Not smaller than the minimum.
    w.window->resize(500, 500);
    runEventLoop(0);
    EXPECT_EQ(w.window->size(), QSize(790, 740));
}

TEST(GMDocumentWindow, TheWindowReopensWithItsSavedFrame)
{
    // Both windows share these settings, which are the only link between them. They are declared
    // outside the block so that they outlive the first window.
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    {
        DocumentWindow w(nullptr, settings);
        // Larger than the 790 x 740 minimum in both directions, so the size is not changed by that
        // limit when it is saved or restored.
        w.window->resize(1111, 777);
        runEventLoop(0);
        w.window->close(); // asks the document, which closes without changes
        runEventLoop(0);
    }
    // Checked by itself, so that a frame that was not saved can be told from one that was saved
    // but not restored.
    EXPECT_FALSE(settings->windowFrame(XSDocumentWindowController::kFrameAutosaveName).isEmpty());
    DocumentWindow again(nullptr, settings);
    EXPECT_EQ(again.window->size(), QSize(1111, 777));
}

TEST(GMDocumentWindow, PanelActionsOpenPanelsAndToggleTheOpenOnes)
{
    DocumentWindow w;
    GMLibraryViewController* library = w.split->libraryViewController();
    EXPECT_EQ(library->libraryState(), GMLibraryViewController::Library);
    w.layout->openLibraryPanel(nullptr); // open already: library and favourites swap
    EXPECT_EQ(library->libraryState(), GMLibraryViewController::Favorites);
    w.layout->openTemplatesPanel(nullptr);
    EXPECT_EQ(w.openLeftPanel(), w.split->templatesPanelViewController());
    w.layout->openLibraryPanel(nullptr); // opens it, no swap
    EXPECT_EQ(w.openLeftPanel(), w.split->libraryPanelViewController());
    // The favourites chosen earlier survived the visit to TEMPLATES: a closed library panel is
    // opened as it was left.
    EXPECT_EQ(library->libraryState(), GMLibraryViewController::Favorites);
    w.layout->openVariationsPanel(nullptr);
    EXPECT_EQ(w.openLeftPanel(), w.split->variationsPanelViewController());

    GMOverlayControlsViewController* overlays = w.layout->overlayControlsViewController();
    w.layout->openOverlaysPanel(nullptr);
    EXPECT_EQ(w.openRightPanel(), w.layout->overlaysPanel());
    // The first call found the panel closed and just opened it, so the type stays 0, the image
    // overlay. The second finds it open and moves on to 1, the text overlay.
    EXPECT_EQ(overlays->currentOverlayType(), 0);
    w.layout->openOverlaysPanel(nullptr);
    EXPECT_EQ(overlays->currentOverlayType(), 1);
    w.layout->openLayerSettingsPanel(nullptr);
    EXPECT_EQ(w.openRightPanel(), w.layout->layerSettingsPanel());
    w.layout->openDesignSettingsPanel(nullptr);
    EXPECT_EQ(w.openRightPanel(), w.layout->designSettingsPanel());
}

TEST(GMDocumentWindow, MenuItemsRouteThroughTheWindowAndShowWhenTheyCanRun)
{
    DocumentWindow w;
    // Every row of the table is in the bar, with its shortcut.
    for (const GMDocumentMenus::Item& item : GMDocumentMenus::items()) {
        // A title of "-" marks a separator, which has no action to look for.
        if (QLatin1String(item.title) == QLatin1String("-"))
            continue;
        // The table writes menu titles with their mnemonic mark, while the lookup takes the plain
        // name: "&File" is asked for as "File".
        QMenu* menu = GMDocumentMenus::menuNamed(w.window, QString::fromLatin1(item.menu).remove('&'));
        ASSERT_NE(menu, nullptr) << item.menu;
        QAction* found = nullptr;
        // Items are matched by action name, so a changed title does not break the search.
        for (QAction* action : menu->actions()) {
            if (ActionRouter::actionName(action) == QLatin1String(item.action))
                found = action;
        }
        ASSERT_NE(found, nullptr) << item.action;
        EXPECT_EQ(found->shortcuts(), GMDocumentMenus::shortcuts(item)) << item.action;
    }

    QMenu* view = GMDocumentMenus::menuNamed(w.window, QStringLiteral("View"));
    // Triggers the item itself instead of calling the layout, so the way from the menu to the
    // window's controllers is covered too.
    for (QAction* action : view->actions()) {
        if (ActionRouter::actionName(action) == QLatin1String("openOverlaysPanel"))
            action->trigger();
    }
    EXPECT_EQ(w.openRightPanel(), w.layout->overlaysPanel());

    // Plus and minus follow the open left panel; Delete needs a selection.
    QMenu* design = GMDocumentMenus::menuNamed(w.window, QStringLiteral("Design"));
    QMenu* edit = GMDocumentMenus::menuNamed(w.window, QStringLiteral("Edit"));
    // Validates the menu first, because an item keeps the state of its last validation while
    // panels and selection change. An action the menu does not hold answers false, the same as a
    // disabled one.
    auto enabled = [&](QMenu* menu, const char* action) {
        ActionRouter::validateMenu(menu, w.window);
        for (QAction* item : menu->actions()) {
            if (ActionRouter::actionName(item) == QLatin1String(action))
                return item->isEnabled();
        }
        return false;
    };
    EXPECT_FALSE(enabled(design, "addButtonPressed"));    // LIBRARY is open
    EXPECT_FALSE(enabled(design, "removeButtonPressed")); // ... showing the library
    w.split->libraryViewController()->toggleView();
    EXPECT_TRUE(enabled(design, "removeButtonPressed"));  // ... showing the favourites
    w.layout->openTemplatesPanel(nullptr);
    EXPECT_TRUE(enabled(design, "addButtonPressed"));
    EXPECT_TRUE(enabled(design, "removeButtonPressed"));
    EXPECT_TRUE(enabled(design, "replaceImage"));

    w.layout->focusOnLayers(nullptr);
    EXPECT_TRUE(enabled(edit, "delete")); // the photo got selected with the focus...
    // The answer of sendAction may be either; the check fails when the action is accepted and
    // leaves a number of layers other than one. The call stands first in the condition, so it has
    // run by the time the layers are counted.
    EXPECT_FALSE(ActionRouter::sendAction(QStringLiteral("delete"), w.window) &&
                 w.design->layers().size() != 1); // ...and the photo is never deleted
    // With the frame the design has two layers. Deleting the selected frame brings it back to one,
    // which also shows that the photo outlived the attempt above.
    const GMLayerPtr frame = w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    w.palette->selectLayer(frame);
    w.layout->focusOnLayers(nullptr);
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("delete"), w.window));
    EXPECT_EQ(w.design->layers().size(), 1);
}

// Every menu item a keyboard user needs has a shortcut, no shortcut is
// given twice, and every menu title and item has a mnemonic that no other
// title (for titles) or item of its menu (for items) has.
TEST(GMDocumentWindow, MenuShortcutsAndMnemonicsAreGivenOnceEach)
{
    DocumentWindow w;
    // Answers the letter after the first "&" in lower case, so "E&xit" gives x. Without an "&", or
    // with one at the very end, it gives a null QChar.
    const auto mnemonic = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    QMap<QString, QString> owners; // shortcut -> item
    QMap<QChar, QString> titles;   // mnemonic -> menu title
    // Clashes are collected and reported together at the end, so one run names all of them.
    QStringList problems;
    for (QAction* menuAction : w.window->menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        if (!menu)
            continue;
        const QChar titleKey = mnemonic(menuAction->text());
        // Asked before the lookup, because titles without a mnemonic are inserted under the null
        // key too and would otherwise be reported as sharing it.
        if (titleKey.isNull())
            problems << QStringLiteral("menu %1 has no mnemonic").arg(menuAction->text());
        else if (titles.contains(titleKey))
            problems << QStringLiteral("menus %1 and %2 share %3").arg(titles[titleKey], menuAction->text(), titleKey);
        titles.insert(titleKey, menuAction->text());
        // Starts empty for each menu, since a mnemonic has to be unique only among the items shown
        // together. The shortcuts in owners are gathered across the whole bar, because they act
        // without a menu being open.
        QMap<QChar, QString> items;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QChar key = mnemonic(item->text());
            if (key.isNull())
                problems << QStringLiteral("%1 has no mnemonic").arg(item->text());
            else if (items.contains(key))
                problems << QStringLiteral("%1 and %2 share %3").arg(items[key], item->text(), key);
            items.insert(key, item->text());
            for (const QKeySequence& shortcut : item->shortcuts()) {
                // The portable form spells a key the same way on each platform, for example
                // "Ctrl+S", which makes it fit to be a map key.
                const QString name = shortcut.toString(QKeySequence::PortableText);
                if (owners.contains(name))
                    problems << QStringLiteral("%1 and %2 share %3").arg(owners[name], item->text(), name);
                owners.insert(name, item->text());
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();

    // The items that had no key have one.
    const auto shortcutsOf = [&](const char* action) {
        // Searches the whole bar, so an item may move to another menu. An action that is not found
        // gives an empty list and fails the check below just as an item without a shortcut does.
        for (QAction* menuAction : w.window->menuBar()->actions())
            if (QMenu* menu = menuAction->menu())
                for (QAction* item : menu->actions())
                    if (ActionRouter::actionName(item) == QLatin1String(action))
                        return item->shortcuts();
        return QList<QKeySequence>();
    };
    for (const char* action : {"showPreferences", "shareDesign", "saveAction", "showIntroGuide"})
        EXPECT_FALSE(shortcutsOf(action).isEmpty()) << action;
    // Preferences: the desktop's own key where it has one, and Ctrl+,.
    const QList<QKeySequence> preferences = shortcutsOf("showPreferences");
    EXPECT_TRUE(preferences.contains(QKeySequence(QStringLiteral("Ctrl+,"))));
    // Qt has no Preferences key on some desktops. Where it has one, it must come first, because a
    // menu displays the first shortcut of its action.
    if (!QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty())
        EXPECT_EQ(preferences.first(), QKeySequence::keyBindings(QKeySequence::Preferences).first());
}

// File › Share… shares the picture as the bottom bar's Share does.
TEST(GMDocumentWindow, TheShareItemSharesAsTheBarDoes)
{
    DocumentWindow w;
    GMBottomBarViewController* bar = w.layout->bottomBarViewController();
    EXPECT_TRUE(ActionRouter::validateAction(QStringLiteral("shareDesign"), w.window));
    bool pickerShown = false;
    QObject::connect(bar, &GMBottomBarViewController::sharingPickerShown, [&] { pickerShown = true; });
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("shareDesign"), w.window));
    // The bar counts as sharing from the call on, before the picker is up, and this is what
    // disables the item in the next check.
    EXPECT_TRUE(bar->isSharing());
    EXPECT_FALSE(ActionRouter::validateAction(QStringLiteral("shareDesign"), w.window)) << "once at a time";
    // The picker appears later than the call returns, so the test waits for its signal, for up to
    // 20 seconds.
    EXPECT_TRUE(TestEventLoop::waitFor([&] { return pickerShown; }, 20000));
    // An open popup takes the mouse and keyboard input, which would disturb the tests that follow.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// File › New in a document window opens another document, through the
// controller that made the window's document.
TEST(GMDocumentWindow, FileNewOpensAnotherDocument)
{
    const std::shared_ptr<AppSettings> settings = TestSettings::make(); // outlives the documents
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    // The controller is shared by the process, so it has to be cleared even when an ASSERT leaves
    // the test early; a destructor runs in both cases. The guard is declared after the settings
    // and is therefore destroyed before them.
    struct CloseAll {
        GMDocumentController* controller;
        ~CloseAll()
        {
            controller->closeAllDocuments();
            // Objects given to deleteLater() wait for an event loop, and none is running here.
            // Delivering the events now destroys them while the settings still exist.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            controller->setWindowFactory({});
        }
    } closeAll{controller};
    // The presenter, the settings and the window factory must be in place before the first
    // document is opened.
    controller->setAlertPresenter(scriptedAlerts());
    controller->setDocumentSettings(*settings, QMRAnalytics::sharedAnalytics());
    controller->setWindowFactory(XSDocumentWindowController::windowFactory(nullptr));
    XSDocument* document = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(writeTestPhoto()), true);
    ASSERT_TRUE(document);
    // Starts from a document that has finished loading its photo, so the new one is not mixed up
    // with a load still under way.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !document->isPhotoLoading(); }));
    EXPECT_TRUE(ActionRouter::sendAction(QStringLiteral("newDocument"), document->window()));
    // Ends the test if the second document is missing, since last() below would then be the first
    // one.
    ASSERT_EQ(controller->documents().size(), 2);
    EXPECT_TRUE(controller->documents().last()->isDefaultImage());
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
}

// The library menu saves the library's pending changes at once.
TEST(GMDocumentWindow, TheLibraryMenuSavesTheLibraryNow)
{
    // Gets a new data folder, so the library starts apart from those of other tests. It is
    // declared before the window, which keeps a pointer to it.
    AppDelegate application{TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3"),
                            scriptedAlertsPointer()};
    DocumentWindow w(&application);
    ManagedObjectContext* library = application.managedObjectContext();
    ASSERT_TRUE(library);
    // Leaves an unsaved record in the library; without a pending change the check after the
    // trigger would prove nothing.
    Frame::insertInManagedObjectContext(library)->setName(QStringLiteral("Mine"));
    ASSERT_TRUE(library->hasChanges());
    QMenu* menu = GMDocumentMenus::menuNamed(w.window, QStringLiteral("Library"));
    ASSERT_TRUE(menu);
    // Brings the item's enabled state up to date with the pending change before it is read below.
    ActionRouter::validateMenu(menu, w.window);
    QAction* save = nullptr;
    for (QAction* item : menu->actions()) {
        if (ActionRouter::actionName(item) == QLatin1String("saveAction"))
            save = item;
    }
    ASSERT_TRUE(save) << "no menu item saves the library";
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    // Read straight after the trigger, without running the event loop, so a save put off until
    // later would fail here.
    EXPECT_FALSE(library->hasChanges());
}

TEST(GMDocumentWindow, ApplyingASavedDesignRedrawsAndSelectsThePhotoAndABrokenOneChangesNothing)
{
    DocumentWindow w;
    // The archived design holds one text overlay, so the layer counts below show what came from
    // the archive and what the window kept.
    auto other = GMTemplate::create();
    auto overlay = std::make_shared<GMTextOverlayLayer>();
    overlay->setOverlayText(AttributedText(QStringLiteral("Kept")));
    other->addTopmostLayer(overlay);
    const QByteArray archive = other->dataForArchiving();

    GMDesignView* canvas = w.layout->designView();
    // Both spies are connected before the design is applied, so no signal sent during the call is
    // missed.
    QSignalSpy drawn(canvas, &GMDesignView::designDrawn);
    QSignalSpy viewState(w.layout->viewState(), &GMViewState::viewStateChanged);
    ASSERT_TRUE(w.layout->replaceTemplateWithData(archive));
    // Drawing goes on after the call returns. The wait ends when at least two drawings were
    // reported and the last one carries true, its mark for full quality.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() >= 2 && drawn.last()[0].toBool(); }, 10000));
    EXPECT_EQ(viewState.count(), 1) << "the zoom set to itself";
    EXPECT_GE(drawn.count(), 2); // a preview, then full quality
    // The overlay from the archive and the photo.
    EXPECT_EQ(w.design->layers().size(), 2);
    EXPECT_EQ(w.paletteView()->items().size(), 4); // overlay, separator, separator, photo
    EXPECT_EQ(w.palette->selectedRepresentedObject(), w.design->imageLayer());

    const auto layersBefore = w.design->layers();
    // The bytes cannot be read as a design: the call answers false, the layers stay the same
    // objects in the same order, and one alert tells the user.
    EXPECT_FALSE(w.layout->replaceTemplateWithData(QByteArray("not an archive")));
    EXPECT_EQ(w.design->layers(), layersBefore);
    // Ends the test when there is no alert, because first() needs one.
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts.first().title, QStringLiteral("The design could not be applied."));
}

TEST(GMDocumentWindow, ReplacingThePhotoSelectsTheNewOneAndAnUnreadableFileChangesNothing)
{
    DocumentWindow w;
    const GMLayerPtr frame = w.add(makeFrameLayer(GMFrameTypeName::ColorMat));
    const auto oldPhoto = w.design->imageLayer();
    ASSERT_TRUE(w.layout->replaceImageWithFile(writeTestPhoto(80, 120)));
    const auto newPhoto = w.design->imageLayer();
    EXPECT_NE(newPhoto, oldPhoto);
    // One mat and two separators stand before the photo, hence index 3.
    EXPECT_EQ(w.paletteView()->representedObjectAtIndex(3), newPhoto);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), newPhoto);
    EXPECT_EQ(w.openRightPanel(), w.layout->layerSettingsPanel());

    // The name ends in .jpg but the content is text, so the refusal must come from reading the
    // file and not from its suffix.
    const QString junk = TestFiles::newFolder() + QStringLiteral("/junk.jpg");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Writes the buffered text to disk before the window tries to read the file.
    file.close();
    EXPECT_FALSE(w.layout->replaceImageWithFile(junk));
    EXPECT_EQ(w.design->imageLayer(), newPhoto);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
}

TEST(GMDocumentWindow, ModifierChangesAreRelayed)
{
    DocumentWindow w;
    QSignalSpy flags(w.controller, &XSDocumentWindowController::flagsChanged);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    // Sent to the canvas and not to the controller, so the test covers the way a key event on a
    // widget inside the window reaches the controller's signal.
    QCoreApplication::sendEvent(w.layout->designView(), &press);
    ASSERT_EQ(flags.count(), 1);
    EXPECT_EQ(flags[0][0].value<Qt::KeyboardModifiers>(), Qt::AltModifier);
}

TEST(GMDocumentWindow, EndToEndSelectReorderAndDeleteInThePalette)
{
    DocumentWindow w;
    // The photo, clicked in the palette.
    GMLayersPaletteView* palette = w.paletteView();
    // Clicks the entry's centre as the palette currently presents it; index 2 is the photo, after
    // the two separators.
    QTest::mouseClick(palette, Qt::LeftButton, {}, palette->presentedCentreOfEntry(2).toPoint());
    EXPECT_EQ(w.palette->selectedRepresentedObject(), w.design->imageLayer());
    EXPECT_EQ(w.openRightPanel(), w.layout->layerSettingsPanel());

    // Two frames, as the library adds them; then the outer one dragged inwards.
    const GMLayerPtr mat = w.add(makeFrameLayer(GMFrameTypeName::ColorMat));
    const GMLayerPtr moulding = w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    ASSERT_EQ(w.design->layers(), (QList<GMLayerPtr>{moulding, mat, w.design->imageLayer()}));
    // Entry 0 is the separator that ends the empty overlay group, so entry 1 is the outermost
    // frame, the moulding.
    const QPoint start = palette->presentedCentreOfEntry(1).toPoint();
    QTest::mousePress(palette, Qt::LeftButton, {}, start);
    // Eight moves from 15 to 120 pixels, as a hand would make them: they pass the distance at
    // which a press becomes a drag and let the palette follow on the way.
    for (int dx = 15; dx <= 120; dx += 15)
        QTest::mouseMove(palette, start + QPoint(dx, 0));
    QTest::mouseRelease(palette, Qt::LeftButton, {}, start + QPoint(120, 0));
    EXPECT_EQ(w.design->layers(), (QList<GMLayerPtr>{mat, moulding, w.design->imageLayer()}));
    // The selection follows the dragged layer and not its old place, so the Delete below removes
    // the moulding.
    EXPECT_EQ(w.palette->selectedRepresentedObject(), moulding);
    EXPECT_TRUE(w.document->isDocumentEdited());

    // The Delete key removes the selected frame from the design.
    palette->setFocus();
    QTest::keyClick(palette, Qt::Key_Delete);
    EXPECT_EQ(w.design->layers(), (QList<GMLayerPtr>{mat, w.design->imageLayer()}));
    // Separator, mat, separator, photo.
    EXPECT_EQ(palette->items().size(), 4);
}

TEST(GMDocumentWindow, EveryControlTheIntroGuideNamesIsTheWindowsOwn)
{
    // The window registers its controls with its application, where the guides look.
    AppDelegate application{TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3"),
                            scriptedAlertsPointer()};
    DocumentWindow w(&application);
    QString error;
    const auto guide = Guide::fromFile(TestFiles::sourceDir() + QStringLiteral("/resources/IntroGuide.plist"), &error);
    ASSERT_TRUE(guide) << error.toStdString();
    GuideTargets& targets = application.context().guideTargets();
    // Looks names up where the guides do, in the application's context, and not through the
    // window.
    auto resolve = [&targets](const QString& name) { return targets.controlNamed(name); };

    // The pieces the window builds, not what the panels show.
    const std::pair<const char*, QWidget*> expected[] = {
        {"designCanvas", w.layout->designView()},
        {"layersPalette", w.paletteView()},
        {"libraryPanel", w.split->libraryPanelViewController()->view()},
        {"templatesPanel", w.split->templatesPanelViewController()->view()},
        {"variationsPanel", w.split->variationsPanelViewController()->view()},
        {"designSettingsPanel", w.layout->designSettingsPanel()->view()},
        {"layerSettingsPanel", w.layout->layerSettingsPanel()->view()},
        {"overlaysPanel", w.layout->overlaysPanel()->view()},
        {"bottomBar", w.layout->bottomBarViewController()->view()},
    };
    for (const auto& [name, widget] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(widget);
        EXPECT_EQ(resolve(QString::fromLatin1(name)), widget);
    }

    // Played over the window, every step that names a control points at it.
    GuideHUDPresenter presenter(*guide, resolve);
    // Drives the presenter by hand: showStep() is called for each index in turn, so the anchors
    // can be checked without waiting or clicking.
    presenter.beginPresentation();
    int anchored = 0;
    for (int i = 0; i < guide->steps.size(); ++i) {
        SCOPED_TRACE(guide->steps[i].target.toStdString());
        presenter.showStep(i);
        // A step without a target explains something in general, and must also drop the anchor of
        // the step before it.
        if (guide->steps[i].target.isEmpty()) {
            EXPECT_EQ(presenter.currentAnchor(), nullptr);
            continue;
        }
        ASSERT_TRUE(presenter.currentAnchor());
        EXPECT_EQ(presenter.currentAnchor()->window(), w.window);
        EXPECT_EQ(presenter.currentAnchor(), resolve(guide->steps[i].target));
        ++anchored;
    }
    // The table has nine rows, so nine steps must have had an anchor. A control added to the guide
    // needs a row in the table as well.
    EXPECT_EQ(anchored, int(std::size(expected))) << "the guide names each control once";
    presenter.endPresentation();

    // A closed window leaves nothing behind to point at.
    delete w.document.data();
    runEventLoop(0);
    // The widgets in the table are gone by now, so only the names are used. Each lookup has to
    // answer null instead of a pointer to a deleted control.
    for (const auto& [name, widget] : expected)
        EXPECT_EQ(resolve(QString::fromLatin1(name)), nullptr) << name;
}

// Keyboard only: Tab from the canvas, where the window opens with the focus,
// walks every control of the window that can be seen (the left panels, the
// right panels, the bottom bar, the palette) back to the canvas, and Shift+Tab
// walks the same chain backwards. Neither ever stops at a control nobody can
// see (a closed panel's content), nor opens a panel on the way; a panel's
// title bar is a stop of its own.
TEST(GMDocumentWindow, TabAndShiftTabWalkOneChainThroughEveryVisibleControl)
{
    DocumentWindow w;
    GMBottomBarViewController* bar = w.layout->bottomBarViewController();
    QWidget* canvas = w.layout->designView();
    ASSERT_EQ(QApplication::focusWidget(), canvas);
    // A mat to inspect: LAYER SETTINGS has content, closed or open.
    w.palette->selectLayer(w.add(makeFrameLayer(GMFrameTypeName::ColorMat)));
    // Selecting the mat opened LAYER SETTINGS. Opening DESIGN SETTINGS closes it again with the
    // mat's inspector still inside, which gives the walk a closed panel full of controls to skip.
    w.layout->openDesignSettingsPanel(nullptr);
    // The selection and the panels may have moved the focus, and the walk both starts and ends at
    // the canvas.
    canvas->setFocus(Qt::OtherFocusReason);
    runEventLoop(0);

    enum Area { Palette, Canvas, LeftPanels, RightPanels, BottomBar, Elsewhere };
    const std::pair<QWidget*, Area> roots[] = {
        {w.paletteView(), Palette}, // inside the canvas: asked first
        {canvas, Canvas},
        {w.leftPane(), LeftPanels},
        {w.layout->panelManagerViewController()->view(), RightPanels},
        {bar->view(), BottomBar},
    };
    // The first root that holds the widget wins, which is why the order of the table matters. A
    // stop outside all roots becomes Elsewhere and fails the comparison of areas.
    const auto areaOf = [&](QWidget* widget) {
        for (const auto& [root, area] : roots)
            if (widget == root || root->isAncestorOf(widget))
                return area;
        return Elsewhere;
    };
    // isVisible() stays true for a control that is scrolled or clipped out of view, so the part
    // its ancestors leave in sight is checked too.
    const auto seen = [&](QWidget* widget) { return widget->isVisible() && !shownPart(widget).isEmpty(); };
    GMPanelViewController* openLeft = w.openLeftPanel();
    GMPanelViewController* openRight = w.openRightPanel();

    // Presses the key until the focus is back on the canvas and returns the stops without the
    // starting canvas but with the final one. The condition stands at the end of the loop because
    // the walk begins on the canvas. The limit of 400 ends a walk that does not come back, which
    // then fails the check of its last stop.
    const auto walk = [&](Qt::Key key) {
        QList<QWidget*> stops;
        do {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                break;
            QTest::keyClick(focus, key);
            runEventLoop(0);
            focus = QApplication::focusWidget();
            if (!focus)
                break;
            stops.append(focus);
        } while (QApplication::focusWidget() != canvas && stops.size() < 400);
        return stops;
    };
    const QList<QWidget*> forward = walk(Qt::Key_Tab);
    ASSERT_FALSE(forward.isEmpty());
    ASSERT_EQ(forward.last(), canvas) << "Tab comes back to the canvas";
    // The forward walk ended on the canvas, so this one starts there too.
    const QList<QWidget*> backward = walk(Qt::Key_Backtab);
    ASSERT_FALSE(backward.isEmpty());
    ASSERT_EQ(backward.last(), canvas) << "Shift+Tab comes back to the canvas";
    // If Tab gives A, B, canvas, then Shift+Tab gives B, A, canvas. Leaving out the final canvas
    // and reversing the rest gives A, B, and appending the canvas makes the lists comparable. The
    // list is not empty, as checked above, so rbegin() + 1 is valid.
    QList<QWidget*> reversed(backward.rbegin() + 1, backward.rend());
    reversed.append(canvas);
    EXPECT_EQ(forward, reversed) << "Shift+Tab walks the chain of Tab backwards";

    QList<Area> areas; // each area once, in the order Tab enters it
    for (QWidget* stop : forward) {
        EXPECT_TRUE(seen(stop)) << stop->metaObject()->className() << " \"" << stop->objectName().toStdString()
                                << "\" cannot be seen";
        // An area is added when it differs from the one before, so a chain that left an area and
        // came back to it would list it twice and fail.
        if (areas.isEmpty() || areas.last() != areaOf(stop))
            areas.append(areaOf(stop));
    }
    EXPECT_EQ(areas, (QList<Area>{LeftPanels, RightPanels, BottomBar, Palette, Canvas}));
    EXPECT_EQ(w.openLeftPanel(), openLeft) << "walking opens no panel";
    EXPECT_EQ(w.openRightPanel(), openRight) << "walking opens no panel";

    // Every title bar is a stop; a closed panel's content is none.
    QList<GMPanelViewController*> panels = w.split->libraryPanelManagerViewController()->panels();
    panels += w.layout->panelManagerViewController()->panels();
    for (GMPanelViewController* panel : panels) {
        EXPECT_TRUE(forward.contains(static_cast<QWidget*>(panel->titleButton()))) << panel->panelName().toStdString();
        // The content of the two open panels belongs in the chain; this check is for the closed
        // ones.
        if (panel == openLeft || panel == openRight)
            continue;
        for (QWidget* stop : forward)
            EXPECT_FALSE(panel->view()->isAncestorOf(stop) && stop != static_cast<QWidget*>(panel->titleButton()))
                << "a stop in the closed " << panel->panelName().toStdString();
    }
    // The open panels' content is on the way.
    const QWidget* padArea = w.layout->templateControlsViewController()->view();
    // This view is the content of DESIGN SETTINGS, the open right panel. Without the check, a
    // chain made of title bars alone would pass the checks on panels above.
    EXPECT_TRUE(std::any_of(forward.cbegin(), forward.cend(), [&](QWidget* s) { return padArea->isAncestorOf(s); }));

    const std::pair<const char*, QWidget*> barControls[] = {
        {"plus", bar->plusButton()},           {"minus", bar->minusButton()},
        {"action menu", bar->actionButton()},  {"zoom", bar->zoomSlider()},
        {"background", bar->backgroundColorSlider()}, {"ratio menu", bar->aspectRatioPopupButton()},
        {"lock", bar->lockButton()},           {"share", bar->shareButton()},
    };
    // A disabled control cannot take the focus, so it is not expected among the stops.
    for (const auto& [name, control] : barControls)
        if (control->isEnabled())
            EXPECT_TRUE(forward.contains(control)) << name << " is never reached with Tab";
    // The stops are the window's chain, each once.
    auto* documentWindow = qobject_cast<GMDocumentWindow*>(w.window);
    ASSERT_TRUE(documentWindow);
    QList<QWidget*> chain = documentWindow->tabChain();
    // Compared as sets, because the window's list may begin at another control than the walk does.
    // The sizes are compared next, since a set hides repeated stops.
    EXPECT_EQ(QSet<QWidget*>(forward.cbegin(), forward.cend()), QSet<QWidget*>(chain.cbegin(), chain.cend()));
    EXPECT_EQ(forward.size(), chain.size());

    // Shift+Tab from the canvas: the palette, then the bar's last control.
    QTest::keyClick(canvas, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w.paletteView());
    QTest::keyClick(w.paletteView(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), bar->shareButton());
}

// The mat's width is never typed into from a closed panel: Tab past the
// library, then Ctrl+A, 12 and Return in whatever has the focus.
TEST(GMDocumentWindow, TypingAfterTabNeverEditsAClosedPanel)
{
    DocumentWindow w;
    const GMLayerPtr layer = w.add(makeFrameLayer(GMFrameTypeName::ColorMat));
    auto* mat = dynamic_cast<GMColorMatLayer*>(layer.get());
    ASSERT_TRUE(mat);
    // Builds the mat's inspector and opens its panel; the next line closes the panel but leaves
    // the inspector in it. Typing could reach the mat's widths through those hidden fields.
    w.palette->selectLayer(layer);
    w.layout->openDesignSettingsPanel(nullptr);
    const auto widths = [mat] {
        return QList<double>{mat->leftWidth(), mat->rightWidth(), mat->topWidth(), mat->bottomWidth()};
    };
    const QList<double> before = widths();
    QWidget* canvas = w.layout->designView();
    QList<QWidget*> hidden;
    // Starts again from the canvas in each round and goes one stop further, so round 3 looks at
    // the third stop. Typing in one round thus cannot shift the stops of the next.
    for (int tabs = 1; tabs <= 60; ++tabs) {
        canvas->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        // Collected and reported together, so the other rounds still run and the number of hidden
        // stops is known.
        if (!focus->isVisible())
            hidden.append(focus);
        // True only when the focus has landed inside the closed panel. The keys then replace the
        // field's text with 12 and commit it, which the comparison of widths after the loop would
        // show.
        if (w.layout->layerSettingsPanel()->contentViewHolder()->isAncestorOf(focus)) {
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(focus, QStringLiteral("12"));
            QTest::keyClick(focus, Qt::Key_Return);
        }
    }
    EXPECT_TRUE(hidden.isEmpty()) << hidden.size() << " stops in hidden controls";
    EXPECT_EQ(widths(), before);
    EXPECT_EQ(w.openRightPanel(), w.layout->designSettingsPanel());
}

// On a 1024 x 600 screen the window's minimum is the screen's available area
// (790 x 740 would not fit): the window opens on the screen, and every control
// Tab reaches can be seen once it has the focus (the panels scroll to it).
TEST(GMDocumentWindow, OnASmallScreenTheWindowFitsAndEveryControlCanBeReached)
{
    // Picked by name, because the order of the screens is not fixed. The test needs a second
    // screen set up under this name.
    QScreen* small = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String("Tests small"))
            small = screen;
    ASSERT_TRUE(small) << "the tests' small screen";
    const QRect area = small->availableGeometry();
    // If the screen had room for the usual minimum height, the checks below would pass without
    // showing anything.
    ASSERT_LT(area.height(), XSDocumentWindowController::kMinimumSize.height());
    // The window was last used on the small screen.
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    {
        // A window that is never shown is enough to produce a saved frame in Qt's own format,
        // placed on the small screen.
        QMainWindow last;
        last.setScreen(small);
        last.setGeometry(area.left() + 20, area.top() + 30, 900, 500);
        settings->setWindowFrame(XSDocumentWindowController::kFrameAutosaveName, last.saveGeometry());
    }
    {
        DocumentWindow w(nullptr, settings);
        // Fills LAYER SETTINGS with the mat's inspector, so that this panel has controls to reach
        // when its turn comes.
        w.palette->selectLayer(w.add(makeFrameLayer(GMFrameTypeName::ColorMat)));
        runEventLoop(0);
        EXPECT_LE(w.window->minimumWidth(), area.width());
        EXPECT_LE(w.window->minimumHeight(), area.height());
        // The frame geometry includes the title bar and borders, so these have to fit on the
        // screen as well.
        EXPECT_TRUE(area.contains(w.window->frameGeometry()))
            << w.window->frameGeometry().width() << " x " << w.window->frameGeometry().height();
        w.window->resize(w.window->minimumSize()); // as small as it goes
        runEventLoop(GMDesignView::kLiveResizeEndMilliseconds + 50);

        auto* documentWindow = qobject_cast<GMDocumentWindow*>(w.window);
        ASSERT_TRUE(documentWindow);
        // Each panel open in turn, every control of the chain in sight once focused.
        QList<GMPanelViewController*> panels = w.split->libraryPanelManagerViewController()->panels();
        panels += w.layout->panelManagerViewController()->panels();
        for (GMPanelViewController* panel : panels) {
            // Opened through its manager, as the panel's delegate, which closes the panel open
            // before it on that side.
            panel->delegate()->openPanel(panel, false);
            runEventLoop(0);
            // The chain is asked for again with each panel, because the content of a closed panel
            // is not part of it.
            for (QWidget* control : documentWindow->tabChain()) {
                // Gives the focus with the reason a real Tab press has, in case scrolling into
                // view depends on it.
                control->setFocus(Qt::TabFocusReason);
                runEventLoop(0);
                // Both rectangles have to be in the window's coordinates. The check asks for the
                // control's centre, so one that is cut off at an edge still passes.
                const QRect inWindow(control->mapTo(w.window, QPoint()), control->size());
                EXPECT_TRUE(shownPart(control).contains(inWindow.center()))
                    << panel->panelName().toStdString() << ": " << control->metaObject()->className() << " \""
                    << control->objectName().toStdString() << "\" is out of sight";
            }
        }
    }
}

// The bar's controls answer the keys users expect once Tab has reached them.
TEST(GMDocumentWindow, BottomBarControlsAnswerTheirKeys)
{
    DocumentWindow w;
    GMBottomBarViewController* bar = w.layout->bottomBarViewController();

    QSlider* zoom = bar->zoomSlider();
    zoom->setFocus(Qt::TabFocusReason);
    const double zoomBefore = w.layout->viewState()->zoom();
    // Moves away from the nearer end: a zoom of 0.5 goes up with Right, while 0.95 goes down with
    // Left, since further up there may be no room left and the key would change nothing.
    QTest::keyClick(zoom, zoomBefore < 0.9 ? Qt::Key_Right : Qt::Key_Left);
    EXPECT_NE(w.layout->viewState()->zoom(), zoomBefore) << "arrows move the zoom";

    QToolButton* lock = bar->lockButton();
    lock->setFocus(Qt::TabFocusReason);
    const bool lockedBefore = w.design->isLockedAspectRatio();
    QTest::keyClick(lock, Qt::Key_Space);
    EXPECT_NE(w.design->isLockedAspectRatio(), lockedBefore) << "Space presses the lock";
    QTest::keyClick(lock, Qt::Key_Return);
    // The second press undoes the first, so the lock is back where it began. A key that did
    // nothing would fail here.
    EXPECT_EQ(w.design->isLockedAspectRatio(), lockedBefore) << "Return presses it too";

    // Menus open as pop-ups (nothing waits for them) with Return, Space or Down.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Down}) {
        for (QToolButton* button : {bar->aspectRatioPopupButton(), bar->actionButton()}) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key);
            // Checked right after the key, with no event loop in between. A menu run with exec()
            // would keep keyClick from returning until it was closed.
            ASSERT_TRUE(button->menu()->isVisible()) << button->toolTip().toStdString() << " key " << key;
            // Closed before the next round, because an open popup would receive the key meant for
            // the next button.
            button->menu()->close();
        }
    }
}

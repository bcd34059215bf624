// The variations browser in a real document window, over in-memory stores
// made by the test. Instruction geometry is in widget coordinates (y down).
#include "BrowserFixture.h"
#include "DrawingContext.h"
#include "GMLibraryViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "ScriptedAlertPresenter.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

namespace {

// Gives the colour of the first mat layer. Without one it is an invalid QColor, which equals none
// of the colours the tests compare with.
QColor matColorOf(const GMTemplatePtr& design)
{
    for (const GMLayerPtr& layer : design->layers()) {
        if (auto mat = std::dynamic_pointer_cast<GMColorMatLayer>(layer))
            return mat->matColor();
    }
    return {};
}

QList<Variation*> records(ManagedObjectContext* store)
{
    QList<Variation*> list;
    // A failed fetch counts as an empty list, so it shows up as a wrong number of records in the
    // caller. The cast holds because the request names the Variation entity.
    for (ManagedObject* object : store->executeFetchRequest({Variation::entityName(), {}, {}, 0}).value_or(QList<ManagedObject*>()))
        list << static_cast<Variation*>(object);
    return list;
}

// Whether anything is drawn inside the rectangle of the picture.
bool inkIn(const QImage& picture, const QRect& rect)
{
    // Clipping keeps pixel() within the picture. A rectangle wholly outside gives an empty one, so
    // the loops do not run and the answer is false. Alpha must exceed 40 of 255, which leaves out
    // the faintest edge pixels.
    const QRect inside = rect.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 40)
                return true;
    return false;
}

} // namespace

using GMVariationsViewControllerTest = BrowserTest;

TEST_F(GMVariationsViewControllerTest, ASnapshotHasNoNameAndItsIconNoSelectionMarks)
{
    BrowserWindow& w = openWindow(writeTestPhoto(240, 160));
    w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    auto caption = std::make_shared<GMTextOverlayLayer>();
    caption->setOverlayText(AttributedText(QStringLiteral("Summer")));
    const GMLayerPtr frame = w.add(caption); // a selected overlay shows its marks on the canvas
    w.palette->selectLayer(frame);
    ASSERT_TRUE(frame->isSelected());
    w.variations->addVariation(w.design);
    // addVariation leaves the new snapshot selected in the list, which is how the test gets hold
    // of it.
    Variation* taken = w.variationList()->lastSelectedObject();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->name(), QString(""));
    EXPECT_TRUE(frame->isSelected()) << "the live design keeps its selection";

    // The second snapshot is of the same design with nothing selected, so its icon is what the
    // first should look like if the marks were left out.
    frame->setIsSelected(false);
    w.variations->addVariation(w.design);
    const QImage unselected = w.variationList()->lastSelectedObject()->icon();
    EXPECT_EQ(taken->icon(), unselected);
    EXPECT_EQ(unselected.size(), QSize(184, 184));

    // The same draw with the marks shown does differ, so the comparison means something.
    frame->setIsSelected(true);
    // Set up to match the icon: 92 x 92 points at a ratio of 2 are 184 x 184 pixels. With another
    // size or ratio the images would differ whatever the marks do.
    QImage marked(184, 184, QImage::Format_ARGB32_Premultiplied);
    marked.setDevicePixelRatio(2);
    marked.fill(Qt::transparent);
    {
        // The inner block ends the drawing before the image is compared.
        DrawingContext context(marked);
        GMRenderOptions options;
        options.hideSelection = false;
        options.fullQuality = false;
        w.design->renderSnapshot()->drawSnapshotToRect(context, QRectF(0, 0, 92, 92), options);
    }
    EXPECT_NE(marked, unselected);
    EXPECT_EQ(analytics->count(QStringLiteral("Variations"), QStringLiteral("Created")), 2);
    // The stored data must decode to a design again, or the snapshot could not be applied later.
    EXPECT_TRUE(GMTemplate::templateFromVariation(taken->data()));
}

TEST_F(GMVariationsViewControllerTest, InstructionsShowExactlyWhileTheStripIsEmpty)
{
    BrowserWindow& w = openWindow();
    ASSERT_NE(w.variations->instructionView(), nullptr) << "shown from the start";
    w.variations->addVariation(w.design);
    EXPECT_EQ(w.variations->instructionView(), nullptr);
    w.variations->addVariation(w.design);
    // Only the first of two snapshots is removed, so the strip goes from two to one without
    // becoming empty.
    w.selectVariations({w.variationList()->arrangedObjects().first()});
    w.variations->removeSelectedVariations();
    EXPECT_EQ(w.variations->instructionView(), nullptr) << "one snapshot is left";

    // A window opened now shows that snapshot, not the instructions.
    BrowserWindow& other = openWindow();
    // Both windows list the same store, so the snapshot taken in the first one is in the second
    // from the start.
    EXPECT_EQ(other.variationList()->rowCount(), 1);
    EXPECT_EQ(other.variations->instructionView(), nullptr);

    w.selectVariations(w.variationList()->arrangedObjects());
    w.variations->removeSelectedVariations();
    ASSERT_NE(w.variations->instructionView(), nullptr);
    // Shown in the browser (which its closed panel hides).
    EXPECT_TRUE(w.variations->instructionView()->isVisibleTo(w.variations->view()));
    // The window that removed the snapshot shows its instructions at once. The other one is
    // checked only after the event loop has had a turn.
    runEventLoop(0);
    EXPECT_NE(other.variations->instructionView(), nullptr) << "every window follows the store";
}

TEST_F(GMVariationsViewControllerTest, InstructionsSitAboveTheArrowThatPointsDownAtTheLeft)
{
    BrowserWindow& w = openWindow();
    w.layout->openVariationsPanel(nullptr);
    QMForwardingView* instructions = w.variations->instructionView();
    ASSERT_NE(instructions, nullptr);
    // A fixed size makes the rectangles below exact: with a height of 500 the arrow's box starts
    // at y = 500 - 8 - 57 = 435.
    instructions->resize(250, 500);
    QImage picture(instructions->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // Draws straight into the transparent picture, so any ink found comes from this call. The
        // block ends the painter before the pixels are read.
        w.variations->drawRect(painter, picture.rect(), instructions);
    }
    const int h = picture.height();
    // The arrow: 0.8 of 44 x 72 points, its lower-left corner 18 right of and 8 above the lower-left corner.
    EXPECT_TRUE(inkIn(picture, QRect(18, h - 8 - 57, 36, 57)));
    // The blank strips around the arrow pin its place, as ink inside the box alone would also pass
    // for an arrow that is too big or shifted.
    EXPECT_FALSE(inkIn(picture, QRect(0, h - 8, 250, 8))) << "nothing below the arrow";
    EXPECT_FALSE(inkIn(picture, QRect(0, h - 60, 16, 52))) << "nothing left of the arrow";
    // The instructions: their lower edge 68 above the view's.
    EXPECT_TRUE(inkIn(picture, QRect(0, h - 68 - 150, 250, 150)));
    // Right of the arrow, rows 433 to 492 must be blank: the instructions end at 500 - 68 = 432
    // and must not run down beside it.
    EXPECT_FALSE(inkIn(picture, QRect(60, h - 67, 190, 60)));
    // Rows 0 to 280 are blank, so the instructions fit in the 150 rows above their lower edge,
    // with one row of slack.
    EXPECT_FALSE(inkIn(picture, QRect(0, 0, 250, h - 68 - 151)));
}

TEST_F(GMVariationsViewControllerTest, SavingThreeSnapshotsMakesThreeTemplatesInSelectionOrder)
{
    BrowserWindow& w = openWindow();
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
    for (const QColor& color : colors) {
        // Each round replaces the design before taking its snapshot, so the three snapshots differ
        // only by mat colour and their order can be read from it.
        w.layout->replaceTemplateWithData(matDesign(color, QStringLiteral("c"))->dataForArchiving());
        w.variations->addVariation(w.design);
    }
    w.selectVariations(w.variationList()->arrangedObjects());
    w.variations->saveAsTemplate(nullptr);

    EXPECT_EQ(w.split->libraryPanelManagerViewController()->currentOpenPanel(),
              w.split->templatesPanelViewController());
    const QList<Variation*> saved = records(templatesStore.get());
    // An assertion that stops the test, since the loop below indexes three records.
    ASSERT_EQ(saved.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(saved[i]->name(), QStringLiteral("New Template"));
        const auto design = GMTemplate::templateFromVariation(saved[i]->data());
        ASSERT_TRUE(design);
        // The colour is read from the decoded template, which checks both that the content
        // survived and that the order is red, green, blue.
        EXPECT_EQ(matColorOf(design), colors[i]) << i;
    }
    EXPECT_EQ(analytics->count(QStringLiteral("Templates"), QStringLiteral("Created")), 3);
    // Each template made counts once, but the command counts once however many snapshots it saves.
    EXPECT_EQ(analytics->count(QStringLiteral("Variations"), QStringLiteral("Saved as Template")), 1);

    // Nothing selected: the panel still opens and the event still goes, but nothing is kept.
    w.layout->openVariationsPanel(nullptr);
    w.selectVariations({});
    w.variations->saveAsTemplate(nullptr);
    EXPECT_EQ(records(templatesStore.get()).size(), 3);
    EXPECT_EQ(analytics->count(QStringLiteral("Variations"), QStringLiteral("Saved as Template")), 2);

    // A snapshot that does not decode is left out and the user hears of it.
    w.variationList()->arrangedObjects()[1]->setData(QByteArray("garbage"));
    w.selectVariations(w.variationList()->arrangedObjects());
    w.variations->saveAsTemplate(nullptr);
    // The middle one of three snapshots is unreadable, so two more templates join the three kept
    // before. One bad snapshot does not stop those after it.
    EXPECT_EQ(records(templatesStore.get()).size(), 5);
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
}

TEST_F(GMVariationsViewControllerTest, ASnapshotSavedAsTemplateIsSelectedAndScrolledIntoViewInTheTemplates)
{
    // More templates than the grid shows at once; a new one comes last.
    for (int i = 0; i < 60; ++i)
        storeTemplate(QStringLiteral("Kept %1").arg(i));
    // Opened after the 60 templates are stored, which take rows 0 to 59, so the new one is
    // expected at row 60.
    BrowserWindow& w = openWindow();
    w.layout->replaceTemplateWithData(matDesign(Qt::red, QStringLiteral("c"))->dataForArchiving());
    w.variations->addVariation(w.design);
    w.layout->openVariationsPanel(nullptr);
    runEventLoop(50);
    w.selectVariations(w.variationList()->arrangedObjects());
    // The templates panel opens as it does for the user: animated.
    Animations::setInstant(false);
    w.variations->saveAsTemplate(nullptr);
    // Waits out the whole animation and a margin. The grid's size can change while the panel
    // opens, so the tile must be in view at the final size, not just when the scroll was made.
    runEventLoop(GMPanelManagerViewController::kAnimationMilliseconds + 250);
    // Put back before the first assertion that could leave the test early, so later tests do not
    // run with animations on.
    Animations::setInstant(true);

    Variation* added = w.templateList()->lastSelectedObject();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(w.templateList()->rowOfObject(added), 60) << "the new template comes last";
    QAbstractItemView* grid = w.templates->collectionView();
    // Without a scroll range every tile would be in view anyway and the check below would prove
    // nothing.
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "the grid scrolls";
    // visualRect() is in viewport coordinates, so it is compared with the viewport's rectangle and
    // not the grid's. The whole tile must lie inside.
    const QRect tile = grid->visualRect(w.templateList()->index(w.templateList()->rowOfObject(added)));
    EXPECT_TRUE(grid->viewport()->rect().contains(tile))
        << "tile at " << tile.y() << ", grid " << grid->viewport()->height() << " high";
}

TEST_F(GMVariationsViewControllerTest, ClosingTheWindowTakesItsGridsBeforeTheBrowsersThatWatchThem)
{
    // The window goes before its controllers, and each grid sends its last
    // events (focus, leave, its own and its viewport's end) while it is half
    // destroyed: the browsers and the tile painter watching it must not
    // touch it then. (An UndefinedBehaviorSanitizer build reports a member
    // call or a cast on the half-destroyed grid.)
    const struct {
        const char* what;
        std::function<QAbstractItemView*(BrowserWindow&)> grid;
    } grids[] = {
        {"the library's grid", [](BrowserWindow& w) { return w.split->libraryViewController()->collectionView(); }},
        {"the templates' grid", [](BrowserWindow& w) { return w.templates->collectionView(); }},
        {"the variations' grid", [](BrowserWindow& w) { return w.variations->collectionView(); }},
    };
    // Every round closes its window, so each grid gets a new one. One grid has the focus and the
    // pointer per round, which is why all three need a turn.
    for (const auto& g : grids) {
        BrowserWindow& w = openWindow();
        storeTemplate(QStringLiteral("Walnut"));
        w.variations->addVariation(w.design);
        // A QPointer turns null when its object is destroyed, so it can be tested after the window
        // is gone.
        QPointer<QAbstractItemView> grid = g.grid(w);
        ASSERT_TRUE(grid) << g.what;
        // Focus and a pointer over the viewport give the grid a reason to send focus and leave
        // events while it is being destroyed.
        grid->setFocus(Qt::OtherFocusReason);
        QTest::mouseMove(grid->viewport(), grid->viewport()->rect().center());
        runEventLoop(20);
        QPointer<XSDocumentWindowController> controller = w.controller;
        // Deletes the document directly instead of asking it to close. The event loop then runs so
        // that deferred deletions are done before the pointers are checked.
        delete w.document.data();
        runEventLoop(20);
        EXPECT_FALSE(grid) << g.what;
        EXPECT_FALSE(controller) << g.what;
    }
}

TEST_F(GMVariationsViewControllerTest, KeysAndTheContextMenuApplyAndDelete)
{
    BrowserWindow& w = openWindow();
    w.layout->openVariationsPanel(nullptr);
    QMenu* menu = w.variations->libraryPopUpMenu();
    ASSERT_NE(menu, nullptr);
    // With no snapshot, deleting is the one command that has nothing to work on, so only that item
    // is disabled.
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator())
            EXPECT_EQ(item->isEnabled(), item->text() != QStringLiteral("Delete Variation")) << item->text().toStdString();
    }
    // Applying with nothing selected must do nothing, so no event is counted either.
    w.variations->applyTemplate(nullptr);
    EXPECT_EQ(analytics->count(QStringLiteral("Variations"), QStringLiteral("Applied")), 0);

    w.layout->replaceTemplateWithData(matDesign(Qt::yellow, QStringLiteral("y"))->dataForArchiving());
    w.variations->addVariation(w.design);
    // The design is made cyan after the yellow snapshot is taken. Otherwise it would be yellow
    // already and applying the snapshot would change nothing to see.
    w.layout->replaceTemplateWithData(matDesign(Qt::cyan, QStringLiteral("c"))->dataForArchiving());
    Variation* yellow = w.variationList()->arrangedObjects().first();
    w.selectVariations({yellow});
    w.variations->collectionView()->setFocus();
    QTest::keyClick(w.variations->collectionView(), Qt::Key_Return);
    EXPECT_EQ(matColorOf(w.design), QColor(Qt::yellow));
    EXPECT_EQ(analytics->count(QStringLiteral("Variations"), QStringLiteral("Applied")), 1);

    // Asked for again after the selection, because the state of the items depends on it.
    menu = w.variations->libraryPopUpMenu();
    for (QAction* item : menu->actions())
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    // Backspace deletes at once without an alert. It was the only snapshot, so the instructions
    // come back.
    QTest::keyClick(w.variations->collectionView(), Qt::Key_Backspace);
    EXPECT_TRUE(yellow->isDeleted());
    EXPECT_EQ(scriptedAlerts().alerts.size(), 0);
    EXPECT_NE(w.variations->instructionView(), nullptr);
}

// The Menu key on the strip opens the current snapshot's menu over it.
TEST_F(GMVariationsViewControllerTest, TheMenuKeyOpensTheCurrentSnapshotsMenuAtIt)
{
    BrowserWindow& w = openWindow();
    w.layout->openVariationsPanel(nullptr);
    w.layout->replaceTemplateWithData(matDesign(Qt::yellow, QStringLiteral("y"))->dataForArchiving());
    w.variations->addVariation(w.design);
    w.layout->replaceTemplateWithData(matDesign(Qt::cyan, QStringLiteral("c"))->dataForArchiving());
    w.variations->addVariation(w.design);
    auto* grid = w.variations->collectionView();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // The second of two snapshots, so a menu opened over the first tile or the middle of the grid
    // would be at a different place.
    const QModelIndex second = grid->model()->index(1, 0);
    grid->setFocus();
    // Makes the snapshot both current and the only one selected, and the menu must leave that
    // selection as it is.
    grid->selectionModel()->setCurrentIndex(second, QItemSelectionModel::ClearAndSelect);
    const QPoint middle = grid->rect().center();
    // A keyboard request carries a position that has nothing to do with the current tile. Here it
    // is the middle of the grid, and the menu must not open there.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, grid->mapToGlobal(middle));
    // sendEvent() returns once the event is handled, so the menu has to be shown without blocking
    // for the checks below to run while it is open.
    QCoreApplication::sendEvent(grid, &request);
    QMenu* menu = w.variations->libraryPopUpMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{second});
    // The tile's rectangle is in viewport coordinates and a menu's position is global, hence the
    // mapping through the viewport.
    EXPECT_EQ(menu->pos(), grid->viewport()->mapToGlobal(grid->visualRect(second).center()));
    // An open popup would still hold the keyboard and mouse when the window is torn down, so it is
    // closed and the event loop gets a turn.
    menu->close();
    runEventLoop(0);
}

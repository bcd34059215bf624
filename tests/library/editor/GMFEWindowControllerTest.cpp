// The frame editor window: its preview, routing between outline, table and
// image browser, undo and redo in step everywhere, reloads and quitting.
#include "EditorFixture.h"

#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMEAttributesController.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "GMFullFrameLayer.h"
#include "GMImageLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "ManagedObjectContext.h"
#include "UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QTableView>
#include <QTest>
#include <QTreeView>

namespace {

// Drives a whole editor window over a small library of two collections and checks that preview,
// outline, attribute table and image browser agree after each action. The records are made first
// and the controller last, so the window opens with them already in the store. Tests act through
// the window controller or its outline, table and image controllers, often call spin() before
// looking, and then compare the records with what the views show. Once a frame has been displayed,
// the preview template holds caption, frame layer and photo in that order, which is what
// previewFrameLayer() relies on.
class GMFEWindowControllerTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        contemporary = collection(QStringLiteral("Contemporary"));
        flats = set(contemporary, QStringLiteral("Flats"));
        black = paintedMoulding(flats, QStringLiteral("Black"), Qt::black);
        white = paintedMoulding(flats, QStringLiteral("White"), Qt::white);
        woods = collection(QStringLiteral("Woods"));
        oak = set(woods, QStringLiteral("Oak"));
        mat = frame(oak, QStringLiteral("Cream Mat"), QStringLiteral("Color Mat"));
        // Built after the records because a collection added later stays out of the outline until
        // the store is read again.
        controller = std::make_unique<GMFEWindowController>(stores(), *settings, analytics());
    }
    void TearDown() override
    {
        // The controller was built on the fixture's stores and settings, so it goes first. Left to
        // the member's destructor, it would outlive the base TearDown().
        controller.reset();
        EditorFixture::TearDown();
    }
    // Call this only after a frame has been displayed. Before that the template has two layers and
    // index 1 is the photo, so a cast to GMFrameLayer gives null.
    GMLayerPtr previewFrameLayer() const { return controller->previewTemplate()->layerAtIndex(1); }

    FrameCollection* contemporary = nullptr;
    FrameCollection* woods = nullptr;
    FrameSet* flats = nullptr;
    FrameSet* oak = nullptr;
    Frame* black = nullptr;
    Frame* white = nullptr;
    Frame* mat = nullptr;
    std::unique_ptr<GMFEWindowController> controller;
};

TEST_F(GMFEWindowControllerTest, PreviewShowsCaptionOverPhotoAndKeepsTheLastFrameShown)
{
    // Fetched once and used to the end of the test: displaying a frame must change this same
    // template, not put another in its place.
    const auto preview = controller->previewTemplate();
    ASSERT_EQ(preview->layers().size(), 2);
    EXPECT_TRUE(preview->usedForIconGeneration());
    EXPECT_FALSE(preview->drawShadows());
    auto caption = std::dynamic_pointer_cast<GMTextOverlayLayer>(preview->layerAtIndex(0));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->overlayText().string(), QStringLiteral("Frame preview"));
    EXPECT_DOUBLE_EQ(caption->scale(), 0.6);
    EXPECT_EQ(caption->position(), QPointF(0.5, 0.5));
    ASSERT_TRUE(preview->imageLayer());

    controller->displayFrame(black);
    ASSERT_EQ(preview->layers().size(), 3);
    EXPECT_EQ(FrameRecordOfLayer(*std::dynamic_pointer_cast<GMFrameLayer>(previewFrameLayer())), black);
    // isHidden() tells whether the widget itself was hidden, so it works here although the window
    // is never shown; isVisible() would be false throughout.
    EXPECT_FALSE(controller->frameTypePopUpButton()->isHidden());

    controller->displayFrame(white);
    // Still three layers: the white frame takes the place of the black one instead of being
    // stacked on it.
    ASSERT_EQ(preview->layers().size(), 3);
    EXPECT_EQ(FrameRecordOfLayer(*std::dynamic_pointer_cast<GMFrameLayer>(previewFrameLayer())), white);
    EXPECT_TRUE(std::dynamic_pointer_cast<GMImageLayer>(preview->layerAtIndex(2)));

    // A set or collection shown later leaves the frame in the preview.
    controller->displaySet(oak);
    controller->displayCollection(woods);
    EXPECT_EQ(FrameRecordOfLayer(*std::dynamic_pointer_cast<GMFrameLayer>(previewFrameLayer())), white);
    EXPECT_EQ(controller->attributesController()->representedObject(), woods);
    // Here the button's parent is hidden, not the button, and isHidden() on the button would not
    // report that.
    EXPECT_TRUE(controller->frameTypePopUpButton()->parentWidget()->isHidden());

    // A frame without a layer class leaves the preview as it was.
    Frame* untyped = frame(flats, QStringLiteral("Untyped"), QString());
    // The empty type name gives no layer to build, so white, the last frame that had one, must
    // remain.
    controller->displayFrame(untyped);
    EXPECT_EQ(FrameRecordOfLayer(*std::dynamic_pointer_cast<GMFrameLayer>(previewFrameLayer())), white);
}

// The preview's moulding is made as the window makes one for the user: it
// starts with the shadow chosen last.
TEST_F(GMFEWindowControllerTest, APreviewedMouldingStartsWithTheShadowChosenLast)
{
    // Both values are tried because a fixed default would match one of them. Black is shown for
    // true and white for false, so the second pass previews a different frame and cannot be
    // answered by the first one's layer.
    for (const bool remembered : {true, false}) {
        settings->setMouldingShadowEnabled(remembered);
        controller->displayPreviewWithFrame(remembered ? black : white);
        const auto moulding = std::dynamic_pointer_cast<GMMoldingFrameLayer>(previewFrameLayer());
        ASSERT_TRUE(moulding);
        EXPECT_EQ(moulding->dropShadow(), remembered);
    }
}

TEST_F(GMFEWindowControllerTest, MouldingsArePreviewedWithTheWholeFrameOverThePhoto)
{
    Frame* corners = frame(flats, QStringLiteral("Corners"), QStringLiteral("Moulding with corners"));
    FrameImage* piece = frameImage(QStringLiteral("piece.png"), {30, 30}, Qt::darkYellow);
    // Walks the attributes by kind instead of by name, so every image the type asks for is filled,
    // whatever the type calls it.
    for (FrameAttribute* attribute : corners->attributes())
        if (attribute->kindValue() == FrameAttribute::KindImage)
            setImageAttribute(corners, attribute->name(), piece);
    Frame* full = frame(flats, QStringLiteral("Full"), QStringLiteral("Full frame"));
    setImageAttribute(full, QStringLiteral("Landscape Image"), frameImage(QStringLiteral("full.png"), {60, 40}, Qt::gray));

    struct Case {
        Frame* frame;
        double overImage; // < 0: not a moulding
    } const cases[] = {{black, 1.0}, {corners, 1.0}, {full, -1}, {mat, -1}};
    for (const Case& c : cases) {
        controller->displayPreviewWithFrame(c.frame);
        const GMLayerPtr layer = previewFrameLayer();
        ASSERT_TRUE(layer) << c.frame->name().toStdString();
        EXPECT_EQ(FrameRecordOfLayer(*std::dynamic_pointer_cast<GMFrameLayer>(layer)), c.frame);
        auto moulding = std::dynamic_pointer_cast<GMMoldingFrameLayer>(layer);
        if (c.overImage < 0) {
            EXPECT_FALSE(moulding) << c.frame->name().toStdString();
            // The expected class comes from a layer built directly from the same record, so full
            // and mat need no class names in the table.
            EXPECT_EQ(FrameLayerFromFrame(c.frame)->className(), layer->className());
        } else {
            ASSERT_TRUE(moulding) << c.frame->name().toStdString();
            EXPECT_DOUBLE_EQ(moulding->frameOverImage(), c.overImage);
        }
    }
    // Depends on mat being the last case: the preview still holds its layer after the loop.
    // Reordering the cases breaks this check.
    EXPECT_TRUE(std::dynamic_pointer_cast<GMColorMatLayer>(previewFrameLayer()));
}

TEST_F(GMFEWindowControllerTest, PreviewDrawsTheFrameAroundThePhotoAndDraftsWhileResizing)
{
    controller->showWindow();
    controller->displayFrame(black);
    QMForwardingView* view = controller->previewView();
    // The sample points below are pixel positions in a 300 by 240 view, so the size has to be set
    // before the grab. The photo is sampled at y 90, above the middle at 120 where the caption is
    // centred.
    view->resize(300, 240);
    spin();
    const QImage drawn = view->grab().toImage();
    // The photo's blue in the middle, the black moulding between it and the grey margin.
    const QColor photo = drawn.pixelColor(150, 90);
    EXPECT_NEAR(photo.red(), 120, 2);
    EXPECT_NEAR(photo.green(), 160, 2);
    EXPECT_NEAR(photo.blue(), 200, 2);
    bool sawBlack = false;
    // Scans the left half of the middle row, since the exact place of the moulding is not fixed
    // here. value() is the largest of the three channels, so below 20 means that red, green and
    // blue are all nearly black.
    for (int x = 0; x < 150; ++x)
        sawBlack = sawBlack || drawn.pixelColor(x, 120).value() < 20;
    EXPECT_TRUE(sawBlack);
    EXPECT_EQ(drawn.pixelColor(2, 2), QColor(128, 128, 128));

    EXPECT_FALSE(controller->inLiveResize());
    // The window system's resize, delivered here: looked at at once, before
    // the settle timer can have fired however busy the machine is.
    const QSize before = controller->window()->size();
    // The event only reports a window 40 wider and 20 taller; the window keeps its real size.
    // sendEvent() runs the handlers before it returns, so the flag can be read on the next line.
    QResizeEvent resize(before + QSize(40, 20), before);
    QCoreApplication::sendEvent(controller->window(), &resize);
    EXPECT_TRUE(controller->inLiveResize());
    // The ten seconds are an upper limit; the wait ends as soon as the flag drops.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->inLiveResize(), 10000);
}

TEST_F(GMFEWindowControllerTest, DisplayObjectOpensOnlyThePathToTheRecordAndSelectsIt)
{
    GMEOutlineController* outline = controller->outlineController();
    // Everything is opened first so that the checks for closed rows prove that displayObject()
    // closed them.
    controller->outlineView()->expandAll();
    controller->displayObject(black);
    EXPECT_TRUE(outline->isItemExpanded(contemporary));
    EXPECT_TRUE(outline->isItemExpanded(flats));
    EXPECT_FALSE(outline->isItemExpanded(woods));
    EXPECT_FALSE(outline->isItemExpanded(oak));
    EXPECT_EQ(outline->itemAtSelectedRow(), black);
    EXPECT_EQ(controller->attributesController()->representedObject(), black);

    // A frame the outline has not read yet is found too.
    Frame* arrived = frame(oak, QStringLiteral("Arrived"));
    controller->displayObject(arrived);
    EXPECT_EQ(outline->itemAtSelectedRow(), arrived);

    controller->displayObject(oak);
    EXPECT_TRUE(outline->isItemExpanded(woods));
    // Only the ancestors of the record are opened. Oak was on the path to the frame shown just
    // before, so it must be closed again now that it is the target itself.
    EXPECT_FALSE(outline->isItemExpanded(oak));
    EXPECT_FALSE(outline->isItemExpanded(contemporary));
    EXPECT_EQ(outline->selectedItems(), QList<ManagedObject*>({oak}));
}

TEST_F(GMFEWindowControllerTest, UndoAndRedoKeepOutlineTableImagesAndPreviewInStep)
{
    GMEOutlineController* outline = controller->outlineController();
    GMEAttributesController* table = controller->attributesController();
    GMEImagesController* images = controller->imagesController();
    controller->displayObject(black);
    spin();
    UndoManager* undo = controller->windowWillReturnUndoManager();
    // Window and library share one undo manager, which is why this test can mix the menu actions
    // with direct calls to undo().
    ASSERT_EQ(undo, library->undoManager());
    // Making the fixture's records and showing one leaves nothing to undo, so the steps undone
    // below are those this test makes.
    EXPECT_FALSE(undo->canUndo());

    // A rename from the table and a new picture for the left side.
    ASSERT_TRUE(table->setData(table->index(0, 1), QStringLiteral("Absolute Black")));
    spin();
    FrameImage* red = frameImage(QStringLiteral("red.png"), {12, 40}, Qt::red);
    // The picture was made directly in the store. The browser has to read it before the removal
    // further down can look up its position.
    images->reloadImages();
    // Finds the row by attribute name, starting after the fixed rows such as the name in row 0. It
    // gives -1 when no attribute matches.
    const int leftRow = [&] {
        for (int row = GMEAttributesController::kFirstAttributeRow; row < table->rowCount(); ++row)
            if (table->attributeForRow(row)->name() == QStringLiteral("Left Image"))
                return row;
        return -1;
    }();
    table->setAttributeValueForRow(leftRow, QVariant::fromValue(red));
    spin();
    EXPECT_EQ(black->imageForAttribute(QStringLiteral("Left Image")), red);
    // Holding the old layer also keeps it alive, so a layer made later cannot land at the same
    // address and look unchanged in the comparison below.
    auto shownLayer = previewFrameLayer();

    // The Edit menu's Undo names and undoes the last step.
    ASSERT_TRUE(controller->undoAction()->isEnabled());
    EXPECT_EQ(controller->undoAction()->text(), QStringLiteral("Undo Change Left Image"));
    controller->undoAction()->trigger();
    EXPECT_NE(black->imageForAttribute(QStringLiteral("Left Image")), red);
    EXPECT_NE(previewFrameLayer(), shownLayer); // the preview was made again from the store
    EXPECT_EQ(table->representedObject(), black);
    // Only the picture was undone; the rename is an earlier step of its own.
    EXPECT_EQ(table->data(table->index(0, 1)).toString(), QStringLiteral("Absolute Black"));

    controller->undoAction()->trigger();
    EXPECT_EQ(black->name(), QStringLiteral("Black"));
    EXPECT_EQ(table->data(table->index(0, 1)).toString(), QStringLiteral("Black"));
    EXPECT_EQ(outline->data(outline->indexForItem(black)).toString(), QStringLiteral("Black"));
    EXPECT_EQ(outline->itemAtSelectedRow(), black);
    // Two edits, two undos, nothing left: making the red picture did not count as a step.
    EXPECT_FALSE(controller->undoAction()->isEnabled());

    // Redo runs in the original order, first the rename and then the picture.
    controller->redoAction()->trigger();
    controller->redoAction()->trigger();
    EXPECT_EQ(black->name(), QStringLiteral("Absolute Black"));
    EXPECT_EQ(black->imageForAttribute(QStringLiteral("Left Image")), red);
    EXPECT_EQ(outline->data(outline->indexForItem(black)).toString(), QStringLiteral("Absolute Black"));

    // Removing a graphic and undoing it brings its cell back.
    const int before = int(images->imagesArray().size());
    // The indexes count positions in arrangedObjects(), so the picture is looked up there and not
    // in imagesArray().
    images->removeImagesAtIndexes({int(images->arrangedObjects().indexOf(red))});
    spin();
    EXPECT_EQ(images->imagesArray().size(), before - 1);
    // Removing a graphic also clears the attribute that used it, and the single undo below must
    // restore both.
    EXPECT_EQ(black->imageForAttribute(QStringLiteral("Left Image")), nullptr);
    undo->undo();
    EXPECT_EQ(images->imagesArray().size(), before);
    EXPECT_EQ(black->imageForAttribute(QStringLiteral("Left Image")), red);

    // Adding a frame in the outline and undoing it takes it out of the tree.
    outline->selectItem(black);
    // The new frame goes into the set of the selected frame, here flats, and becomes the
    // selection.
    outline->addFrame();
    spin();
    Frame* added = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->frameset(), flats);
    undo->undo();
    EXPECT_TRUE(added->isDeleted());
    EXPECT_FALSE(outline->indexForItem(added).isValid());
    // Back to black and white, the two frames the fixture put in this set.
    EXPECT_EQ(outline->rowCount(outline->indexForItem(flats)), 2);
}

TEST_F(GMFEWindowControllerTest, AfterUndoAndRedoTheTableShowsTheSelectedRecordAndNothingEditsAnotherOne)
{
    GMEOutlineController* outline = controller->outlineController();
    GMEAttributesController* table = controller->attributesController();
    QTableView* tableView = controller->attributesTableView();
    QComboBox* typeMenu = controller->frameTypePopUpButton();
    UndoManager* undo = controller->windowWillReturnUndoManager();
    controller->showWindow();
    controller->displayObject(black);
    spin();
    outline->addFrame();
    spin();
    auto* added = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(added);
    ASSERT_NE(added, black);
    // Both mouldings come from the same helper, so this one name serves to check black and white
    // at the end.
    const QString blackType = black->frametype()->name();

    // Each step, then the record the table shows (none: no rows) and whether
    // the type menu, which changes that record, can be used.
    const struct {
        const char* step;
        std::function<void()> act;
        ManagedObject* shown;
    } steps[] = {
        {"undo the new frame", [&] { controller->undoAction()->trigger(); }, nullptr},
        {"redo it", [&] { controller->redoAction()->trigger(); }, nullptr},
        {"click it", [&] { outline->selectItem(added); }, added},
        {"undo it again", [&] { undo->undo(); }, nullptr},
        {"click another frame", [&] { outline->selectItem(white); }, white},
        {"redo the new frame", [&] { undo->redo(); }, white},
        {"click the new frame", [&] { outline->selectItem(added); }, added},
    };
    // The steps build on each other and cannot be reordered. Selecting a row adds no undo step, so
    // "undo it again" still takes back the new frame, and selecting white leaves the redo
    // available. Redoing brings the frame back without selecting it: the table stays empty the
    // first time and stays on white the second.
    for (const auto& s : steps) {
        s.act();
        spin();
        // With no rows the table counts as showing nothing, whatever record it may still refer to.
        ManagedObject* shown = table->rowCount() > 0 ? table->representedObject() : nullptr;
        EXPECT_EQ(shown, s.shown) << s.step;
        EXPECT_EQ(outline->itemAtSelectedRow(), s.shown) << s.step << ": the table follows the outline";
        // The header counts the rows the model has announced, so it would differ if rows came or
        // went without the view being told.
        EXPECT_EQ(tableView->verticalHeader()->count(), table->rowCount()) << s.step << ": the view has every row";
        EXPECT_EQ(typeMenu->isEnabled(), s.shown && dynamic_cast<Frame*>(s.shown)) << s.step;
    }
    // The type chosen now changes the frame shown, and only it.
    const int colorMat = typeMenu->findText(QStringLiteral("Color Mat"));
    ASSERT_GE(colorMat, 0);
    // activated() is the signal for a choice made by the user. Setting the current index from code
    // would not send it.
    emit typeMenu->activated(colorMat);
    EXPECT_EQ(added->frametype()->name(), QStringLiteral("Color Mat"));
    EXPECT_EQ(black->frametype()->name(), blackType);
    EXPECT_EQ(white->frametype()->name(), blackType);
}

TEST_F(GMFEWindowControllerTest, ClosingTheEditorTakesItsViewsBeforeTheControllersThatWatchThem)
{
    // The window goes before the outline's and the table's controllers, and
    // each view sends its last events (focus, leave, its own and its
    // viewport's end) while it is half destroyed: the controllers watching it
    // must not touch it then. (An UndefinedBehaviorSanitizer build reports a
    // member call or a cast on the half-destroyed view.)
    const struct {
        const char* what;
        // A function, not a pointer, because the view must be taken from the controller made anew
        // in each round.
        std::function<QAbstractItemView*()> view;
    } views[] = {{"the attribute table", [&] { return controller->attributesTableView(); }},
                 {"the outline", [&] { return controller->outlineView(); }}};
    for (const auto& v : views) {
        // The new window is built before the assignment destroys the old one, so two exist for a
        // moment.
        controller = std::make_unique<GMFEWindowController>(stores(), *settings, analytics());
        controller->showWindow();
        controller->displayObject(black);
        spin();
        // QPointer turns null when its object is destroyed, so these can be tested after the
        // reset, where plain pointers would dangle.
        QPointer<QAbstractItemView> view = v.view();
        QPointer<GMEOutlineController> outline = controller->outlineController();
        QPointer<GMEAttributesController> table = controller->attributesController();
        // Focus and the mouse are put on the view so that closing it has focus and leave events to
        // send.
        view->setFocus(Qt::OtherFocusReason);
        QTest::mouseMove(view->viewport(), view->viewport()->rect().center());
        spin();
        controller.reset();
        spin();
        EXPECT_FALSE(view) << v.what;
        EXPECT_FALSE(outline) << v.what;
        EXPECT_FALSE(table) << v.what;
    }
}

TEST_F(GMFEWindowControllerTest, BecomingTheActiveWindowReadsTheStoreAgain)
{
    GMEOutlineController* outline = controller->outlineController();
    const int collections = outline->rowCount();
    // Records arriving from elsewhere (a library update) while the editor is open.
    FrameCollection* arrived = collection(QStringLiteral("Arrived"));
    frameImage(QStringLiteral("arrived.png"));
    EXPECT_EQ(outline->rowCount(), collections);
    // Taken after the picture was added, yet still the old count, because the browser has not read
    // the store again. That is why one more is expected below.
    const auto images = controller->imagesController()->imagesArray().size();

    controller->showWindow();
    // The window is shown first, as a hidden one cannot become active. Activation is what triggers
    // the reading; nothing here calls a reload.
    QApplication::setActiveWindow(controller->window());
    spin();
    EXPECT_EQ(outline->rowCount(), collections + 1);
    EXPECT_TRUE(outline->indexForItem(arrived).isValid());
    EXPECT_EQ(controller->imagesController()->imagesArray().size(), images + 1);
}

TEST_F(GMFEWindowControllerTest, QuitDeletesRemovedGraphicsOnlyWhenTheLibraryWasSaved)
{
    GMEImagesController* images = controller->imagesController();
    FrameImage* spare = frameImage(QStringLiteral("spare.png"));
    images->reloadImages();
    // The path is noted while the record is still in use, since the file is checked after the
    // record has been removed.
    const QString path = spare->imagePath();
    ASSERT_TRUE(QFile::exists(path));
    images->removeImagesAtIndexes({int(images->arrangedObjects().indexOf(spare))});
    EXPECT_TRUE(QFile::exists(path)); // nothing is deleted before quitting

    // The save at quit failed: the record is still in the store on disk, so
    // its file stays.
    controller->cleanupBeforeTermination();
    EXPECT_TRUE(QFile::exists(path));

    ASSERT_TRUE(library->save());
    // The refused cleanup must not forget the file: this second call, after the save, still has to
    // find and delete it.
    controller->cleanupBeforeTermination();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace

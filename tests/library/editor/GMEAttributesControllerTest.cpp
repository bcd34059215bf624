// The frame editor's attribute table: rows by record kind, editing by
// attribute kind, stamping, icons, type changes, image drops and colours.
#include "EditorFixture.h"

#include "DistantPast.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMColorWellCell.h"
#include "GMEAttributesController.h"
#include "GMEFrameTypesController.h"
#include "GMEImagesController.h"
#include "GMFEWindowController.h"
#include "GMFrameLayer.h"
#include "FrameLayers.h"
#include "GMTemplate.h"
#include "ImageBrowserView.h"
#include "ManagedObjectContext.h"
#include "UndoManager.h"

#include <QApplication>
#include <QHeaderView>
#include <QColorDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTest>

namespace {

// Fixture on top of EditorFixture: a collection holding one set, a frame whose type has an
// attribute of each cell kind, a moulding that can draw itself, and two graphics. The tests call
// the attribute controller directly through table, or go through the window controller's display
// methods where the type list, preview or outline must follow.
class GMEAttributesControllerTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a library that was never made ready.
        if (HasFatalFailure())
            return;
        gallery = collection(QStringLiteral("Gallery"));
        flats = set(gallery, QStringLiteral("Flats"));
        kinds = frame(flats, QStringLiteral("Every kind"), QStringLiteral("All Kinds"));
        black = paintedMoulding(flats, QStringLiteral("Black"), Qt::black);
        picture = frameImage(QStringLiteral("picture.png"), {20, 20}, Qt::blue);
        other = frameImage(QStringLiteral("other.png"), {20, 20}, Qt::green);
        // Built after the records, from the stores and settings that the base fixture provides.
        controller = std::make_unique<GMFEWindowController>(stores(), *settings, analytics());
        table = controller->attributesController();
        // dragOf looks graphics up by their position in arrangedObjects, so the list has to hold
        // picture and other before a test drags them.
        controller->imagesController()->reloadImages();
    }
    void TearDown() override
    {
        // The window controller works on the base fixture's stores, so it has to go before the
        // base takes them down.
        controller.reset();
        EditorFixture::TearDown();
    }
    // Searches from the first attribute row on, so a fixed row such as "Name" is not found. Gives
    // -1 when the shown record has no such attribute, and the answer holds only while the same
    // record is shown.
    int rowOf(const QString& attribute) const
    {
        for (int row = GMEAttributesController::kFirstAttributeRow; row < table->rowCount(); ++row)
            if (table->attributeForRow(row)->name() == attribute)
                return row;
        return -1;
    }
    // Column 1 is the value column; column 0 holds the row's title.
    QVariant value(int row, int role = Qt::DisplayRole) const { return table->data(table->index(row, 1), role); }
    // Sets the four records' dates back to DistantPast, so that stamped() can recognise an edit
    // without comparing two clock readings that may be equal.
    void resetStamps()
    {
        // Registration is off while quiet lives, so the reset itself adds no undo step.
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        for (ManagedObject* record : QList<ManagedObject*>{gallery, flats, kinds, black})
            record->setValueForKey(DistantPast(), QStringLiteral("lastModified"));
    }
    // Has meaning only after resetStamps(): any date later than DistantPast then comes from an
    // edit made since.
    bool stamped(ManagedObject* record) const
    {
        return record->valueForKey(QStringLiteral("lastModified")).toDateTime() > DistantPast();
    }
    // A drag of frame graphics as the image browser writes it.
    std::unique_ptr<QMimeData> dragOf(const QList<FrameImage*>& images) const
    {
        QList<int> indexes;
        // The browser writes drags by index, so each graphic becomes its place in arrangedObjects;
        // one that isn't loaded would become -1.
        for (FrameImage* image : images)
            indexes.append(int(controller->imagesController()->arrangedObjects().indexOf(image)));
        // The caller owns the data, which must outlive the drop call it is passed to. A temporary
        // inside the call's argument lives long enough.
        return std::unique_ptr<QMimeData>(controller->imagesController()->writeItemsAtIndexes(indexes));
    }
    // The drag source that validateDrop accepts; the same data coming from another widget is
    // refused.
    QObject* browser() const { return controller->imageBrowserView(); }

    FrameCollection* gallery = nullptr;
    FrameSet* flats = nullptr;
    Frame* kinds = nullptr;
    Frame* black = nullptr;
    FrameImage* picture = nullptr;
    FrameImage* other = nullptr;
    std::unique_ptr<GMFEWindowController> controller;
    // Borrowed from controller and not deleted here, so it must not be used after TearDown resets
    // controller.
    GMEAttributesController* table = nullptr;
};

// Shows a collection, a set and a frame in turn in the same table, so each step also checks that
// the rows of the record before are gone.
TEST_F(GMEAttributesControllerTest, RowsFollowTheKindOfRecord)
{
    table->showAttributesFor(gallery);
    EXPECT_EQ(table->objectType(), GMEAttributesController::CollectionObject);
    ASSERT_EQ(table->rowCount(), 4);
    QStringList titles;
    for (int row = 0; row < 4; ++row)
        titles << table->data(table->index(row, 0)).toString();
    EXPECT_EQ(titles, QStringList({"Name", "Description", "URL", "Icon"}));
    EXPECT_EQ(table->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(table->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(value(0).toString(), QStringLiteral("Gallery"));

    table->showAttributesFor(flats);
    EXPECT_EQ(table->objectType(), GMEAttributesController::SetObject);
    EXPECT_EQ(table->rowCount(), 4);

    table->showAttributesFor(kinds);
    EXPECT_EQ(table->objectType(), GMEAttributesController::FrameObject);
    // Four rows shared with collections and sets, then Author and Catalog Ref#, then six
    // attributes: 4 + 2 + 6 = 12. Attribute rows therefore begin at 6.
    ASSERT_EQ(table->rowCount(), 12);
    titles.clear();
    for (int row = 0; row < table->rowCount(); ++row)
        titles << table->data(table->index(row, 0)).toString();
    // Attributes are sorted by name without regard to case: "shiny" stands between "Ratio" and
    // "Tint". A plain character sort would move the lower-case names behind "Tint".
    EXPECT_EQ(titles, QStringList({"Name", "Description", "URL", "Icon", "Author", "Catalog Ref#", "caption", "count",
                                   "Picture", "Ratio", "shiny", "Tint"}));
    // Cells by kind, and the taller rows of pictures.
    using K = GMEAttributesController;
    // Row 3 is the fixed icon row, while rows 6 to 11 take their cell from the attribute's kind.
    EXPECT_EQ(table->cellKindForRow(3), K::ImageCell);
    EXPECT_EQ(table->cellKindForRow(6), K::TextCell);
    EXPECT_EQ(table->cellKindForRow(7), K::IntegerCell);
    EXPECT_EQ(table->cellKindForRow(8), K::ImageCell);
    EXPECT_EQ(table->cellKindForRow(9), K::RealCell);
    EXPECT_EQ(table->cellKindForRow(10), K::FlagCell);
    EXPECT_EQ(table->cellKindForRow(11), K::ColorCell);
    EXPECT_EQ(table->heightOfRow(3), 64);
    EXPECT_EQ(table->heightOfRow(8), 64);
    // The view must really use the height the controller reports, not just be able to ask for it.
    EXPECT_EQ(controller->attributesTableView()->rowHeight(8), 64);
    EXPECT_LT(table->heightOfRow(6), 64);
    // The frame's type becomes the selection of the type list.
    EXPECT_EQ(controller->frameTypesArrayController()->lastSelectedObject(), kinds->frametype());
}

// Checks both the answer of setData and the stored value, since a refusal must return false and
// also leave the old value in place.
TEST_F(GMEAttributesControllerTest, EditsByKindRefuseTextThatIsNotANumber)
{
    table->showAttributesFor(kinds);
    // The cases run in order on one frame, so a refused entry expects what the last accepted one
    // stored. "twelve", "3.5" and 99999999999, which is beyond the 2147483647 of a 32-bit int, all
    // leave count at 12; "wide" and empty text leave Ratio at 1000.
    const struct {
        const char* attribute;
        const char* typed;
        bool taken;
        QVariant stored;
    } cases[] = {
        {"caption", "Hand-carved", true, QStringLiteral("Hand-carved")},
        {"count", "12", true, 12},
        {"count", "twelve", false, 12},
        {"count", "3.5", false, 12},
        {"count", "99999999999", false, 12},
        {"Ratio", "2.5", true, 2.5f},
        {"Ratio", "1e3", true, 1000.0f},
        {"Ratio", "wide", false, 1000.0f},
        {"Ratio", "", false, 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " <- " + c.typed);
        const int row = rowOf(QString::fromLatin1(c.attribute));
        // A missing attribute gives -1, which must not go on into index() and attributeForRow().
        ASSERT_GE(row, 0);
        EXPECT_EQ(table->setData(table->index(row, 1), QString::fromLatin1(c.typed)), c.taken);
        EXPECT_EQ(table->attributeForRow(row)->attributeValue(), c.stored);
    }
    // Flags through the check box, colours and pictures not by typing.
    const int shiny = rowOf(QStringLiteral("shiny"));
    EXPECT_TRUE(table->flags(table->index(shiny, 1)) & Qt::ItemIsUserCheckable);
    // A flag is set through the check state role; the display of the box and the stored boolean
    // are then checked separately.
    ASSERT_TRUE(table->setData(table->index(shiny, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(value(shiny, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(table->attributeForRow(shiny)->boolValValue());
    EXPECT_FALSE(table->setData(table->index(rowOf(QStringLiteral("Tint")), 1), QStringLiteral("red")));
    EXPECT_FALSE(table->setData(table->index(rowOf(QStringLiteral("Picture")), 1), QStringLiteral("x")));
    // Row 3 is the record's own icon, which takes no text either and isn't offered for editing at
    // all.
    EXPECT_FALSE(table->setData(table->index(3, 1), QStringLiteral("x")));
    EXPECT_FALSE(table->flags(table->index(3, 1)) & Qt::ItemIsEditable);
    // An empty name is refused, as in the outline.
    EXPECT_FALSE(table->setData(table->index(0, 1), QStringLiteral("  ")));
    // Two blanks count as empty, so the name is as it was before.
    EXPECT_EQ(kinds->name(), QStringLiteral("Every kind"));
}

// Goes through the real cell editor of the view instead of calling setData, so the view, its
// delegate and the window take part.
TEST_F(GMEAttributesControllerTest, TypingInCellsEditsTheRecordAndTheOutlineFollows)
{
    controller->showWindow();
    controller->displayObject(kinds);
    QTableView* view = controller->attributesTableView();
    // Opens the editor in the value column, replaces its text and commits it with Return. The
    // ASSERT leaves only this lambda, so a missing editor fails the test but the following lines
    // still run.
    auto type = [view](int row, const QString& text) {
        view->edit(view->model()->index(row, 1));
        // Item views make their cell editors children of the viewport, which is why the search
        // starts there.
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the events queued by the commit run, so that the checks see the settled state and
        // the next search doesn't meet the old editor.
        spin();
    };
    type(0, QStringLiteral("Aardvark"));
    EXPECT_EQ(kinds->name(), QStringLiteral("Aardvark"));
    // The rename must not cost the record its place in the table: the same frame is still shown,
    // under its new name.
    EXPECT_EQ(table->representedObject(), kinds);
    EXPECT_EQ(value(0).toString(), QStringLiteral("Aardvark"));
    type(rowOf(QStringLiteral("count")), QStringLiteral("7"));
    EXPECT_EQ(kinds->valueForAttribute(QStringLiteral("count")), QVariant(7));
    type(rowOf(QStringLiteral("count")), QStringLiteral("seven"));
    EXPECT_EQ(kinds->valueForAttribute(QStringLiteral("count")), QVariant(7));
    // Refused text doesn't linger in the cell, which shows the stored 7 again.
    EXPECT_EQ(value(rowOf(QStringLiteral("count"))).toString(), QStringLiteral("7"));
}

// A description longer than its cell wraps onto a taller row, which follows
// the column's width; a short one keeps a row of one line.
TEST_F(GMEAttributesControllerTest, ALongDescriptionShowsWholeOnSeveralLines)
{
    controller->showWindow();
    QTableView* view = controller->attributesTableView();
    const int single = view->verticalHeader()->defaultSectionSize();
    const QString description =
        QStringLiteral("The picture floats in a shadow gap inside a slim black moulding, a gallery look for prints.");
    // Set before the frame is displayed, so that the table measures the long text when it lays out
    // its rows.
    kinds->setAdescription(description);
    controller->displayObject(kinds);
    spin();
    // Reads the column width at each call, so the same lambda gives the larger height needed once
    // the column has been narrowed.
    const auto neededHeight = [&] {
        // The text's lines at the cell's width, less the room the style keeps.
        const QFontMetrics metrics(view->font());
        // The height of 100000 is only a bound that the wrapped text won't reach; the width
        // decides where the lines break.
        return metrics.boundingRect(QRect(0, 0, view->columnWidth(1) - 6, 100000), Qt::TextWordWrap, description)
            .height();
    };
    // Precondition of the test: if the text fitted on one line, a taller row would prove nothing.
    ASSERT_GT(QFontMetrics(view->font()).horizontalAdvance(description), view->columnWidth(1)) << "too long for one line";
    const int row = GMEAttributesController::kDescriptionRow;
    EXPECT_GT(view->rowHeight(row), single);
    EXPECT_GE(view->rowHeight(row), neededHeight());
    EXPECT_TRUE(view->wordWrap());

    view->horizontalHeader()->resizeSection(0, view->columnWidth(0) + 80); // the value column narrows
    spin();
    // The row must have been measured again after the resize; the height for the wider column may
    // be too small now.
    EXPECT_GE(view->rowHeight(row), neededHeight());

    kinds->setAdescription(QStringLiteral("Black"));
    // The text was changed on the record, behind the table's back. Showing the set and then the
    // frame again makes the table build its rows from the new text.
    controller->displayObject(flats);
    controller->displayObject(kinds);
    spin();
    // Equality, not just "smaller": the row has to give back the whole extra height.
    EXPECT_EQ(view->rowHeight(row), single);
}

TEST_F(GMEAttributesControllerTest, EveryEditStampsTheRecord)
{
    // Must come before the table of edits, whose last two rows are found with rowOf() in the
    // record shown now.
    table->showAttributesFor(kinds);
    // Row 3 is left out because the icon takes no typed text.
    const struct {
        int row;
        QVariant typed;
    } frameEdits[] = {
        {0, QStringLiteral("Renamed")},     {1, QStringLiteral("A description")}, {2, QStringLiteral("https://x.y")},
        {4, QStringLiteral("A. Framer")},   {5, QStringLiteral("GF-100")},
        {rowOf(QStringLiteral("caption")), QStringLiteral("Words")},
        {rowOf(QStringLiteral("count")), QStringLiteral("4")},
    };
    for (const auto& edit : frameEdits) {
        SCOPED_TRACE(edit.row);
        // Reset before each edit; otherwise the stamp of the first edit would make the later ones
        // pass.
        resetStamps();
        ASSERT_TRUE(table->setData(table->index(edit.row, 1), edit.typed));
        EXPECT_TRUE(stamped(kinds));
    }
    EXPECT_EQ(kinds->author(), QStringLiteral("A. Framer"));
    EXPECT_EQ(kinds->catalogRef(), QStringLiteral("GF-100"));

    // A set's icon, through a drop of a graphic.
    controller->displaySet(flats);
    resetStamps();
    // The temporary drag lives until the end of the full expression, so its data is valid
    // throughout acceptDrop.
    ASSERT_TRUE(table->acceptDrop(dragOf({picture}).get(), 3));
    EXPECT_EQ(flats->icon(), picture);
    EXPECT_TRUE(stamped(flats));
    // The stamp stays with the edited set and doesn't climb to the collection that owns it.
    EXPECT_FALSE(stamped(gallery));

    // A type change.
    controller->displayFrame(kinds);
    // Displaying a frame selects its own type in the type list, so the new type has to be selected
    // after displayFrame, as the next statement does.
    resetStamps();
    controller->frameTypesArrayController()->setSelectedObjects(
        {FrameType::frameTypeWithName(QStringLiteral("Color Mat"), library.get())});
    // Takes no argument: the new type is whatever the type list has selected at this moment.
    table->changeFrameType();
    EXPECT_TRUE(stamped(kinds));
}

TEST_F(GMEAttributesControllerTest, TypeChangesReplaceTheAttributesAndRebuildIconAndPreview)
{
    controller->displayFrame(black);
    const int rows = table->rowCount();
    // Kept to compare identity later: the same object means the preview was left alone, another
    // one that it was rebuilt.
    auto layer = controller->previewTemplate()->layerAtIndex(1);
    GMEFrameTypesController* types = controller->frameTypesArrayController();

    // The same type changes nothing.
    table->changeFrameType();
    // Displaying the frame selected its current type, so changeFrameType found nothing to do: same
    // rows, same layer object, no undo step.
    EXPECT_EQ(table->rowCount(), rows);
    EXPECT_EQ(controller->previewTemplate()->layerAtIndex(1), layer);
    EXPECT_FALSE(library->undoManager()->canUndo());

    types->setSelectedObjects({FrameType::frameTypeWithName(QStringLiteral("Color Mat"), library.get())});
    table->changeFrameType();
    EXPECT_EQ(black->frametype()->name(), QStringLiteral("Color Mat"));
    // Six fixed rows and one attribute, so "Mat color" lands in row 6 and the rows of the
    // moulding's attributes are gone.
    ASSERT_EQ(table->rowCount(), 7);
    EXPECT_EQ(table->attributeForRow(6)->name(), QStringLiteral("Mat color"));
    EXPECT_NE(controller->previewTemplate()->layerAtIndex(1), layer);
    // The new layer must be of the class that the frame's changed type calls for, not merely a
    // fresh copy of the old kind.
    EXPECT_EQ(controller->previewTemplate()->layerAtIndex(1)->className(), FrameLayerFromFrame(black)->className());
    EXPECT_FALSE(black->iconImage().isNull());
}

TEST_F(GMEAttributesControllerTest, ShowingAFrameWithoutIconChangesNothingEditingStoresOne)
{
    Frame* bare = frame(flats, QStringLiteral("Bare"), QStringLiteral("Moulding")); // no pictures: no icon
    // Saved first, so that hasChanges() below can only report changes caused by showing the frame.
    ASSERT_TRUE(library->save());
    table->showAttributesFor(bare);
    const QImage shown = value(3, GMEAttributesController::ImageRole).value<QImage>();
    // Converted to a plain 32-bit format so that the pixel compares directly with the expected
    // magenta.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32).pixelColor(40, 40), QColor(255, 0, 255)); // "NoIcon"
    // The placeholder is only what the cell displays; the record itself still has no icon.
    EXPECT_TRUE(bare->iconImage().isNull());
    EXPECT_FALSE(library->hasChanges());
    // Gives work queued by the display a chance to run before the undo stack is checked.
    spin();
    EXPECT_FALSE(library->undoManager()->canUndo());

    // An edit builds the icon and stores it: "NoIcon" for a layer that makes none.
    ASSERT_TRUE(table->setData(table->index(1, 1), QStringLiteral("Nothing to draw")));
    table->setAttributeValueForRow(rowOf(QStringLiteral("Act as mask")), true);
    EXPECT_EQ(bare->iconImage().convertToFormat(QImage::Format_ARGB32).pixelColor(40, 40), QColor(255, 0, 255));
    EXPECT_EQ(table->buildIconForFrame().size(), QSize(92, 92));

    // A frame that can draw gets its own icon.
    table->showAttributesFor(black);
    // buildIconForFrame does two things, and both are checked: it returns the icon and it stores
    // it in the shown frame.
    const QImage icon = table->buildIconForFrame();
    EXPECT_EQ(black->iconImage(), icon);
    // The icon is 92 pixels square, so (46, 46) is its middle, where the placeholder would be
    // magenta.
    EXPECT_NE(icon.convertToFormat(QImage::Format_ARGB32).pixelColor(46, 46), QColor(255, 0, 255));
}

// validateDrop answers with the row a drop would go to, which may differ from the row proposed, or
// with -1. acceptDrop then carries the drop out and can still refuse.
TEST_F(GMEAttributesControllerTest, DropsOfGraphicsByRowAndKindOfRecord)
{
    // The place of "Picture" among the rows of kinds: six fixed rows, then "caption" and "count".
    const int pictureRow = 8;
    struct Case {
        const char* what;
        ManagedObject* record;
        int proposedRow;
        bool fromBrowser;
        int expectedRow; // -1: refused
    };
    // A collection has four rows, so both 40 and -1 are outside them and are led to its icon in
    // row 3. The same row 3 refuses on a frame, whose icon is built from its layer.
    const Case cases[] = {
        {"collection icon", gallery, 3, true, 3},
        {"set icon", flats, 3, true, 3},
        {"frame icon", kinds, 3, true, -1},
        {"image attribute", kinds, pictureRow, true, pictureRow},
        {"text attribute", kinds, 6, true, -1},
        {"from elsewhere", kinds, pictureRow, false, -1},
        {"below the last row", gallery, 40, true, 3},
        {"past the end", gallery, -1, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->showAttributesFor(c.record);
        const auto data = dragOf({picture});
        QObject* source = c.fromBrowser ? browser() : controller->attributesTableView();
        EXPECT_EQ(table->validateDrop(c.proposedRow, data.get(), source), c.expectedRow);
    }
    // Text that is not a drag of graphics is refused everywhere.
    QMimeData text;
    text.setText(QStringLiteral("Gold"));
    table->showAttributesFor(gallery);
    // The source is the browser here, so this refusal comes from the data's format and not from
    // where it was dragged.
    EXPECT_EQ(table->validateDrop(3, &text, browser()), -1);

    // Three graphics dragged: the last one (in browser order) wins.
    table->showAttributesFor(kinds);
    // A third graphic, taken from the black moulding, since the fixture itself makes only two.
    FrameImage* side = black->imageForAttribute(QStringLiteral("Top Image"));
    const QList<FrameImage*> three{other, picture, side};
    // The list above is in no particular browser order, so the expected winner is found as the
    // graphic with the highest position in arrangedObjects.
    FrameImage* last = *std::max_element(three.begin(), three.end(), [this](FrameImage* a, FrameImage* b) {
        const auto& arranged = controller->imagesController()->arrangedObjects();
        return arranged.indexOf(a) < arranged.indexOf(b);
    });
    ASSERT_TRUE(table->acceptDrop(dragOf(three).get(), pictureRow));
    EXPECT_EQ(table->attributeForRow(pictureRow)->imageVal(), last);
    // An empty list or an unknown graphic changes nothing.
    QMimeData empty;
    // The right format with no content: the drop must fail and not clear the attribute.
    empty.setData(GMEImagesController::frameImagesMimeType(), QByteArray());
    EXPECT_FALSE(table->acceptDrop(&empty, pictureRow));
    // Must not be the graphic the attribute now holds, because the check below expects that one to
    // be still in place.
    FrameImage* gone = last == picture ? other : picture;
    // Written before the deletion, so the data still names a graphic that the library no longer
    // has.
    auto stale = dragOf({gone});
    library->deleteObject(gone);
    EXPECT_FALSE(table->acceptDrop(stale.get(), pictureRow));
    EXPECT_EQ(table->attributeForRow(pictureRow)->imageVal(), last);
    EXPECT_FALSE(value(pictureRow, GMEAttributesController::ImageRole).value<QImage>().isNull());
}

TEST_F(GMEAttributesControllerTest, DeletingClearsIconsOfSetsAndImagesOfFramesOnly)
{
    {
        // The icon is only a starting point for the test, so setting it leaves no undo step.
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        flats->setIcon(picture);
    }
    setImageAttribute(kinds, QStringLiteral("Picture"), other);
    QTableView* view = controller->attributesTableView();

    table->showAttributesFor(flats);
    view->selectRow(3);
    // Sent to the view, so this covers the key's way to the delete action as well as the deletion.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(flats->icon(), nullptr);
    // A set without an icon shows an empty cell, unlike a frame, which shows the "NoIcon" picture.
    EXPECT_TRUE(value(3, GMEAttributesController::ImageRole).value<QImage>().isNull());

    table->showAttributesFor(black);
    // Makes sure there is a stored icon, so that the comparison after deleteAction has something
    // to lose.
    table->buildIconForFrame();
    const QImage icon = black->iconImage();
    // Stands in for a right click: the menu and its actions work on the clicked row, so it is set
    // before each of them.
    table->setClickedRow(3);
    table->menuNeedsUpdate(table->contextMenu());
    EXPECT_FALSE(table->contextMenu()->actions().first()->isEnabled());
    // Called although the menu entry is disabled: the action has to refuse by itself, since the
    // Delete key doesn't pass through the menu.
    table->deleteAction();
    EXPECT_EQ(black->iconImage(), icon); // a frame's icon stays

    table->showAttributesFor(kinds);
    const int pictureRow = rowOf(QStringLiteral("Picture"));
    table->setClickedRow(6); // a text row: nothing
    table->menuNeedsUpdate(table->contextMenu());
    EXPECT_FALSE(table->contextMenu()->actions().first()->isEnabled());
    table->removeImageAttribute();
    EXPECT_EQ(kinds->imageForAttribute(QStringLiteral("Picture")), other);
    table->setClickedRow(pictureRow);
    table->menuNeedsUpdate(table->contextMenu());
    EXPECT_TRUE(table->contextMenu()->actions().first()->isEnabled());
    // "Show in Image Browser" selects the graphic there.
    table->showImageInBroswer();
    const QList<int> selected = controller->imageBrowserView()->selectionIndexes();
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(controller->imagesController()->arrangedObjects()[selected.first()], other);
    table->setClickedRow(pictureRow);
    table->removeImageAttribute();
    EXPECT_EQ(kinds->imageForAttribute(QStringLiteral("Picture")), nullptr);
}

// One dialog serves whichever colour cell was clicked last. The test follows its connection to a
// record: made by a click, dropped when another record is shown or another window becomes active.
TEST_F(GMEAttributesControllerTest, TheColourDialogEditsOneAttributeOfOneRecord)
{
    Frame* mat = frame(flats, QStringLiteral("Mat"), QStringLiteral("Color Mat"));
    controller->showWindow();
    table->showAttributesFor(kinds);
    const int tint = rowOf(QStringLiteral("Tint"));
    table->colorWellCellClicked(tint);
    ASSERT_TRUE(table->colorPanel());
    EXPECT_TRUE(table->colorPanelIsConnected());
    // Setting the current colour makes the dialog emit its change signal, so the edit arrives
    // while the dialog is still open.
    table->colorPanel()->setCurrentColor(QColor(200, 10, 10));
    EXPECT_EQ(kinds->valueForAttribute(QStringLiteral("Tint")).value<QColor>(), QColor(200, 10, 10));
    EXPECT_EQ(value(tint, GMEAttributesController::ColorRole).value<QColor>(), QColor(200, 10, 10));

    // Another record shown: the dialog no longer writes anywhere.
    table->showAttributesFor(mat);
    EXPECT_FALSE(table->colorPanelIsConnected());
    table->colorPanel()->setCurrentColor(QColor(10, 200, 10));
    // Neither record may take the new colour: the old one keeps its red and the new one still has
    // no valid colour.
    EXPECT_EQ(kinds->valueForAttribute(QStringLiteral("Tint")).value<QColor>(), QColor(200, 10, 10));
    EXPECT_FALSE(mat->valueForAttribute(QStringLiteral("Mat color")).value<QColor>().isValid());

    // The editor window stops being the active one.
    table->colorWellCellClicked(6);
    // Row 6 is "Mat color", the first row after the six fixed ones. The click connects the same
    // dialog to the frame shown now.
    ASSERT_TRUE(table->colorPanelIsConnected());
    table->colorPanel()->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(mat->valueForAttribute(QStringLiteral("Mat color")).value<QColor>(), QColor(1, 2, 3));
    // Focus in the dialog's own window must keep the connection, or choosing a colour there would
    // cut it.
    table->editorWindowFocusChanged(table->colorPanel()->windowHandle()); // working in the dialog
    EXPECT_TRUE(table->colorPanelIsConnected());
    QMainWindow elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    // activateWindow only asks the window system, which may not comply in a test run, so the
    // active window is also set directly.
    QApplication::setActiveWindow(&elsewhere);
    spin();
    // Called by hand so that the check doesn't depend on the window system reporting the focus
    // change.
    table->editorWindowFocusChanged(elsewhere.windowHandle());
    EXPECT_FALSE(table->colorPanelIsConnected());
    table->colorPanel()->setCurrentColor(QColor(9, 9, 9));
    EXPECT_EQ(mat->valueForAttribute(QStringLiteral("Mat color")).value<QColor>(), QColor(1, 2, 3));
}

// The swatch keeps its two-to-one shape while the cell has room, then gets narrower, but not
// narrower than it is high.
TEST(GMColorWellCell, SwatchIsTwiceAsWideAsHighAndCentred)
{
    // In the 100 x 20 cell the height is 20 - 1 = 19 and the width twice that, 38. In the 30 wide
    // cell 38 doesn't fit, which leaves 30 - 8 = 22. At 24 wide, 16 would be less than 19, so the
    // swatch becomes a 19 x 19 square.
    const struct {
        QRectF cell;
        QRectF swatch;
    } cases[] = {
        {{0, 0, 100, 20}, {31.5, 0.5, 38, 19}},
        {{0, 0, 30, 20}, {4.5, 0.5, 22, 19}},
        {{0, 0, 24, 20}, {3, 0.5, 19, 19}},     // 24 - 8 would be narrower than high
        {{10, 10, 20, 40}, {10.5, 21, 19, 19}}, // taller than wide: a square, centred up and down
    };
    for (const auto& c : cases)
        EXPECT_EQ(GMColorWellCell::swatchRect(c.cell), c.swatch)
            << c.cell.width() << "x" << c.cell.height();
}

} // namespace

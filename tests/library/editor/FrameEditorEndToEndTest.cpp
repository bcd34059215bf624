// From an empty library to a framed picture on disk: a collection, a set and
// a moulding made in the editor from four imported pictures, its icon and
// preview, then a design using it, exported as a PNG and read back.
#include "EditorFixture.h"

#include "DataProvidedImage.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FramesModel.h"
#include "GMEAttributesController.h"
#include "GMEFrameTypesController.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "GMTemplate.h"
#include "ImageBrowserView.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "TestFiles.h"

#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace {

class FrameEditorEndToEndTest : public EditorFixture {
protected:
    // The test opens the library's database a second time, which needs a file on disk. The flag is
    // set in the constructor because GoogleTest runs that before SetUp.
    FrameEditorEndToEndTest() { useSQLiteLibrary = true; }

    // Names the record selected in the outline, as typing in its row would.
    void nameSelected(GMEOutlineController* outline, const QString& name)
    {
        // Works on the current selection, so each add call in the test has to leave its new record
        // selected for the name to reach the right one.
        ManagedObject* record = outline->itemAtSelectedRow();
        ASSERT_TRUE(record);
        ASSERT_TRUE(outline->setData(outline->indexForItem(record), name));
        spin();
    }
    // Compares channel by channel and ignores alpha. With the default of 6 a red of 220 matches
    // 214 to 226 and nothing beyond.
    static bool near(const QColor& a, const QColor& b, int tolerance = 6)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
               && std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

TEST_F(FrameEditorEndToEndTest, MakeAMouldingInTheEditorAndExportADesignFramedWithIt)
{
    GMFEWindowController editor(stores(), *settings, analytics());
    editor.showWindow();
    GMEOutlineController* outline = editor.outlineController();
    GMEAttributesController* table = editor.attributesController();
    GMEImagesController* images = editor.imagesController();

    // Collection, set and moulding, each named in place.
    outline->addCollection();
    nameSelected(outline, QStringLiteral("Test Collection"));
    outline->addSet();
    nameSelected(outline, QStringLiteral("Test Set"));
    // The type has to be selected before addFrame: the rows filled below, Left Image and the other
    // three, are those of a moulding.
    editor.frameTypesArrayController()->setSelectedObjects(
        {FrameType::frameTypeWithName(QStringLiteral("Moulding"), library.get())});
    outline->addFrame();
    nameSelected(outline, QStringLiteral("Test Moulding"));
    auto* moulding = dynamic_cast<Frame*>(outline->itemAtSelectedRow());
    ASSERT_TRUE(moulding);
    EXPECT_EQ(moulding->frameset()->name(), QStringLiteral("Test Set"));
    EXPECT_EQ(moulding->frameset()->framecollection()->name(), QStringLiteral("Test Collection"));
    EXPECT_EQ(table->representedObject(), moulding);

    // Four side pictures, imported as files dropped on the image browser.
    const struct {
        // The order matters: later checks use sides[0] to sides[3] as left, top, right and bottom.
        // The colours lie far apart, so even a tolerance of 40 cannot take one side for another.
        const char* attribute;
        const char* file;
        QColor color;
    } sides[] = {
        {"Left Image", "left.png", QColor(220, 30, 30)},
        {"Top Image", "top.png", QColor(30, 200, 40)},
        {"Right Image", "right.png", QColor(40, 60, 230)},
        {"Bottom Image", "bottom.png", QColor(240, 220, 20)},
    };
    QMimeData files;
    QList<QUrl> urls;
    for (const auto& side : sides)
        urls << QUrl::fromLocalFile(pictureFile(QString::fromLatin1(side.file), {24, 60}, side.color));
    files.setUrls(urls);
    // The import finishes after performDragOperation has returned, so the spy is set up before the
    // drop and the list is read only after the signal.
    QSignalSpy imported(images, &GMEImagesController::importFinished);
    ASSERT_EQ(images->draggingEntered(editor.imageBrowserView(), &files, nullptr), Qt::CopyAction);
    ASSERT_TRUE(images->performDragOperation(editor.imageBrowserView(), &files, nullptr));
    ASSERT_TRUE(imported.wait(10000));
    ASSERT_EQ(images->imagesArray().size(), 4);

    // Each picture dragged from the browser onto its row of the table.
    for (const auto& side : sides) {
        // The picture is looked up by file name because no order in the browser is assumed. An
        // index of -1 means not found and stops the test.
        int index = -1;
        for (int i = 0; i < images->imagesArray().size(); ++i)
            if (images->imagesArray()[i].imageName == QString::fromLatin1(side.file))
                index = i;
        ASSERT_GE(index, 0);
        int row = -1;
        // The result of attributeForRow is dereferenced at once, so the search must start at the
        // first row that holds an attribute.
        for (int r = GMEAttributesController::kFirstAttributeRow; r < table->rowCount(); ++r)
            if (table->attributeForRow(r)->name() == QString::fromLatin1(side.attribute))
                row = r;
        // The caller owns the returned data; the unique_ptr keeps it alive through both calls and
        // frees it at the end of the round.
        std::unique_ptr<QMimeData> drag(images->imageBrowserWriteItems(editor.imageBrowserView(), {index}));
        ASSERT_EQ(table->validateDrop(row, drag.get(), editor.imageBrowserView()), row);
        ASSERT_TRUE(table->acceptDrop(drag.get(), row));
    }
    spin();

    // Its icon: built from the pictures, not the stand-in.
    const QImage icon = moulding->iconImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(92, 92));
    EXPECT_NE(icon.pixelColor(46, 46), QColor(255, 0, 255));
    bool iconHasRed = false;
    // Looks through the left half of the middle row for the red of the left side. The tolerance of
    // 40 leaves room for colours changed by scaling.
    for (int x = 0; x < 46; ++x)
        iconHasRed = iconHasRed || near(icon.pixelColor(x, 46), sides[0].color, 40);
    EXPECT_TRUE(iconHasRed);

    // Its preview: the sample photo inside the four sides.
    QMForwardingView* preview = editor.previewView();
    preview->resize(360, 280);
    spin();
    const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The size is read from the grabbed image and not taken as 360 by 280, because on a screen
    // with a higher pixel ratio the grab has more pixels.
    const int midX = shown.width() / 2, midY = shown.height() / 2;
    // Walks from a start point in steps of dx and dy until a colour matches or the picture ends,
    // so the width and place of the sides need not be known. The calls below start at the middle
    // of each edge and go inwards.
    auto findAlong = [&](int x0, int y0, int dx, int dy, const QColor& color) {
        for (int x = x0, y = y0; x >= 0 && y >= 0 && x < shown.width() && y < shown.height(); x += dx, y += dy)
            if (near(shown.pixelColor(x, y), color, 30))
                return true;
        return false;
    };
    EXPECT_TRUE(findAlong(0, midY, 1, 0, sides[0].color));
    EXPECT_TRUE(findAlong(midX, 0, 0, 1, sides[1].color));
    EXPECT_TRUE(findAlong(shown.width() - 1, midY, -1, 0, sides[2].color));
    EXPECT_TRUE(findAlong(midX, shown.height() - 1, 0, -1, sides[3].color));

    // The library is saved and reads back the same.
    ASSERT_TRUE(library->save());
    {
        // A second context reads what has reached the file, so changes that were not saved would
        // show as missing. The block ends it before the design is made.
        ManagedObjectContext reopened(FramesModel(), ObjectStore::openSQLite(folder + QStringLiteral("/GMLibrary.db"), FramesModel()));
        Frame* stored = Frame::frameWithGUID(moulding->guid(), &reopened);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->name(), QStringLiteral("Test Moulding"));
        EXPECT_EQ(stored->frameset()->framecollection()->name(), QStringLiteral("Test Collection"));
        for (const auto& side : sides) {
            FrameImage* picture = stored->imageForAttribute(QString::fromLatin1(side.attribute));
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->filename(), QString::fromLatin1(side.file));
        }
        EXPECT_FALSE(stored->iconImage().isNull());
    }

    // A design framed with it, exported and read back by Qt's own decoder.
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(QColor(128, 128, 128));
    const QString photoPath = TestFiles::newFolder(QStringLiteral("photo")) + QStringLiteral("/photo.png");
    ASSERT_TRUE(photo.save(photoPath));
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(photoPath));
    // A shadow could change the pixels that are compared below with a tolerance of only 6.
    design->setDrawShadows(false);
    design->addTopmostFrameLayer(FrameLayerFromFrame(moulding));
    // One layer is there before the frame's own is added as the second.
    ASSERT_EQ(design->layers().size(), 2);
    const QSizeF size = design->finalRectFromStartRect(QRectF(0, 0, 600, 400)).size();
    auto rendered = design->newDataProvidedCGImageOfSize(size, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; });
    ASSERT_TRUE(rendered);
    const QString output = TestFiles::newFolder(QStringLiteral("export")) + QStringLiteral("/framed.png");
    ASSERT_TRUE(design->writeToURL(QUrl::fromLocalFile(output), QStringLiteral("public.png"), *rendered));

    // The reader keeps an error text, which the failure message below needs.
    QImageReader reader(output);
    const QImage framed = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(framed.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(framed.size(), QSize(int(size.width()), int(size.height())));
    const int w = framed.width(), h = framed.height();
    // The samples lie three pixels in from each edge: the last column is w - 1, so w - 4 mirrors
    // 3. With h / 2 and w / 2 they fall on the middle of the sides, away from the corners where
    // two colours meet.
    EXPECT_TRUE(near(framed.pixelColor(3, h / 2), sides[0].color)) << "left";
    EXPECT_TRUE(near(framed.pixelColor(w / 2, 3), sides[1].color)) << "top";
    EXPECT_TRUE(near(framed.pixelColor(w - 4, h / 2), sides[2].color)) << "right";
    EXPECT_TRUE(near(framed.pixelColor(w / 2, h - 4), sides[3].color)) << "bottom";
    EXPECT_TRUE(near(framed.pixelColor(w / 2, h / 2), QColor(128, 128, 128))) << "photo";
}

} // namespace

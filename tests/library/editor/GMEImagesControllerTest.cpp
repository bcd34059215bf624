// The frame editor's image browser controller: sorting and grouping, the
// background import, removal with undo and redo, deletion at quit, drags.
#include "EditorFixture.h"

#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "GMEImagesController.h"
#include "GMImportOldCollections.h"
#include "ImageBrowserView.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "ScriptedAlertPresenter.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "UndoManager.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

namespace {

// Fixture with the images controller and a browser view of its own, without the editor window.
// Imports run in the background, so tests start them through import(), which waits for the end, or
// watch importFinished themselves.
class GMEImagesControllerTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The base SetUp may have stopped at a fatal failure, and then there is no library to
        // build the controller on.
        if (HasFatalFailure())
            return;
        controller = std::make_unique<GMEImagesController>(library.get(), &browser);
    }
    void TearDown() override
    {
        // The controller holds the library, so it goes before the base fixture takes the library
        // down.
        controller.reset();
        EditorFixture::TearDown();
    }
    // Graphics added at distinct times: "b.png" oldest, then "C.png", then "a.png".
    void threeGraphics()
    {
        // The dates are written over those from creation, 60 seconds apart. Graphics made within
        // one moment would otherwise sort by name and hide the order by date.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        const char* names[] = {"b.png", "C.png", "a.png"};
        for (int i = 0; i < 3; ++i) {
            FrameImage* image = frameImage(QString::fromLatin1(names[i]));
            // Setting the date is preparation and must not appear as an undo step in the tests.
            UndoManager::RegistrationDisabled quiet(library->undoManager());
            image->setDateAdded(base.addSecs(60 * i));
            graphics3.append(image);
        }
    }
    // Names in the order of the grid, that is after searching, sorting and grouping.
    QStringList shownNames() const
    {
        QStringList names;
        for (const GMEImageItem& item : controller->imagesArray())
            names << item.imageName;
        return names;
    }
    // Makes the graphic count as used by giving it to a new collection as its icon. The file name
    // in the collection's name keeps the owners apart.
    void use(FrameImage* image)
    {
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        FrameCollection* owner = collection(QStringLiteral("Owner of ") + image->filename());
        owner->setIcon(image);
    }
    // Runs an import to its end.
    int import(const QStringList& paths)
    {
        // The spy has to exist before the import starts, or the signal could be missed.
        QSignalSpy finished(controller.get(), &GMEImagesController::importFinished);
        controller->addImagesFromPathsArray(paths);
        // Runs the event loop for at most ten seconds. The check is not fatal because ASSERT can't
        // be used in a function that returns a value; after a timeout the result is -1.
        EXPECT_TRUE(finished.wait(10000));
        spin();
        // The signal's first argument is the number of pictures taken.
        return finished.isEmpty() ? -1 : finished.first().first().toInt();
    }

    // Declared before controller, which keeps a pointer to it, so the view is also destroyed after
    // it.
    ImageBrowserView browser;
    std::unique_ptr<GMEImagesController> controller;
    QList<FrameImage*> graphics3;
};

TEST_F(GMEImagesControllerTest, StartsSortedNewestFirstWithoutGroups)
{
    EXPECT_DOUBLE_EQ(controller->zoom(), 0.4);
    EXPECT_DOUBLE_EQ(browser.zoomValue(), 0.4);
    EXPECT_FALSE(controller->groupByUsage());
    EXPECT_TRUE(controller->sortByTimeAdded());
    EXPECT_EQ(controller->sortDescriptors(), QList<GMEImagesController::SortKey>({GMEImagesController::SortKey::DateAdded}));
    EXPECT_TRUE(controller->fileTypes().contains(QStringLiteral("image/png")));
    EXPECT_TRUE(controller->fileTypes().contains(QStringLiteral("application/pdf")));
    // The path doesn't exist, so the answer comes from the name alone, and the upper-case
    // extension counts like the lower-case one.
    EXPECT_TRUE(controller->acceptsFileType(QStringLiteral("/x/photo.JPG")));
    EXPECT_FALSE(controller->acceptsFileType(QStringLiteral("/x/notes.txt")));
    EXPECT_FALSE(controller->acceptsFileType(QStringLiteral("/x/no-extension")));
}

TEST_F(GMEImagesControllerTest, GroupingAndSortingTable)
{
    threeGraphics();
    // In the order they were added: b, C, a. Inside the loop below, the name c means the current
    // case and hides the graphic.
    FrameImage *b = graphics3[0], *c = graphics3[1], *a = graphics3[2];
    struct Case {
        const char* what;
        QList<FrameImage*> used;
        bool group, byTime;
        QStringList order;
        int unused; // size of the "Unused" group; -1 without groups
    };
    // Use is never taken back between cases, so they run from none used through one to all three.
    // Names sort without regard to case, which puts "b.png" before "C.png", and in grouped cases
    // the unused graphics come first.
    const Case cases[] = {
        {"by date, none used", {}, false, true, {"a.png", "C.png", "b.png"}, -1},
        {"by name, none used", {}, false, false, {"a.png", "b.png", "C.png"}, -1},
        {"grouped by date, none used", {}, true, true, {"a.png", "C.png", "b.png"}, 3},
        {"grouped by date, a used", {a}, true, true, {"C.png", "b.png", "a.png"}, 2},
        {"grouped by name, a used", {a}, true, false, {"b.png", "C.png", "a.png"}, 2},
        {"grouped by name, all used", {a, b, c}, true, false, {"a.png", "b.png", "C.png"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Graphics used by an earlier case are skipped, so a gets one owner although two more
        // cases list it.
        for (FrameImage* image : c.used)
            if (image->timesUsed() == 0)
                use(image);
        controller->setGroupByUsage(c.group);
        controller->setSortByTimeAdded(c.byTime);
        controller->reloadImages();
        EXPECT_EQ(shownNames(), c.order);
        if (c.unused < 0) {
            // Without grouping there is still one group, which spans the whole grid.
            ASSERT_EQ(controller->numberOfGroupsInImageBrowser(&browser), 1);
            const auto all = controller->imageBrowserGroupAtIndex(&browser, 0);
            EXPECT_EQ(all.title, QStringLiteral("All images"));
            EXPECT_EQ(all.first, 0);
            EXPECT_EQ(all.count, 3);
        } else {
            // Both groups are reported even when one is empty: with all three graphics used,
            // "Unused" has 0 and "Used" has 3.
            ASSERT_EQ(controller->numberOfGroupsInImageBrowser(&browser), 2);
            const auto unused = controller->imageBrowserGroupAtIndex(&browser, 0);
            const auto used = controller->imageBrowserGroupAtIndex(&browser, 1);
            EXPECT_EQ(unused.title, QStringLiteral("Unused"));
            EXPECT_EQ(used.title, QStringLiteral("Used"));
            EXPECT_EQ(unused.first, 0);
            EXPECT_EQ(unused.count, c.unused);
            // Groups are ranges in the one flat list, so the used ones begin where the unused ones
            // end. With only a used, "Unused" is 0 and 1 and "Used" starts at 2 with one graphic.
            EXPECT_EQ(used.first, c.unused);
            EXPECT_EQ(used.count, 3 - c.unused);
        }
        // The view has to have been reloaded too, not just the controller's answers.
        EXPECT_EQ(browser.numberOfGroups(), controller->numberOfGroupsInImageBrowser(&browser));
    }
    // The search narrows the grid by file name.
    controller->filterFrames(QStringLiteral("c.P"));
    // "c.P" finds "C.png": the search matches part of the name and ignores case.
    EXPECT_EQ(shownNames(), QStringList({"C.png"}));
}

// Equal dates leave the order by date undecided, so the name has to settle it; otherwise the grid
// could change from one reload to the next.
TEST_F(GMEImagesControllerTest, GraphicsAddedAtOneMomentShowInNameOrder)
{
    // Made in an order that is neither by name nor by GUID.
    const QDateTime published = QDateTime::currentDateTimeUtc().addDays(-2);
    for (const char* name : {"Oak - Top.png", "ash - left.png", "Oak - Left.png", "Birch.png"}) {
        FrameImage* image = frameImage(QString::fromLatin1(name));
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        image->setDateAdded(published);
    }
    // None of these graphics is used, so grouping puts all four into "Unused" and the order must
    // stay the same.
    for (bool group : {false, true}) {
        controller->setGroupByUsage(group);
        controller->reloadImages();
        // The order ignores case. By character codes "ash" would come last, after both "Oak"
        // names.
        EXPECT_EQ(shownNames(), QStringList({"ash - left.png", "Birch.png", "Oak - Left.png", "Oak - Top.png"}));
    }
}

// Follows one import through its whole life: progress, the copies on disk, undo, redo, and the
// deletion at quit.
TEST_F(GMEImagesControllerTest, ImportTakesTheImagesAndSkipsTheRestAsOneUndoStep)
{
    const QString folder = TestFiles::newFolder(QStringLiteral("import"));
    QStringList paths;
    // Numbers 1, 4 and 7 become text files. The other seven are pictures: 3, 5 and 9 as JPEG, and
    // 0, 2, 6 and 8 as PNG.
    for (int i = 0; i < 10; ++i) {
        const QString path = folder + QStringLiteral("/file%1").arg(i);
        if (i % 3 == 1) {
            QFile text(path + QStringLiteral(".txt"));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not a picture");
            paths << text.fileName();
        } else {
            QImage image(8 + i, 8, QImage::Format_RGB32);
            image.fill(QColor(20 * i, 40, 90));
            const QString name = path + (i % 2 ? QStringLiteral(".jpg") : QStringLiteral(".png"));
            ASSERT_TRUE(image.save(name));
            paths << name;
        }
    }
    ASSERT_EQ(paths.size(), 10);

    QList<qint64> progress;
    // The connection is kept so that it can be cut after this import. The last import in this test
    // has two files and would break the expected total of 10.
    const auto watching = QObject::connect(controller.get(), &GMEImagesController::importProgressed, controller.get(),
            [&progress](qint64 done, qint64 total) {
                EXPECT_EQ(total, 10);
                progress.append(done);
            });
    const int taken = import(paths);
    QObject::disconnect(watching);
    // Progress counts files looked at, not pictures taken, so the three text files move it as
    // well.
    EXPECT_EQ(progress, QList<qint64>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(taken, 7);
    ASSERT_EQ(controller->imagesArray().size(), 7);
    // Copies are named by an upper-case GUID with the picture's own extension, so files of equal
    // name from different folders can't collide.
    const QRegularExpression copyName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(png|jpg)$"));
    QStringList copies;
    for (const GMEImageItem& item : controller->imagesArray()) {
        EXPECT_TRUE(copyName.match(item.imageID).hasMatch()) << item.imageID.toStdString();
        EXPECT_TRUE(QFile::exists(item.imagePath));
        EXPECT_EQ(QFileInfo(item.imagePath).dir(), QDir(graphics));
        // The record keeps the original file name for display, although the copy on disk is named
        // by its GUID.
        EXPECT_TRUE(item.imageName.startsWith(QStringLiteral("file")));
        copies << item.imagePath;
    }

    // One undo takes the whole import back and puts the copies on the list of
    // files deleted at quit; redo brings the records back and takes them off.
    UndoManager* undo = library->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Import Images"));
    // Undo changes the library, so imagesArray is reloaded before it is read, here and after the
    // redo.
    undo->undo();
    controller->reloadImages();
    EXPECT_TRUE(controller->imagesArray().isEmpty());
    // Nothing is left to undo: the seven pictures were one step, not seven.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(controller->imagesToDeleteOnExit().size(), 7);
    for (const QString& copy : copies)
        EXPECT_TRUE(controller->imagesToDeleteOnExit().contains(copy));
    undo->redo();
    controller->reloadImages();
    EXPECT_EQ(controller->imagesArray().size(), 7);
    EXPECT_TRUE(controller->imagesToDeleteOnExit().isEmpty());
    // What would happen at quit. The redo emptied the list, so the copies must survive the call.
    controller->deleteRemovedFrameImages();
    for (const QString& copy : copies)
        EXPECT_TRUE(QFile::exists(copy));

    // Undone again, then quitting deletes the copies.
    undo->undo();
    // After the second undo the copies are on the list again, and this call is what removes them
    // from disk.
    controller->deleteRemovedFrameImages();
    for (const QString& copy : copies)
        EXPECT_FALSE(QFile::exists(copy));

    // A picture's extension on a file that is no picture: skipped, and an
    // import that takes nothing leaves no undo step.
    QFile fake(folder + QStringLiteral("/fake.png"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("garbage");
    // Closed so that the bytes are on disk before the import reads the file.
    fake.close();
    // Clears the earlier import's steps, so that canUndo() below can only be true through the new
    // import.
    undo->removeAllActions();
    // One file has a picture's name but not its content, the other doesn't exist; neither stops
    // the import from finishing.
    EXPECT_EQ(import({fake.fileName(), folder + QStringLiteral("/missing.png")}), 0);
    EXPECT_FALSE(undo->canUndo());
}

// Runs the same four files through checkPictureFile, the editor's import and the collection
// import. All three must agree, and the collection import must report the check's own wording.
TEST_F(GMEImagesControllerTest, TheEditorAndTheCollectionImportTakeAPictureByOneCheck)
{
    // The collection import reads a folder as a collection and its subfolders as sets, so the
    // files lie in "Checked/Set".
    const QString root = TestFiles::newFolder(QStringLiteral("pictures")) + QStringLiteral("/Checked");
    const QString set = root + QStringLiteral("/Set/");
    QDir().mkpath(set);
    // A picture, a JPEG cut short, a valid picture too large to hold, and text.
    QImage good(24, 16, QImage::Format_RGB32);
    good.fill(Qt::darkRed);
    ASSERT_TRUE(good.save(set + QStringLiteral("Good_l.png")));
    // Noise compresses badly, so the file has plenty of picture data to lose in the cut.
    ASSERT_TRUE(TestImages::writeJpeg(set + QStringLiteral("Cut_l.jpg"), TestImages::noise(200, 150)));
    {
        QFile cut(set + QStringLiteral("Cut_l.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // Keeps the first 60 percent: the header with the picture's size is intact, and only the
        // data after it ends too soon.
        ASSERT_TRUE(cut.resize(cut.size() * 6 / 10));
    }
    {
        // One bit per pixel makes it possible to build here. At four bytes per pixel the same
        // picture would need 3.6 GB.
        QImage huge(30000, 30000, QImage::Format_Mono); // 110 MB of bits, a small file
        ASSERT_FALSE(huge.isNull());
        // A new QImage has undefined pixels; filling it with one value also lets PNG compress it
        // well.
        huge.fill(0);
        ASSERT_TRUE(huge.save(set + QStringLiteral("Huge_l.png"), "PNG"));
    }
    {
        QFile text(set + QStringLiteral("Text_l.png"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture at all");
    }
    const struct {
        const char* file;
        bool taken;
        QString problem;
    } cases[] = {
        {"Good_l.png", true, {}},
        {"Cut_l.jpg", false, QStringLiteral("damaged: its picture data ends early")},
        {"Huge_l.png", false,
         QStringLiteral("too large: its 30000 × 30000 pixels need more memory than a photo may take")},
        {"Text_l.png", false, QStringLiteral("not a picture")},
    };

    GMImportOldCollections collectionImport(scriptedAlerts(), *settings);
    // The import writes its records into this context, so it is set before the import starts.
    collectionImport.setMoc(library.get());
    // Three of the four files are refused, yet the import as a whole succeeds; the refusals appear
    // only in its report.
    ASSERT_TRUE(collectionImport.importCollectionFromPath(root));
    const QStringList skipped = collectionImport.report().skipped;
    for (const auto& c : cases) {
        const QString path = set + QString::fromUtf8(c.file);
        QString problem;
        EXPECT_EQ(FrameImage::checkPictureFile(path, &problem), c.taken) << c.file;
        // An accepted file leaves the text empty.
        EXPECT_EQ(problem, c.problem) << c.file;
        // The frame editor's import.
        EXPECT_EQ(import({path}), c.taken ? 1 : 0) << c.file;
        // The collection import: a frame, or a line saying why not.
        const QString frameName = QString::fromUtf8(c.file).section(QLatin1Char('_'), 0, 0);
        // The frame is named by the part before the underscore: "Good_l.png" gives "Good". The
        // cast in the predicate is sound because only records of the Frame entity are fetched.
        const auto frames = fetchObjectsOfEntityNamed(library.get(), Frame::entityName(), [frameName] {
            return Predicate([frameName](const ManagedObject& o) { return static_cast<const Frame&>(o).name() == frameName; });
        });
        EXPECT_EQ(frames->size(), c.taken ? 1 : 0) << c.file;
        if (!c.taken)
            EXPECT_TRUE(skipped.contains(QStringLiteral("Set/%1: %2").arg(QString::fromUtf8(c.file), c.problem)))
                << c.file << " in " << skipped.join(u'\n').toStdString();
    }
}

// Removal takes the records away at once but leaves the files until quit, because an undo must
// find them again. Whether they are deleted depends on the state at quit, not on the removal
// itself.
TEST_F(GMEImagesControllerTest, RemovalKeepsFilesUntilQuitAndFollowsUndoAndRedo)
{
    UndoManager* undo = library->undoManager();
    struct Case {
        const char* what;
        int undos, redos;
        bool filesDeleted;
    };
    // Each case ends with the quit step. One undo brings the records back and saves the files; a
    // redo after it dooms them again.
    const Case cases[] = {
        {"remove", 0, 0, true},
        {"remove, undo", 1, 0, false},
        {"remove, undo, redo", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameImage* first = frameImage(QStringLiteral("one.png"));
        FrameImage* second = frameImage(QStringLiteral("two.png"));
        // Read before the removal, since the records may not be used afterwards.
        const QString firstPath = first->imagePath(), secondPath = second->imagePath();
        controller->reloadImages();
        // The "remove, undo" case leaves its two graphics in the library, so the next case counts
        // from the current number and not from zero.
        const int before = int(controller->imagesArray().size());
        controller->removeImagesAtIndexes({int(controller->arrangedObjects().indexOf(first)),
                                           int(controller->arrangedObjects().indexOf(second))});
        spin();
        EXPECT_EQ(controller->imagesArray().size(), before - 2);
        // The graphic has left the grid, but its file is still on disk.
        EXPECT_TRUE(QFile::exists(firstPath));
        EXPECT_EQ(undo->undoActionName(), QStringLiteral("Remove Images"));
        for (int i = 0; i < c.undos; ++i)
            undo->undo();
        for (int i = 0; i < c.redos; ++i)
            undo->redo();
        controller->deleteRemovedFrameImages();
        EXPECT_EQ(QFile::exists(firstPath), !c.filesDeleted);
        EXPECT_EQ(QFile::exists(secondPath), !c.filesDeleted);
        // Starts the next case with an empty stack, so its undo can't reach back into this one.
        undo->removeAllActions();
    }
    // An empty removal does nothing at all.
    spin();
    // Neither an empty list nor an index beyond the last graphic may open an undo step.
    controller->removeImagesAtIndexes({});
    controller->removeImagesAtIndexes({99});
    spin();
    EXPECT_FALSE(undo->canUndo());
}

// The list of files to delete is older than the state at quit, so each file's GUID is checked
// against the library once more.
TEST_F(GMEImagesControllerTest, QuitKeepsFilesWhoseGuidIsInUseAgain)
{
    FrameImage* image = frameImage(QStringLiteral("back.png"));
    // GUID and path are copied out first, because the record is removed below.
    const QString guid = image->guid();
    const QString path = image->imagePath();
    controller->reloadImages();
    controller->removeImagesAtIndexes({0});
    // A library update brings a record with the same GUID back meanwhile.
    FrameImage::insertFrameImageWithGUID(guid, QStringLiteral("back.png"), library.get());
    controller->deleteRemovedFrameImages();
    // The new record has the same GUID and so needs the same file, although the removal had marked
    // it for deletion.
    EXPECT_TRUE(QFile::exists(path));
}

// Deletion is bound to the library's current graphics folder; a listed path outside it is left
// alone.
TEST_F(GMEImagesControllerTest, QuitDeletesOnlyFilesInsideTheGraphicsFolder)
{
    FrameImage* image = frameImage(QStringLiteral("elsewhere.png"));
    const QString path = image->imagePath();
    controller->reloadImages();
    controller->removeImagesAtIndexes({0});
    // The library's graphics live somewhere else by the time the program quits.
    const QString moved = folder + QStringLiteral("/Moved");
    QDir().mkpath(moved);
    // From here on the path noted at removal lies outside the library's graphics folder.
    library->setFilesFolder(moved);
    controller->deleteRemovedFrameImages();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(GMEImagesControllerTest, DragsOutCarryGuidsInBrowserOrderAndOwnDragsAreNotImported)
{
    threeGraphics();
    controller->reloadImages();
    // The indexes are given out of order on purpose of the check below: the data must list the
    // graphics as the grid shows them, not as they were passed.
    std::unique_ptr<QMimeData> data(controller->imageBrowserWriteItems(&browser, {2, 0, 1}));
    ASSERT_TRUE(data);
    // The GUID list is the one format offered, so the drag carries no file URLs that another drop
    // target could take as files.
    EXPECT_EQ(data->formats(), QStringList({GMEImagesController::frameImagesMimeType()}));
    const auto list = PropertyList::fromData(data->data(GMEImagesController::frameImagesMimeType()));
    ASSERT_TRUE(list);
    QStringList expected;
    for (const GMEImageItem& item : controller->imagesArray())
        expected << item.imageID;
    EXPECT_EQ(list->toStringList(), expected);
    // The reader used on the receiving side must give back the same GUIDs in the same order.
    EXPECT_EQ(GMEImagesController::frameImageGUIDsFromMimeData(data.get()), expected);

    // Files dragged in: pictures accepted, other files not, own drags never.
    QMimeData files;
    // A mixed drag: one picture among the files is enough for it to be accepted.
    files.setUrls({QUrl::fromLocalFile(pictureFile(QStringLiteral("in.png"), {8, 8}, Qt::red)),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/readme.txt"))});
    // A null source is how Qt reports a drag from another application.
    EXPECT_EQ(controller->draggingEntered(&browser, &files, nullptr), Qt::CopyAction);
    // The same files are refused once the browser itself is the source, or a drag inside the grid
    // would import its own graphics again.
    EXPECT_EQ(controller->draggingEntered(&browser, &files, &browser), Qt::IgnoreAction);
    EXPECT_EQ(controller->draggingUpdated(&browser, &files, &browser), Qt::IgnoreAction);
    // Here the source is unknown, so it is the content that decides: a list of GUIDs holds no
    // files to import.
    EXPECT_EQ(controller->draggingEntered(&browser, data.get(), nullptr), Qt::IgnoreAction);
    QMimeData textOnly;
    textOnly.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/readme.txt"))});
    EXPECT_EQ(controller->draggingEntered(&browser, &textOnly, nullptr), Qt::IgnoreAction);
    EXPECT_FALSE(controller->performDragOperation(&browser, &files, &browser));

    // Created before the drop, because performDragOperation only starts the import and returns
    // before it is finished.
    QSignalSpy finished(controller.get(), &GMEImagesController::importFinished);
    EXPECT_TRUE(controller->performDragOperation(&browser, &files, nullptr));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), 1);
    // Three graphics from the start and the one picture; the text file was skipped.
    EXPECT_EQ(controller->imagesArray().size(), 4);
}

TEST_F(GMEImagesControllerTest, SelectFrameImageSelectsAndRevealsItsCell)
{
    threeGraphics();
    controller->reloadImages();
    // Gives the view a real size, so there is a visible area to scroll the cell into.
    browser.resize(400, 300);
    controller->selectFrameImage(graphics3[1]);
    EXPECT_EQ(browser.selectionIndexes(), QList<int>({int(controller->arrangedObjects().indexOf(graphics3[1]))}));
    controller->filterFrames(QStringLiteral("a.png"));
    controller->selectFrameImage(graphics3[1]); // not shown: nothing
    // Asking for a graphic that the search hides leaves nothing selected, not the selection from
    // before.
    EXPECT_TRUE(browser.selectionIndexes().isEmpty());
    // A null graphic is a permitted argument, as for a record that has no image.
    controller->selectFrameImage(nullptr);
}

} // namespace

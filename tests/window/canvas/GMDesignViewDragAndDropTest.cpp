// Photos dropped on the canvas and the framed picture dragged out of it.
// Drops are synthetic events (their source is always outside the
// application); whether a drag comes from inside is a parameter of the
// acceptance rules, tested on their own.
#include "ControlsFixture.h"

#include "GMDesignViewDragAndDrop.h"
#include "GMImageLayer.h"
#include "PromisedFileMimeData.h"
#include "QMImage.h"
#include "ScriptedAlertPresenter.h"
#include "TemporaryFolders.h"
#include "UserDefaults.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QTimer>

namespace {

using DnD = GMDesignViewDragAndDrop;

// The caller owns the returned object. The events built from it only point at it, so it must
// outlive the drop; the tests hold it in a unique_ptr.
QMimeData* filesData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Drags the data over the canvas and drops it; answers whether the drop was taken.
bool dropOnCanvas(ControlsWindow& w, QMimeData* data, Qt::DropActions actions = Qt::CopyAction)
{
    GMDesignView* canvas = w.canvas->designView();
    const QPoint point = canvas->rect().center();
    // Both events carry the same data, point and offered actions, as one drag over the canvas
    // would. No QDrag stands behind them, so their source is null.
    QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &enter);
    // A refused entry ends the drag here, since Qt sends no drop to a widget that refused it. A
    // false result can therefore come from either step, and a test that must tell them apart needs
    // further evidence, such as an alert.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &drop);
    return drop.isAccepted();
}

// Reads through the design's current image layer on each call, so a photo replaced by a drop is
// seen without keeping any pointer to the old image.
QSizeF photoSize(ControlsWindow& w)
{
    return w.design->imageLayer()->image()->originalSize();
}

} // namespace

// Calls the acceptance rule directly, without a window or events, because synthetic events cannot
// stand for a drag from inside. Each row differs from the first one in a single input, so a
// failing row points at the rule that broke.
TEST(GMDesignViewDragAndDrop, WhatTheCanvasTakes)
{
    const QString photo = writeTestPhoto(30, 20);
    const QString framing = TestFiles::newFolder(QStringLiteral("framing")) + QStringLiteral("/design.framing");
    // Creates an empty file; the temporary QFile closes it at the end of the statement. Its row is
    // still expected to be taken, so entry does not depend on readable contents.
    QFile(framing).open(QIODevice::WriteOnly);
    const QString text = TestFiles::newFolder(QStringLiteral("text")) + QStringLiteral("/notes.txt");
    QFile file(text);
    file.open(QIODevice::WriteOnly);
    file.write("not a picture");
    file.close();

    // The table below keeps pointers to these objects, so they have to live until the loop is
    // done.
    QMimeData files, framingFile, plain, image, promise, textFile, web;
    files.setUrls({QUrl::fromLocalFile(photo)});
    framingFile.setUrls({QUrl::fromLocalFile(framing)});
    plain.setText(QStringLiteral("words"));
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    promise.setData(PromisedFileMimeData::kFilePromiseMimeType, "x.jpg");
    textFile.setUrls({QUrl::fromLocalFile(text)});
    // Ends in .jpg like a photo but is not a local file, which is enough for a refusal.
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    const struct {
        const char* name;
        const QMimeData* data;
        Qt::DropActions actions;
        bool inside;
        bool drawing;
        bool taken;
    } cases[] = {
        {"photo file", &files, Qt::CopyAction, false, false, true},
        {"photo file, copy or move", &files, Qt::CopyAction | Qt::MoveAction, false, false, true},
        {"while the design is drawn", &files, Qt::CopyAction, false, true, false},
        {"from inside the application", &files, Qt::CopyAction, true, false, false},
        {"link only", &files, Qt::LinkAction, false, false, false},
        {"move only", &files, Qt::MoveAction, false, false, false},
        {".framing file", &framingFile, Qt::CopyAction, false, false, true},
        {"image data", &image, Qt::CopyAction, false, false, true},
        {"file promise", &promise, Qt::CopyAction, false, false, true},
        {"plain text", &plain, Qt::CopyAction, false, false, false},
        {"a file that is no picture", &textFile, Qt::CopyAction, false, false, false},
        {"a web address", &web, Qt::CopyAction, false, false, false},
    };
    for (const auto& c : cases) {
        const Qt::DropAction action = DnD::draggingEntered(c.data, c.actions, c.inside, c.drawing);
        // The answer is Copy or Ignore and nothing else: with copy and move both offered, Copy is
        // still expected.
        EXPECT_EQ(action, c.taken ? Qt::CopyAction : Qt::IgnoreAction) << c.name;
    }
}

TEST(GMDesignViewDragAndDrop, ADroppedPhotoReplacesTheDesignsPhotoOnlyTheFirstOfSeveral)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    // The three photos differ in size (300x200 at first, then 120x90 and 50x50), so the size alone
    // tells which one the design holds.
    const QString first = writeTestPhoto(120, 90);
    const QString second = writeTestPhoto(50, 50);
    std::unique_ptr<QMimeData> data(filesData({first, second}));
    EXPECT_TRUE(dropOnCanvas(w, data.get()));
    EXPECT_EQ(photoSize(w), QSizeF(120, 90));
    EXPECT_EQ(w.document->fileURL(), QUrl::fromLocalFile(first));
    EXPECT_EQ(w.palette->selectedRepresentedObject(), GMLayerPtr(w.design->imageLayer()));

    // A file that cannot be read as a photo: told, and nothing changes.
    const QString broken = TestFiles::newFolder(QStringLiteral("broken")) + QStringLiteral("/broken.framing");
    // The .framing extension gets the file past the entry rules, so the failure happens while its
    // contents are loaded. A .txt file would be refused earlier and raise no alert to check.
    QFile file(broken);
    file.open(QIODevice::WriteOnly);
    file.write("no pixels here");
    file.close();
    std::unique_ptr<QMimeData> framing(filesData({broken}));
    dropOnCanvas(w, framing.get());
    EXPECT_EQ(photoSize(w), QSizeF(120, 90));
    EXPECT_FALSE(scriptedAlerts().alerts.isEmpty());
}

TEST(GMDesignViewDragAndDrop, ImageDataWithoutAFileIsTakenOnEntryButEndsInPasteError)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    QMimeData data;
    data.setImageData(QImage(10, 10, QImage::Format_RGB32));
    // Image data passes the entry rules, so this false comes from the drop itself; the alert
    // checked next confirms that the paste was tried.
    EXPECT_FALSE(dropOnCanvas(w, &data));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts.first().title, QStringLiteral("Paste Error"));
    EXPECT_EQ(scriptedAlerts().alerts.first().message, QStringLiteral("Sorry, but the paste operation failed"));
    EXPECT_EQ(photoSize(w), QSizeF(300, 200));
}

TEST(GMDesignViewDragAndDrop, APromisedFileIsImportedOnceItHasStoppedChanging)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    // The writes below come 40 ms apart. With 60 ms between two looks at the file, at least one
    // write falls between them while writing goes on, so a half-written file does not look
    // finished.
    w.canvas->dragAndDrop()->setPromisePolling(60, 5000);
    // The promising program writes the file in three steps.
    QByteArray jpeg;
    {
        QFile source(writeTestPhoto(160, 120));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        jpeg = source.readAll();
    }
    QString promised;
    auto* data = new PromisedFileMimeData([] { return QStringLiteral("promised.jpg"); },
                                          [&](const QString& path) {
                                              promised = path;
                                              for (int step = 0; step < 3; ++step) {
                                                  // The timers fire after the writer has returned, so
                                                  // path, bytes and step are captured by value;
                                                  // references to them would dangle by then.
                                                  QTimer::singleShot(40 * (step + 1), [path, jpeg, step] {
                                                      QFile out(path);
                                                      // The first step creates the file, the later ones
                                                      // add to it.
                                                      out.open(step == 0 ? QIODevice::WriteOnly : QIODevice::Append);
                                                      // The division rounds down, so the last step writes
                                                      // everything from 2 * part on. For 1000 bytes, part
                                                      // is 333 and the steps write 333, 333 and 334 bytes.
                                                      const qsizetype part = jpeg.size() / 3;
                                                      out.write(step < 2 ? jpeg.mid(step * part, part)
                                                                         : jpeg.mid(2 * part));
                                                  });
                                              }
                                              // Says only that the promise is accepted: not a byte
                                              // has been written at this point.
                                              return true;
                                          });
    std::unique_ptr<QMimeData> owner(data);
    // The drop is taken at once, before the file exists; the pause view then covers the canvas
    // until the import ends.
    EXPECT_TRUE(dropOnCanvas(w, data));
    EXPECT_NE(w.canvas->designView()->pauseView(), nullptr);
    EXPECT_TRUE(TemporaryFolders::folders().contains(QFileInfo(promised).absolutePath()));
    // By 100 ms the writes due at 40 and 80 ms are normally done and the one at 120 ms is still to
    // come, so the file exists but is incomplete.
    runEventLoop(100);
    EXPECT_EQ(photoSize(w), QSizeF(300, 200)) << "not while it is being written";
    QTRY_COMPARE_WITH_TIMEOUT(photoSize(w), QSizeF(160, 120), 5000);
    EXPECT_EQ(w.canvas->designView()->pauseView(), nullptr);
    EXPECT_TRUE(w.document->fileURL().isEmpty()) << "no link to a temporary file";
    EXPECT_EQ(w.palette->selectedRepresentedObject(), GMLayerPtr(w.design->imageLayer()));
}

TEST(GMDesignViewDragAndDrop, APromiseNeverKeptIsGivenUpAndItsFolderRemoved)
{
    ControlsWindow w(writeTestPhoto(300, 200));
    // A short limit of 150 lets the wait run out well inside the 3000 ms the test allows.
    w.canvas->dragAndDrop()->setPromisePolling(20, 150);
    QString promised;
    std::unique_ptr<QMimeData> data(new PromisedFileMimeData([] { return QStringLiteral("never.jpg"); },
                                                             [&](const QString& path) {
                                                                 promised = path;
                                                                 return true; // and writes nothing
                                                             }));
    EXPECT_TRUE(dropOnCanvas(w, data.get()));
    // The pause view going away is the sign that waiting has ended, so the folder and the alert
    // are checked only after it.
    QTRY_COMPARE_WITH_TIMEOUT(w.canvas->designView()->pauseView(), nullptr, 3000);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(promised).absolutePath()));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(photoSize(w), QSizeF(300, 200));
}

TEST(GMDesignViewDragAndDrop, TheDraggedOutFileIsNamedLikeAnExport)
{
    {
        const std::shared_ptr<AppSettings> settings = TestSettings::make();
        settings->setOutputImageFormat(0);
        ControlsWindow w(writeTestPhoto(), nullptr, settings);
        EXPECT_EQ(w.canvas->dragAndDrop()->promisedFileName(), QStringLiteral("photo.jpg"));
        // The store takes the value first and the key second. The name is worked out anew on each
        // call, so the same window shows the changed settings at once.
        settings->store().setValue(1, QStringLiteral("ExportFilenameModification"));
        EXPECT_EQ(w.canvas->dragAndDrop()->promisedFileName(), QStringLiteral("framed_photo.jpg"));
        settings->setOutputImageFormat(2);
        EXPECT_EQ(w.canvas->dragAndDrop()->promisedFileName(), QStringLiteral("framed_photo.tiff"));
    }
    // The start-up photo's document has no file: "Untitled" (with the preferences' defaults).
    ControlsWindow w;
    w.document->setFileURL(QUrl());
    EXPECT_EQ(w.canvas->dragAndDrop()->promisedFileName(), QStringLiteral("Untitled.png"));
}

TEST(GMDesignViewDragAndDrop, ACtrlDragOutGivesTheTargetAFinishedPictureOfTheExportSize)
{
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    settings->setOutputImageFormat(0);
    ControlsWindow w(writeTestPhoto(300, 200), nullptr, settings);
    w.add(makeFrameLayer(GMFrameTypeName::Moulding));
    const QSize expected = w.design->sizeFromOriginal().toSize();
    QString received;
    QSize dragPicture;
    // Replaces the real drag loop, which would block until the mouse is released. Its return value
    // plays the action the target chose. Asking for the URLs is what makes the file get written;
    // the next test does not ask and finds no temporary folder.
    w.canvas->dragAndDrop()->setDragExecutor([&](QDrag* drag) {
        // Device-independent size keeps the comparison the same on screens with a scale factor.
        dragPicture = drag->pixmap().deviceIndependentSize().toSize();
        // The target reads the URL list when the drop lands.
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (!urls.isEmpty())
            received = urls.first().toLocalFile();
        return Qt::CopyAction;
    });
    GMDesignView* canvas = w.canvas->designView();
    // The Ctrl press alone starts the drag and runs the executor before it returns, so the
    // captured values are ready afterwards.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->rect().center());
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->rect().center());
    EXPECT_EQ(dragPicture, QSize(DnD::kDragImageSide, DnD::kDragImageSide));
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(QFileInfo(received).fileName(), QStringLiteral("photo.jpg"));
    QImageReader reader(received);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), expected);
    // The size can be read from the header alone; reading the whole image also shows that the
    // pixels decode.
    EXPECT_FALSE(reader.read().isNull());
    EXPECT_FALSE(w.document->isSaving());
    // The folder goes when the application quits.
    EXPECT_TRUE(TemporaryFolders::folders().contains(QFileInfo(received).absolutePath()));
    // Done by hand here, in place of quitting the application.
    TemporaryFolders::removeAll();
    EXPECT_FALSE(QFileInfo::exists(received));
}

TEST(GMDesignViewDragAndDrop, ADragOutEndingWithoutADropWritesNothing)
{
    ControlsWindow w;
    bool started = false;
    w.canvas->dragAndDrop()->setDragExecutor([&](QDrag* drag) {
        started = drag->mimeData() != nullptr;
        // The action a drag reports when it ends without being dropped on a taker.
        return Qt::IgnoreAction;
    });
    GMDesignView* canvas = w.canvas->designView();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->rect().center());
    EXPECT_TRUE(started);
    EXPECT_TRUE(TemporaryFolders::folders().isEmpty());
    // Without Ctrl a press is a plain click on the canvas.
    started = false;
    // This executor notes any start at all, even of a drag without data, so the check below cannot
    // pass merely because the data was missing.
    w.canvas->dragAndDrop()->setDragExecutor([&](QDrag*) {
        started = true;
        return Qt::IgnoreAction;
    });
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->rect().center());
    EXPECT_FALSE(started);
}

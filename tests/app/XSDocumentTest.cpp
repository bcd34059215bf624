/*
 * Drives photo documents through opening, editing, naming for export and save, and falling back
 * when a photo cannot be decoded. The DocumentTest cases mostly go through the shared document
 * controller, whose current document decides whether an open takes over an existing document or
 * adds one. An open returns once the photo's header has been read, while its pixels are decoded
 * later, so a test that looks at the outcome of the decode must first run the event loop through
 * TestEventLoop. The scripted alerts and the analytics sink record what the documents report, and
 * the tests compare those records with the state left behind. The format cases need no document:
 * they call static functions of XSDocument, with settings made on the spot where names depend on
 * preferences.
 */
#include "DocumentFixture.h"

#include "GMColorMatLayer.h"
#include "GMTextOverlayLayer.h"
#include "GMDocumentController.h"
#include "GMImageLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"
#include "TestEventLoop.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <QTest>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Makes a new layer on each call, so two mats in one stack differ by address and a test can tell
// their order.
GMLayerPtr mat()
{
    return std::make_shared<GMColorMatLayer>();
}

// A JPEG whose header is whole but whose picture data ends halfway: it opens,
// and fails once its pixels are decoded.
QString cutJpeg(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    // Noise compresses badly, so the picture data far outweighs the header and a cut at half the
    // length falls inside the picture data.
    EXPECT_TRUE(TestImages::writeJpeg(path, TestImages::noise(300, 200)));
    QFile file(path);
    // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file before its
    // length could be read.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    file.resize(bytes.size() / 2);
    return path;
}

// Runs the event loop until the document's photo has loaded or failed.
bool waitForPhoto(XSDocument* document)
{
    // The document may be deleted while the loop runs, since a failed photo can close it. The
    // QPointer turns null then, and the wait ends instead of calling into a dead object. A true
    // result therefore does not prove that the document still exists: a caller that goes on using
    // it has to check its own QPointer again.
    QPointer<XSDocument> guard(document);
    return TestEventLoop::waitFor([&] { return !guard || !guard->isPhotoLoading(); });
}

} // namespace

TEST_F(DocumentTest, UntitledDocumentShowsTheStartupPhotoUnchangedAndUntracked)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* document = controller->openUntitledDocumentAndDisplay(true);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isDefaultImage());
    EXPECT_TRUE(document->fileURL().isEmpty());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->displayName(), QStringLiteral("Untitled"));
    EXPECT_EQ(document->docTemplate()->name(), QStringLiteral("Doc Template"));
    ASSERT_TRUE(document->docTemplate()->imageLayer());
    EXPECT_EQ(document->docTemplate()->originalImageSize(), QSizeF(60, 40));
    // The start-up photo is not counted as usage; a photo the user opens is, with the action
    // "Loaded image", as the reuse test shows.
    EXPECT_FALSE(sink->names().contains(QStringLiteral("Usage")));
    // The window got the title.
    EXPECT_EQ(document->window()->windowTitle(), QStringLiteral("Untitled[*]"));
    EXPECT_EQ(controller->currentDocument(), document);
}

TEST_F(DocumentTest, MissingStartupPhotoFailsTheUntitledDocument)
{
    // Has to go before the open, because the start-up photo is read during that call and the
    // failure comes back through its error argument.
    QFile::remove(bundle + QStringLiteral("/Startup_image.jpg"));
    GMError error;
    EXPECT_FALSE(GMDocumentController::sharedDocumentController()->openUntitledDocumentAndDisplay(false, &error));
    EXPECT_EQ(error.domain, QStringLiteral("Gildmark Domain"));
    EXPECT_EQ(error.code, 1);
    // The document that failed must not stay behind in the controller's list.
    EXPECT_TRUE(GMDocumentController::sharedDocumentController()->documents().isEmpty());
}

// Opening a photo: the start-up document takes it in place; otherwise a new
// document; a file that is not an image fails the open and changes nothing,
// in the reuse path too.
TEST_F(DocumentTest, OpeningReusesOnlyTheStartupDocument)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* untitled = controller->openUntitledDocumentAndDisplay(true);
    untitled->docTemplate()->addTopmostFrameLayer(mat()); // edited: still reused
    ASSERT_TRUE(untitled->isDocumentEdited());

    // A file that is not an image, while the start-up document is current.
    GMError error;
    // The failure is known when the call returns, without running the event loop: this file has no
    // readable image header, unlike a cut JPEG, which opens and fails later.
    EXPECT_FALSE(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(notAnImage("notes.jpg")), true, &error));
    EXPECT_EQ(error.domain, QStringLiteral("Gildmark Domain"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("Image could not be opened"));
    EXPECT_TRUE(untitled->isDefaultImage());
    EXPECT_TRUE(untitled->fileURL().isEmpty());
    EXPECT_EQ(controller->documents().size(), 1);

    const QString beach = photo(QStringLiteral("beach.png"), 90, 50);
    XSDocument* opened = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(beach), true, &error);
    // The same object comes back, so pointers and windows held for the start-up document stay
    // valid while its photo, file and title change.
    EXPECT_EQ(opened, untitled);
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_FALSE(untitled->isDefaultImage());
    EXPECT_EQ(untitled->fileURL(), QUrl::fromLocalFile(beach));
    EXPECT_EQ(untitled->docTemplate()->originalImageSize(), QSizeF(90, 50));
    // Qt keeps the [*] placeholder in the title text and shows a modified mark there only while
    // the window is flagged as modified, so the raw title contains it either way.
    EXPECT_EQ(untitled->window()->windowTitle(), QStringLiteral("beach.png[*]"));
    EXPECT_EQ(sink->last(QStringLiteral("Usage")).value(QStringLiteral("Action")), QStringLiteral("Loaded image"));

    // Now the current document shows a real photo: a second photo opens anew.
    const QString harbour = photo(QStringLiteral("harbour.png"), 40, 40);
    // Reuse hangs on isDefaultImage, which the beach photo has just turned off, so this open adds
    // a document.
    XSDocument* second = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(harbour), true, &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second, untitled);
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_FALSE(second->isDefaultImage());
    EXPECT_FALSE(second->isDocumentEdited());

    // The same file again brings its document forward.
    EXPECT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(harbour), true, &error), second);
    // Not an image, with a real photo current: an error and no new document.
    EXPECT_FALSE(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(notAnImage("list.txt")), true, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(controller->documents().size(), 2);
}

TEST_F(DocumentTest, NoCurrentDocumentOpensANewOne)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    // The case rests on starting with no current document; one left over from elsewhere could be
    // reused and hide the path under test.
    ASSERT_FALSE(controller->currentDocument());
    XSDocument* opened = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("a.png")), true);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->isDefaultImage());
    EXPECT_EQ(controller->currentDocument(), opened);
}

// A photo opened into a new document is read before its window is made: its
// screen rendition is sized for what the current window shows a photo at.
TEST_F(DocumentTest, ANewDocumentsRenditionIsSizedByTheCurrentWindow)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* first = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("a.png")), true);
    ASSERT_TRUE(first);
    // Set before the second open, which asks the document that is current at that moment, here the
    // first, for the size.
    first->setPhotoViewSizeProvider([] { return QSize(400, 300); });
    XSDocument* second =
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("large.jpg", 1600, 1200)), true);
    ASSERT_TRUE(second && second != first);
    const auto image = second->docTemplate()->imageLayer()->image();
    ASSERT_TRUE(image);
    // The rendition is produced after the open returns and is null until then.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !image->screenRendition().isNull(); }));
    EXPECT_EQ(image->screenRendition().size(), QSize(400, 300)); // a quarter: fitted into 400 x 300
    // Lets the second photo finish loading, so that the decode is not still under way when the
    // test ends.
    TestEventLoop::waitFor([&] { return !second->isPhotoLoading(); });
}

TEST_F(DocumentTest, OnlyTheDocumentsOwnDesignMarksItEdited)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* first = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("a.png")), true);
    XSDocument* second = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("b.png")), true);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isDocumentEdited());
    EXPECT_FALSE(second->isDocumentEdited());
    // Created after both opens, so it counts only signals caused by the change below.
    QSignalSpy edited(first, &XSDocument::documentEditedChanged);

    first->docTemplate()->addTopmostFrameLayer(mat());
    EXPECT_TRUE(first->isDocumentEdited());
    EXPECT_FALSE(second->isDocumentEdited());
    EXPECT_EQ(edited.size(), 1);
    // This flag is what makes Qt show the modified mark at the [*] of the title.
    EXPECT_TRUE(first->window()->isWindowModified());
    EXPECT_FALSE(second->window()->isWindowModified());

    // A change inside a layer counts too.
    second->docTemplate()->postLayerChangedNotification();
    // No layer was added or altered here: the posted notification by itself marks the document as
    // edited.
    EXPECT_TRUE(second->isDocumentEdited());
}

// The design takes the other's layers around its own photo and tells its
// views once that the whole stack changed (they rebuild from it).
TEST_F(DocumentTest, ReplacingTheDesignKeepsThePhotoAndTellsTheStackChangedOnce)
{
    XSDocument* document =
        GMDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(photo("a.png")), true);
    ASSERT_TRUE(document);
    auto other = GMTemplate::create();
    // The other design brings a photo of its own, which must not end up in the document.
    ASSERT_TRUE(other->importImage(photo("other.png", 30, 30, Qt::red)));
    const GMLayerPtr frameB = mat();
    const GMLayerPtr frameA = mat();
    const GMLayerPtr text = std::make_shared<GMTextOverlayLayer>();
    // Index 0 is the front of the list, so each insert pushes the earlier layers back: [B, photo],
    // then [A, B, photo], then the text in front.
    other->insertLayer(frameB, 0);
    other->insertLayer(frameA, 0);
    other->insertLayer(text, 0); // [text, A, B, photo]
    const auto ownPhoto = document->docTemplate()->imageLayer();
    // Both spies start after the photo has been opened, so layers put in by the open do not count.
    QSignalSpy reset(document->docTemplate().get(), &GMTemplate::layersReset);
    QSignalSpy inserted(document->docTemplate().get(), &GMTemplate::layerInserted);

    document->replaceTemplateWith(other);

    // Shared pointers compare by address, so this holds only if the very layers of the other
    // design were taken over, not copies, and the document's photo layer is still the same object.
    EXPECT_EQ(document->docTemplate()->layers(), (QList<GMLayerPtr>{text, frameA, frameB, ownPhoto}));
    EXPECT_EQ(reset.count(), 1);
    // One reset stands for the whole change; an insert signal per layer on top of it would make
    // views that rebuild on reset handle the same layers twice.
    EXPECT_EQ(inserted.count(), 0);
}

// ---- Names and formats ----

TEST(DocumentFormats, TableOfFormatIndexes)
{
    // One row gives an index and what the four lookups return for it.
    struct Case {
        qint64 index;
        const char* uti;
        const char* name;
        const char* extension;
        QStringList extensions;
    };
    // An index outside 0 to 2 falls back to JPEG for the type, the name and the accepted
    // extensions, but its export extension is empty, so no file gets an extension from an unknown
    // format.
    const Case cases[] = {
        {0, "public.jpeg", "JPEG", "jpg", {"jpg", "jpeg"}},
        {1, "public.png", "PNG", "png", {"png"}},
        {2, "public.tiff", "TIFF", "tiff", {"tiff", "tif"}},
        {3, "public.jpeg", "JPEG", "", {"jpg", "jpeg"}},
        {-1, "public.jpeg", "JPEG", "", {"jpg", "jpeg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(XSDocument::formatUTIFromFormatIndex(c.index), QLatin1String(c.uti));
        EXPECT_EQ(XSDocument::formatNameFromFormatIndex(c.index), QLatin1String(c.name));
        EXPECT_EQ(XSDocument::exportExtensionFromIndex(c.index), QLatin1String(c.extension));
        // The order counts in this comparison: for the known formats the first entry is also the
        // export extension.
        EXPECT_EQ(XSDocument::formatExtensionsFromIndex(c.index), c.extensions);
    }
}

// The name is built from the path's last part without its final extension, then the prefix
// (modification 1) or suffix (2), then the format's extension. "/pictures/beach.jpeg" with
// modification 1 and format 1 becomes "beach", "framed_beach", "framed_beach.png". The texts
// "framed_" and "_framed" are not set by the table, so they are what fresh settings supply.
TEST(DocumentFormats, ExportFileNamesFollowThePreferences)
{
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    UserDefaults& defaults = settings->store();
    struct Case {
        qint64 modification;
        qint64 format;
        bool addExtension;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {1, 1, true, "/pictures/beach.jpeg", "framed_beach.png"},
        {2, 1, true, "beach.jpeg", "beach_framed.png"},
        {0, 1, true, "beach.jpeg", "beach.png"},
        {0, 0, true, "beach.jpeg", "beach.jpg"},
        {2, 2, false, "beach.jpeg", "beach_framed"},
        {0, 3, true, "beach.jpeg", "beach"},        // no extension for an unknown format
        {0, 1, true, "my.holiday.jpeg", "my.holiday.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The modification and the format are read from the settings inside the call, so both must
        // be stored before it.
        defaults.setValue(c.modification, QStringLiteral("ExportFilenameModification"));
        settings->setOutputImageFormat(int(c.format));
        EXPECT_EQ(XSDocument::createExportFileName(*settings, QString::fromLatin1(c.path), c.addExtension),
                  QLatin1String(c.expected));
    }
    // A prefix or suffix never makes a path.
    defaults.setValue(1, QStringLiteral("ExportFilenameModification"));
    // The slashes are dropped and the dots stay: "../up/" becomes "..up". The format is still 1
    // from the last row, hence the .png.
    defaults.setValue(QStringLiteral("../up/"), QStringLiteral("ExportFilenamePrependText"));
    EXPECT_EQ(XSDocument::createExportFileName(*settings, QStringLiteral("beach.jpeg"), true),
              QStringLiteral("..upbeach.png"));
    defaults.setValue(2, QStringLiteral("ExportFilenameModification"));
    // The prefix stored above is still there, but modification 2 uses the suffix alone, so "..up"
    // does not show in the result.
    defaults.setValue(QStringLiteral("_a/b"), QStringLiteral("ExportFilenameAppendText"));
    EXPECT_EQ(XSDocument::createExportFileName(*settings, QStringLiteral("beach.jpeg"), true),
              QStringLiteral("beach_ab.png"));
}

// The file's own extension stays if it is in the format's list, otherwise the export extension
// replaces it. "holiday.tif" keeps "tif" with format 2 although that format exports as "tiff",
// while "JPG" is not in the list {"jpg", "jpeg"} and becomes "jpg".
TEST_F(DocumentTest, SaveProposalKeepsAnExtensionTheFormatTakes)
{
    struct Case {
        const char* file;
        qint64 format;
        const char* expected;
    };
    const Case cases[] = {
        {"holiday.jpeg", 1, "holiday.png"},
        {"holiday.jpeg", 0, "holiday.jpeg"},
        {"holiday.JPG", 0, "holiday.jpg"}, // the comparison is exact
        {"holiday.tif", 2, "holiday.tif"},
    };
    // Built directly rather than by the controller, and used for all rows, so each row must set
    // the format and the file again.
    XSDocument document(scriptedAlerts(), *settings, QMRAnalytics::sharedAnalytics());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        settings->setOutputImageFormat(int(c.format));
        document.savePanelAccessoryViewController()->setFileFormatIndex(c.format);
        // No such file is written here: the proposal works from the name alone.
        document.setFileURL(QUrl::fromLocalFile(photos + QLatin1Char('/') + QLatin1String(c.file)));
        EXPECT_EQ(document.proposedSaveFileName(), QLatin1String(c.expected));
    }
    document.setFileURL(QUrl());
    // The panel's format index is still 2 from the last row and only the settings change, so the
    // .png shows that the proposal follows the settings.
    settings->setOutputImageFormat(1);
    EXPECT_EQ(document.proposedSaveFileName(), QStringLiteral("Untitled.png"));
}

// Walks the choices from the last resort upwards, adding a better candidate each time.
TEST_F(DocumentTest, SaveFolderIsThePhotosThenTheLastSaveFolderThenTheDesktop)
{
    XSDocument document(scriptedAlerts(), *settings, QMRAnalytics::sharedAnalytics());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A missing folder is not proposed, so the desktop has to exist for the fallback to be checked
    // on a machine without one.
    QDir().mkpath(desktop);
    EXPECT_EQ(document.proposedSaveFolder(), desktop);
    const QString last = TestFiles::newFolder(QStringLiteral("last"));
    // The setting holds the text of a URL, not a plain path.
    settings->setLastSaveURL(QUrl::fromLocalFile(last).toString());
    EXPECT_EQ(document.proposedSaveFolder(), last);
    QDir(last).removeRecursively(); // a folder that is gone is not proposed
    EXPECT_EQ(document.proposedSaveFolder(), desktop);
    // The photo's folder takes first place as soon as the document has a file.
    document.setFileURL(QUrl::fromLocalFile(photo("p.png")));
    EXPECT_EQ(document.proposedSaveFolder(), photos);
}

// A photo whose header reads but whose pixels do not: the document shows it
// (laid out from the header) until the decode fails, then tells the user and
// goes back to the photo it showed before, with its file and flags.
TEST_F(DocumentTest, APhotoThatFailsToDecodeLaterGoesBackToThePhotoBefore)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* document = controller->openUntitledDocumentAndDisplay(true);
    ASSERT_TRUE(document);
    const QString cut = cutJpeg(photos, QStringLiteral("cut.jpg"));
    struct Step {
        const char* name;
        QString before;        // the photo opened first (none: the start-up photo)
    };
    // The steps share one document and depend on their order: the first must end back on the
    // start-up photo, and the second then opens beach.png over it before trying the cut file.
    const Step steps[] = {{"over the start-up photo", QString()},
                          {"over an opened photo", photo(QStringLiteral("beach.png"), 90, 50)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.before.isEmpty()) {
            ASSERT_TRUE(document->importImage(QUrl::fromLocalFile(step.before)));
            ASSERT_TRUE(waitForPhoto(document));
            // Starts the step from an unedited document, so the check after the fallback can tell
            // whether the failed photo left an edit behind.
            document->updateChangeCount(XSDocument::ChangeType::Cleared);
        }
        // Everything the fallback must restore is noted before the cut photo comes in; the layer
        // is held by pointer to prove later that the same object returns.
        const auto layerBefore = document->docTemplate()->imageLayer();
        const QUrl urlBefore = document->fileURL();
        const bool defaultBefore = document->isDefaultImage();
        const QSizeF sizeBefore = document->docTemplate()->originalImageSize();
        // The list of alerts grows from step to step, so each step counts from where it began.
        const qsizetype alertsBefore = scriptedAlerts().alerts.size();
        QSignalSpy finished(document, &XSDocument::photoLoadingFinished);

        // The start-up document takes the photo in place; one with a photo replaces it.
        if (step.before.isEmpty())
            ASSERT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(cut), true), document);
        else
            ASSERT_TRUE(document->importImage(QUrl::fromLocalFile(cut)));
        // The event loop has not run since the open, so the failure cannot have been delivered yet
        // and the document still stands on the cut photo.
        EXPECT_EQ(document->docTemplate()->originalImageSize(), QSizeF(300, 200)); // from the header
        EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(cut));
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return !finished.isEmpty(); }));
        // The signal's first argument tells whether the photo loaded.
        EXPECT_FALSE(finished.first().first().toBool());

        EXPECT_EQ(document->docTemplate()->imageLayer(), layerBefore);
        EXPECT_EQ(document->docTemplate()->originalImageSize(), sizeBefore);
        EXPECT_EQ(document->fileURL(), urlBefore);
        EXPECT_EQ(document->isDefaultImage(), defaultBefore);
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(controller->documents().size(), 1);
        // Exactly one alert per failure. The check has to stop the test when it fails, because
        // last() below needs a list that is not empty.
        ASSERT_EQ(scriptedAlerts().alerts.size(), alertsBefore + 1);
        const AlertPresenter::Alert alert = scriptedAlerts().alerts.last();
        EXPECT_EQ(alert.title, QStringLiteral("Image could not be opened"));
        EXPECT_TRUE(alert.message.contains(QStringLiteral("cut.jpg"))) << alert.message.toStdString();
        EXPECT_TRUE(alert.message.contains(QStringLiteral("ends early"))) << alert.message.toStdString();
    }
}

// A document opened on such a photo has none to go back to: it closes (or,
// as the only document, shows the start-up photo), after telling the user.
TEST_F(DocumentTest, ADocumentOpenedOnAPhotoThatFailsToDecodeLaterCloses)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    const QString cut = cutJpeg(photos, QStringLiteral("cut.jpg"));

    // Held weakly, because the controller may close and delete the document once the decode fails.
    QPointer<XSDocument> only = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(cut), true);
    ASSERT_TRUE(only);
    ASSERT_TRUE(waitForPhoto(only));
    // The wait also succeeds when the document is gone, so the pointer is checked again before
    // use.
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->isDefaultImage());
    EXPECT_TRUE(only->fileURL().isEmpty());
    EXPECT_FALSE(only->isDocumentEdited());
    EXPECT_EQ(only->docTemplate()->originalImageSize(), QSizeF(60, 40));
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);

    const QString beach = photo(QStringLiteral("beach.png"), 90, 50);
    // Having gone back to the start-up photo, the document counts as the start-up document again
    // and is reused for the next photo.
    ASSERT_EQ(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(beach), true), only.data());
    ASSERT_TRUE(waitForPhoto(only));
    QPointer<XSDocument> second = controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(cut), true);
    ASSERT_TRUE(second);
    EXPECT_NE(second, only);
    // Both documents are listed until the event loop delivers the failure.
    EXPECT_EQ(controller->documents().size(), 2);
    // Waits on the controller's list rather than on the photo, because what is expected here is
    // that the second document leaves the list.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return controller->documents().size() == 1; }));
    EXPECT_EQ(controller->documents(), QList<XSDocument*>({only.data()}));
    // One alert for each of the two failed opens; the beach photo in between added none.
    EXPECT_EQ(scriptedAlerts().alerts.size(), 2);
}

// The desktop's sharing services and the picker that offers them.
#include "SharingServicePicker.h"

#include "DataProvidedImage.h"
#include "ExifTool.h"
#include "GMDesignSnapshot.h"
#include "GMTemplate.h"
#include "ImageProperties.h"
#include "ScriptedAlertPresenter.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// These tests follow a 40 by 30 picture from the sharing services to where it ends up: a file, the
// clipboard or a fake service. The first two call SharingService::writeImage directly and read the
// files back. The next three take real services from availableServices, start them with perform
// and run the event loop until the completion has filled an optional flag. The last one gives
// SharingServicePicker two FakeService objects and watches its signals. Questions and failures go
// to scriptedAlerts(), whose answers have to be scripted before the step that asks.
QImage picture()
{
    // Width and height differ, so a picture written with its sides swapped fails the size checks.
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 40, 20));
    return image;
}

// Stands in for a real service with an outcome fixed at construction. It answers inside perform,
// so a picker test can check the result on the next line without running the event loop.
struct FakeService : SharingService {
    explicit FakeService(QString title, bool succeeds = true, QString error = {})
        : m_title(std::move(title)), m_succeeds(succeeds), m_error(std::move(error))
    {
    }
    QString title() const override { return m_title; }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        // Stored before the completion runs, so whoever reacts to the outcome already finds the
        // items here.
        received.append(items);
        completion(m_succeeds, m_error);
    }
    QList<Items> received;
    QString m_title;
    bool m_succeeds;
    QString m_error;
};

} // namespace

// The extension alone chooses the encoder, and a name or picture that cannot be written gives
// false, an error text and no file.
TEST(SharingService, PicturesAreWrittenInTheFormatOfTheirExtension)
{
    QTemporaryDir folder;
    // The second column is the reader's name for the format, which need not equal the extension:
    // b.jpg reads back as jpeg, d.tif as tiff.
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"a.png", "png"}, {"b.jpg", "jpeg"}, {"c.jpeg", "jpeg"}, {"d.tif", "tiff"}};
    for (const auto& c : cases) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.name));
        QString error;
        ASSERT_TRUE(SharingService::writeImage(picture(), path, &error)) << c.name << error.toStdString();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
        EXPECT_EQ(reader.size(), QSize(40, 30)) << c.name;
    }
    QString error;
    // The name is a good one here, so the refusal can come just from the null picture.
    EXPECT_FALSE(SharingService::writeImage(QImage(), QDir(folder.path()).filePath(QStringLiteral("x.png")), &error));
    EXPECT_FALSE(error.isEmpty());
    // A name of a format it is not written in is refused: the file would not be what its name says.
    for (const char* name : {"e.txt", "f.bmp", "noextension"}) {
        // Emptied first, so the text checked below comes from this call and not from the refusal
        // before it.
        error.clear();
        EXPECT_FALSE(SharingService::writeImage(picture(), QDir(folder.path()).filePath(QString::fromLatin1(name)), &error))
            << name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(name))) << error.toStdString();
        // A refusal must leave nothing behind, not even an empty file under the refused name.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QString::fromLatin1(name)))) << name;
    }
}

// A shared file is written through the export job: it carries the design's
// export metadata (resolution, software, quality) as a saved file does, and
// a format without transparency gets the picture onto white.
TEST(SharingService, ASharedFileCarriesTheDesignsMetadataAsASaveDoes)
{
    auto design = GMTemplate::create();
    // Resolution and quality are set before the snapshot is taken, because writeImage sees the
    // design through that snapshot.
    design->setMetadataValue(150, ImageProperties::kDPIWidth);
    design->setMetadataValue(150, ImageProperties::kDPIHeight);
    design->setExportQuality(0.97);
    const auto snapshot = GMDesignSnapshot::take(*design);
    QTemporaryDir folder;
    QImage image = picture();
    // The transparent corner is 16 pixels wide and high, a whole number of JPEG's 8 by 8 blocks.
    // Pixel (4, 4), read back below, therefore shares no block with the red area and its value is
    // not blurred by it.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    for (const char* name : {"a.jpg", "b.png", "c.tiff"}) {
        SCOPED_TRACE(name);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        QString error;
        ASSERT_TRUE(SharingService::writeImage(image, path, &error, snapshot)) << error.toStdString();
        const QJsonObject shared = ExifTool::readFile(path);
        // The design's own save works on a separate QImage, so the picture is the same for the
        // next format.
        QImage copy = image;
        DataProvidedImage pixels(copy);
        // The type is derived from the path just written, so both sides use one format.
        // Dereferencing the result is allowed because writeImage has already accepted this name.
        const auto saved = design->newDataOfUti(TypeIdentifierForImageFormat(*SharingService::formatForPath(path)), pixels);
        ASSERT_TRUE(saved);
        const QJsonObject save = ExifTool::readData(*saved, QFileInfo(path).suffix());
        // Fixed expectations come first: two missing tags would compare equal in the loop below,
        // so comparing the shared file with the save would not show that the tags are there.
        EXPECT_EQ(shared[QStringLiteral("IFD0:XResolution")].toDouble(), 150);
        EXPECT_FALSE(shared[QStringLiteral("IFD0:Software")].toString().isEmpty());
        for (const char* tag : {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit", "IFD0:Software",
                                "IFD0:Orientation"})
            EXPECT_EQ(shared[QLatin1String(tag)], save[QLatin1String(tag)]) << tag;
        const QImage read(path);
        EXPECT_EQ(read.size(), QSize(40, 30));
        // A transparent pixel here has colour 0, so merely dropping the alpha would give black,
        // gray 0. White is 255, and the limit of 240 leaves room for JPEG's losses.
        if (QFileInfo(path).suffix() == QLatin1String("jpg"))
            EXPECT_GT(qGray(read.pixel(4, 4)), 240) << "transparency onto white";
        else
            EXPECT_EQ(read.pixelColor(4, 4).alpha(), 0);
    }
    // The quality of the design's export settings, not a fixed one: a
    // higher quality writes a larger file.
    const QString lower = QDir(folder.path()).filePath(QStringLiteral("lower.jpg"));
    // The file a.jpg was written at 0.97. The same picture at 0.3 has to come out smaller, which
    // it would not if the quality were ignored.
    design->setExportQuality(0.3);
    QString error;
    // A new snapshot is needed, as the earlier one was taken before the quality changed.
    ASSERT_TRUE(SharingService::writeImage(image, lower, &error, GMDesignSnapshot::take(*design)));
    EXPECT_LT(QFileInfo(lower).size(), QFileInfo(QDir(folder.path()).filePath(QStringLiteral("a.jpg"))).size());
}

// The clipboard gets PNG bytes made on a worker: given a picture, Qt would
// encode it on the main thread each time another program pastes (seconds for
// a large design, the window frozen meanwhile).
TEST(SharingService, CopyPutsPngBytesMadeOnAWorkerOnTheClipboard)
{
    // Emptied so that whatever is found at the end was put there by this test.
    QGuiApplication::clipboard()->clear();
    const auto services = SharingService::availableServices(scriptedAlerts());
    ASSERT_GE(services.size(), 3);
    EXPECT_EQ(services.first()->title(), QStringLiteral("Copy"));
    QImage image = picture();
    // One transparent pixel shows whether the alpha channel survives the way through the
    // clipboard.
    image.setPixelColor(0, 0, Qt::transparent);
    // Empty means the completion has not run yet, which a plain bool could not tell from a
    // failure.
    std::optional<bool> shared;
    services.first()->perform({QStringLiteral("text"), image, QStringLiteral("photo")}, nullptr,
                              [&](bool ok, const QString&) { shared = ok; });
    // No event has been handled since perform returned, so a value here would mean the work was
    // done inside the call.
    EXPECT_FALSE(shared.has_value()) << "prepared on the main thread";
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return shared.has_value(); }));
    EXPECT_TRUE(*shared);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The list must match exactly. The text that was passed along is not offered, and a QImage set
    // on the mime data would appear as application/x-qt-image.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("image/png")}) << "a picture left for Qt to encode";
    const QImage pasted = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(pasted.size(), QSize(40, 30));
    EXPECT_EQ(pasted.pixelColor(0, 0).alpha(), 0);
    // PNG is lossless, so the colour must match exactly, with no tolerance.
    EXPECT_EQ(pasted.pixelColor(20, 15), QColor(200, 40, 20));
}

// "Save As…" proposes the format asked for; a typed name whose extension names
// a format the copy is written in gets that format, any other name gets the
// chosen type's extension: the file is always what its name says.
TEST(SharingService, SaveAsProposesTheFormatAndWritesWhatTheNameSays)
{
    // Found by its title, since its place in the list is not fixed here. The copied pointer keeps
    // the service alive after the temporary list is gone.
    std::shared_ptr<SharingService> saveAs;
    for (const auto& service : SharingService::availableServices(scriptedAlerts()))
        if (service->title() == QStringLiteral("Save As…"))
            saveAs = service;
    ASSERT_TRUE(saveAs);
    QTemporaryDir folder;
    // With jpg asked for, "a" becomes a.jpg, but b.png stays and is written as PNG. The extension
    // is matched without regard to case and the name kept as typed, as c.JPEG shows. An extension
    // that names no written format stays in the name and another is added: e.bmp becomes
    // e.bmp.png, my.photo becomes my.photo.tiff. An empty format proposes PNG.
    const struct {
        const char* format;    // asked for
        const char* proposed;  // name proposed
        const char* typed;     // name typed
        const char* written;   // file written
        const char* encoding;  // its format, read back
    } cases[] = {
        {"jpg", "photo.jpg", "a", "a.jpg", "jpeg"},
        {"jpg", "photo.jpg", "b.png", "b.png", "png"},
        {"png", "photo.png", "c.JPEG", "c.JPEG", "jpeg"},
        {"tiff", "photo.tiff", "d.tif", "d.tif", "tiff"},
        {"", "photo.png", "e.bmp", "e.bmp.png", "png"},
        {"tiff", "photo.tiff", "my.photo", "my.photo.tiff", "tiff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<bool> shared;
        // Returns while the dialog is still open; the completion follows after the dialog has been
        // accepted.
        saveAs->perform({QStringLiteral("text"), picture(), QStringLiteral("photo"), QString::fromLatin1(c.format)},
                        nullptr, [&](bool ok, const QString&) { shared = ok; });
        // The service does not hand out its dialog, so it is looked for among the top-level
        // windows. The visibility check skips dialogs of earlier rounds that are closed but may
        // still exist.
        QFileDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QFileDialog*>(window); candidate && candidate->isVisible())
                dialog = candidate;
        ASSERT_TRUE(dialog);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QString::fromLatin1(c.proposed));
        EXPECT_TRUE(dialog->selectedNameFilter().contains(QFileInfo(QString::fromLatin1(c.proposed)).suffix()));
        // Set after the proposed name was checked and before a name is entered, because a bare
        // name is resolved against the dialog's current folder.
        dialog->setDirectory(folder.path());
        // fileNameEdit is the object name inside Qt's own widget dialog; a native dialog would
        // have no such child.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QString::fromLatin1(c.typed));
        // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so
        // the file dialog's version still runs.
        static_cast<QDialog*>(dialog)->accept();
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return shared.has_value(); }));
        EXPECT_TRUE(*shared);
        const QString written = QDir(folder.path()).filePath(QString::fromLatin1(c.written));
        QImageReader reader(written);
        EXPECT_EQ(reader.format(), QByteArray(c.encoding)) << written.toStdString();
        // c is a reference into the array, so the subtraction gives its index: the third row,
        // index 2, expects three files. A save that left a second file or wrote over an earlier
        // one would break the count.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), qsizetype(&c - cases + 1)) << "one file per save";
    }

    // An existing file is replaced only when the user says so; the dialog
    // stays open meanwhile.
    const QString existing = QDir(folder.path()).filePath(QStringLiteral("old.jpg"));
    {
        // The block ends the file's life, which flushes and closes it before the service meets it.
        // Its text is no picture, so reading a JPEG at the end proves that it was replaced.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older file");
    }
    std::optional<bool> shared;
    saveAs->perform({QStringLiteral("text"), picture(), QStringLiteral("photo"), QStringLiteral("png")}, nullptr,
                    [&](bool ok, const QString&) { shared = ok; });
    QFileDialog* dialog = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<QFileDialog*>(window); candidate && candidate->isVisible())
            dialog = candidate;
    ASSERT_TRUE(dialog);
    dialog->setDirectory(folder.path());
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("old.jpg"));
    // The answer must be ready before accept, which asks the question during the call.
    scriptedAlerts().scriptAnswer(0); // Cancel
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts.first().title.contains(QStringLiteral("old.jpg")));
    // Cancel ends neither the dialog nor the share: the completion has not run, and the same
    // dialog can be accepted again with the name still in its field.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(shared.has_value());
    scriptedAlerts().scriptAnswer(1); // Replace
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return shared.has_value(); }));
    EXPECT_TRUE(*shared);
    // PNG was asked for, but the typed old.jpg decides.
    EXPECT_EQ(QImageReader(existing).format(), QByteArray("jpeg"));
}

// The name typed into the dialog's name field, which has the focus while the
// user types (Qt's dialog then never changes it), is the name decided on: a
// name of another format gets the chosen type's extension, a name without one
// gets the type chosen last, and the file is always what its name says.
TEST(SharingService, SaveAsTypedIntoTheFocusedNameFieldWritesWhatTheNameSays)
{
    std::shared_ptr<SharingService> saveAs;
    for (const auto& service : SharingService::availableServices(scriptedAlerts()))
        if (service->title() == QStringLiteral("Save As…"))
            saveAs = service;
    ASSERT_TRUE(saveAs);
    QTemporaryDir folder;
    // PNG is asked for each time. "share.bmp" gets .png added, "web" takes the type one step
    // further down, JPEG, and "print.tif" keeps its own format whatever the menu says.
    const struct {
        const char* typed;
        int typeSteps;        // the file type menu moved down this many times
        const char* written;
        const char* encoding;
    } cases[] = {{"share.bmp", 0, "share.bmp.png", "png"}, {"web", 1, "web.jpg", "jpeg"}, {"print.tif", 0, "print.tif", "tiff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<bool> shared;
        saveAs->perform({QStringLiteral("text"), picture(), QStringLiteral("photo"), QStringLiteral("png")}, nullptr,
                        [&](bool ok, const QString&) { shared = ok; });
        QFileDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QFileDialog*>(window); candidate && candidate->isVisible())
                dialog = candidate;
        ASSERT_TRUE(dialog);
        dialog->setDirectory(folder.path());
        // A widget has keyboard focus only in the active window, so without this the wait for
        // hasFocus below would fail.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(types);
        // On a closed combo box the Down key picks the next entry and reports it as a user's
        // choice, which setting the index in code would not.
        for (int step = 0; step < c.typeSteps; ++step)
            QTest::keyClick(types, Qt::Key_Down);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
        // The typed characters then replace the proposed name instead of being inserted into it.
        name->selectAll();
        QTest::keyClicks(name, QString::fromLatin1(c.typed));
        // Return goes through the field as it does for a user, unlike the direct accept of the
        // test above.
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return shared.has_value(); }));
        EXPECT_TRUE(*shared);
        const QString written = QDir(folder.path()).filePath(QString::fromLatin1(c.written));
        EXPECT_EQ(QImageReader(written).format(), QByteArray(c.encoding)) << written.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), qsizetype(&c - cases + 1)) << "one file per save";
    }
}

// Both outcomes are checked, each with its own picker, since a picker takes one choice and then
// goes away by itself.
TEST(SharingServicePicker, TheChosenServiceGetsTheItemsAndItsOutcomeIsReported)
{
    auto good = std::make_shared<FakeService>(QStringLiteral("Good"));
    auto bad = std::make_shared<FakeService>(QStringLiteral("Bad"), false, QStringLiteral("No room left."));
    const QList<std::shared_ptr<SharingService>> services{good, bad};

    // The picker has no parent and is not deleted here. QPointer turns null when it has deleted
    // itself, which is how the test sees that it is gone.
    QPointer<SharingServicePicker> picker =
        new SharingServicePicker({QStringLiteral("Framed"), picture(), QStringLiteral("photo")}, services,
                                 scriptedAlerts());
    // The actions stand in the order of the services, and performService counts the same way: 0 is
    // Good, 1 is Bad.
    ASSERT_EQ(picker->menu()->actions().size(), 2);
    EXPECT_EQ(picker->menu()->actions().at(0)->text(), QStringLiteral("Good"));
    // The spy has to exist before the trigger, because the fake completes at once and the signal
    // is sent during that call.
    QSignalSpy shared(picker.data(), &SharingServicePicker::didShare);
    picker->menu()->actions().at(0)->trigger();
    ASSERT_EQ(good->received.size(), 1);
    EXPECT_EQ(good->received.first().text, QStringLiteral("Framed"));
    EXPECT_EQ(good->received.first().image.size(), QSize(40, 30));
    EXPECT_EQ(shared.count(), 1);
    // The picker must still exist here, so no events may be processed between the trigger and this
    // call. The event loop runs again at the wait below.
    picker->performService(1); // one choice per picker
    EXPECT_TRUE(bad->received.isEmpty());
    QTRY_VERIFY(picker.isNull());

    // A fresh picker for the failing service, chosen this time by index rather than through the
    // menu.
    picker = new SharingServicePicker({QStringLiteral("Framed"), picture(), {}}, services, scriptedAlerts());
    QSignalSpy failed(picker.data(), &SharingServicePicker::didFail);
    picker->performService(1);
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    // The user is shown the service's own error text, in one alert, besides the didFail signal.
    EXPECT_EQ(scriptedAlerts().alerts.first().message, QStringLiteral("No room left."));
    QTRY_VERIFY(picker.isNull());
}

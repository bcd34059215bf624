#include "DocumentFixture.h"

#include "DataProvidedImage.h"
#include "DrawingContext.h"
#include "ExifTool.h"
#include "GMColorMatLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMSavePanel.h"
#include "GMSavePanelAccessoryViewController.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageProperties.h"
#include "StubLayers.h"
#include "TestEventLoop.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QRadioButton>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <csignal>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG of that size at 300 DPI (JFIF density and Exif resolution).
QString photoAt300Dpi(const QString& path, int width, int height)
{
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(40, 90, 200));
    DataProvidedImage image(pixels);
    const auto data = EncodeImage(image, ImageFormat::JPEG, {.quality = 0.9, .dpi = 300.0, .iccProfile = {}});
    QFile file(path);
    if (!data || !file.open(QIODevice::WriteOnly) || file.write(*data) != data->size())
        return {};
    file.close();
    TestImages::writeMetadata(path, {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("300/1")},
                                     {QStringLiteral("Exif.Image.YResolution"), QStringLiteral("300/1")},
                                     {QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("2")}});
    return path;
}

// A layer that draws nothing and calls back, on the rendering thread, each
// time a render draws it (its render copies share the callback and the count).
class DrawWitness : public GMLayer {
public:
    explicit DrawWitness(std::function<void()> drawn)
        : m_drawn(std::make_shared<std::function<void()>>(std::move(drawn)))
    {
    }
    void drawLayerForRect(DrawingContext&, const QRectF&, bool, bool) override
    {
        ++*m_draws;
        (*m_drawn)();
    }
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        return std::shared_ptr<DrawWitness>(new DrawWitness(*this));
    }
    int draws() const { return m_draws->load(); }

private:
    DrawWitness(const DrawWitness&) = default;
    std::shared_ptr<std::function<void()>> m_drawn;
    std::shared_ptr<std::atomic<int>> m_draws = std::make_shared<std::atomic<int>>(0);
};

class SaveTest : public DocumentTest {
protected:
    XSDocument* open(const QString& path)
    {
        XSDocument* document = GMDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(path), true);
        EXPECT_TRUE(document);
        return document;
    }
    // Saves and waits; answers the completion's value.
    bool menuSave(XSDocument* document, const QString& path)
    {
        std::optional<bool> result;
        document->saveToURL(QUrl::fromLocalFile(path), [&](bool saved) { result = saved; });
        EXPECT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
        return result.value_or(false);
    }
};

} // namespace

// The menu save writes the framed size in the options' format, remembers the
// folder, clears the edited mark and reports "Save" then "Template".
TEST_F(SaveTest, MenuSaveWritesTheFramedPictureAndRemembersTheFolder)
{
    XSDocument* document = open(photo(QStringLiteral("holiday.png"), 120, 80));
    document->docTemplate()->addTopmostFrameLayer(std::make_shared<GMColorMatLayer>());
    ASSERT_TRUE(document->isDocumentEdited());
    const QSizeF framed = document->docTemplate()->sizeFromOriginal();
    const QString folder = TestFiles::newFolder(QStringLiteral("out"));
    const QString target = folder + QStringLiteral("/holiday framed.png");

    QSignalSpy saving(document, &XSDocument::savingChanged);
    ASSERT_TRUE(menuSave(document, target));
    EXPECT_EQ(saving.size(), 2); // on, then off
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(int(std::round(framed.width())), int(std::round(framed.height()))));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(QUrl(UserDefaults::standard().stringForKey(QStringLiteral("LastSaveURL"))).toLocalFile(), folder);
    const QStringList names = sink->names();
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{QStringLiteral("Save"), QStringLiteral("Template")}));
    const QVariantMap save = sink->last(QStringLiteral("Save"));
    EXPECT_EQ(save.value(QStringLiteral("Method")), QStringLiteral("Menu"));
    EXPECT_EQ(save.value(QStringLiteral("Format")), QStringLiteral("PNG"));
    EXPECT_EQ(save.value(QStringLiteral("Size Type")), QStringLiteral("From original"));
    EXPECT_EQ(document->fileURL().toLocalFile(), photos + QStringLiteral("/holiday.png")); // the photo stays
}

// A save started while the photo is still being decoded waits for the whole
// photo: the file is the one a save after the load writes, never one made
// from the screen's rendition.
TEST_F(SaveTest, ASaveWhileThePhotoLoadsWritesTheWholePhoto)
{
    const QString path = photos + QStringLiteral("/large.jpg");
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::noise(3000, 2000)));
    const QString folder = TestFiles::newFolder(QStringLiteral("out"));
    XSDocument* document = open(path);
    document->docTemplate()->addTopmostFrameLayer(std::make_shared<GMColorMatLayer>());
    const bool loading = document->isPhotoLoading();
    ASSERT_TRUE(menuSave(document, folder + QStringLiteral("/during.png")));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !document->isPhotoLoading(); }));
    ASSERT_TRUE(menuSave(document, folder + QStringLiteral("/after.png")));
    const QImage during(folder + QStringLiteral("/during.png"));
    const QImage after(folder + QStringLiteral("/after.png"));
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(during, after) << (loading ? "saved while loading" : "the photo had loaded before the save");
}

// Original size comes from the framed size itself: 1201 x 801 stays so.
TEST_F(SaveTest, OriginalSizeKeepsEveryPixel)
{
    XSDocument* document = open(photo(QStringLiteral("odd.png"), 1201, 801));
    const QString target = TestFiles::newFolder() + QStringLiteral("/odd.png");
    ASSERT_TRUE(menuSave(document, target));
    EXPECT_EQ(QImageReader(target).size(), QSize(1201, 801));
}

TEST_F(SaveTest, FailedSaveTellsThePathAndTheCauseAndSendsNoSaveEvent)
{
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    document->docTemplate()->addTopmostFrameLayer(std::make_shared<GMColorMatLayer>());
    const QString blocker = TestFiles::newFolder() + QStringLiteral("/plain-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString target = blocker + QStringLiteral("/framed.png"); // a file is no folder
    EXPECT_FALSE(menuSave(document, target));
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    const AlertPresenter::Alert alert = scriptedAlerts().alerts.first();
    EXPECT_EQ(alert.title, QStringLiteral("The picture could not be saved."));
    EXPECT_EQ(alert.subject, target); // shown whole in the details, shortened above the cause
    EXPECT_TRUE(alert.message.startsWith(QStringLiteral("It could not be written: "))) << alert.message.toStdString();
    EXPECT_GT(alert.message.size(), 30) << "no cause given";
    EXPECT_FALSE(sink->names().contains(QStringLiteral("Save")));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->isSaving());
}

// A render that runs out of memory is told once, by the save's alert with
// the cause (the engine shows none of its own), and writes no file.
TEST_F(SaveTest, FailedRenderRaisesOneAlertAndWritesNoFile)
{
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    document->docTemplate()->addTopmostLayer(std::make_shared<UnallocatableLayer>(987654321));
    const QString target = TestFiles::newFolder() + QStringLiteral("/framed.png");
    EXPECT_FALSE(menuSave(document, target));
    // Anything a worker posted meanwhile has arrived.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    const AlertPresenter::Alert alert = scriptedAlerts().alerts.first();
    EXPECT_EQ(alert.title, QStringLiteral("The picture could not be saved."));
    EXPECT_EQ(alert.subject, target);
    EXPECT_TRUE(alert.message.contains(QStringLiteral("987654321 bytes"))) << alert.message.toStdString();
    EXPECT_FALSE(sink->names().contains(QStringLiteral("Save")));
    EXPECT_FALSE(document->isSaving());
}

TEST_F(SaveTest, SizesBeyondTheLimitAreRefusedBeforeAnyRender)
{
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    GMSavePanelAccessoryViewController* options = document->savePanelAccessoryViewController();
    options->setTheTemplate(document->docTemplate());
    options->setImageSizePopUpIndex(GMSavePanelAccessoryViewController::Custom);
    options->setWidth(100000);
    options->setHeight(100000);
    const QString target = TestFiles::newFolder() + QStringLiteral("/huge.png");
    QSignalSpy saving(document, &XSDocument::savingChanged);
    EXPECT_FALSE(menuSave(document, target));
    EXPECT_EQ(saving.size(), 0);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts.first().message.contains(QStringLiteral("100000")));
}

// The drag-out save renders the floored size (or the cropped photo's size for
// a zero size) in the given format, with the photo's resolution, orientation 1
// and the software text; "Save" says "Drag-out".
TEST_F(SaveTest, DragOutSaveWritesTheRequestedFormatAndSize)
{
    const QString source = photoAt300Dpi(photos + QStringLiteral("/camera.jpg"), 64, 48);
    ASSERT_FALSE(source.isEmpty());
    XSDocument* document = open(source);
    UserDefaults::standard().setValue(3, QStringLiteral("ExportSizeModification"));
    const QString folder = TestFiles::newFolder();

    std::optional<bool> result;
    document->saveToURL(QUrl::fromLocalFile(folder + QStringLiteral("/out.jpg")), QSizeF(800.7, 600.2), 0,
                        [&](bool saved) { result = saved; });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    QImageReader reader(folder + QStringLiteral("/out.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(800, 600));
    const QJsonObject tags = ExifTool::readFile(folder + QStringLiteral("/out.jpg"));
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:XResolution"].toDouble(), 300);
    EXPECT_EQ(tags["IFD0:Software"].toString(), QStringLiteral("Gildmark %1").arg(GILDMARK_VERSION_SHORT));
    const QVariantMap save = sink->last(QStringLiteral("Save"));
    EXPECT_EQ(save.value(QStringLiteral("Method")), QStringLiteral("Drag-out"));
    EXPECT_EQ(save.value(QStringLiteral("Format")), QStringLiteral("JPEG"));
    EXPECT_EQ(save.value(QStringLiteral("Size Type")), QStringLiteral("Fixed width"));

    result.reset();
    document->saveToURL(QUrl::fromLocalFile(folder + QStringLiteral("/zero.tiff")), QSizeF(), 2,
                        [&](bool saved) { result = saved; });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_EQ(QImageReader(folder + QStringLiteral("/zero.tiff")).size(), QSize(64, 48));
}

// While a save runs the document refuses to close and the main thread keeps
// turning; closing afterwards works.
TEST_F(SaveTest, DocumentCannotCloseWhileSaving)
{
    XSDocument* document = open(photo(QStringLiteral("big.png"), 2400, 1600));
    document->docTemplate()->addTopmostFrameLayer(std::make_shared<GMColorMatLayer>());
    std::optional<bool> result;
    document->saveToURL(QUrl::fromLocalFile(TestFiles::newFolder() + QStringLiteral("/big.tiff")), QSizeF(), 2,
                        [&](bool saved) { result = saved; });
    ASSERT_TRUE(document->isSaving());
    std::optional<bool> mayClose;
    document->canCloseDocument([&](bool ok) { mayClose = ok; });
    EXPECT_EQ(mayClose, std::optional<bool>(false));
    document->window()->close();
    EXPECT_TRUE(document->window()->isVisible());
    EXPECT_TRUE(GMDocumentController::sharedDocumentController()->isSavingAny());
    // The event loop keeps running: a timer fires while the worker renders.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return ticked; }));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(document->isSaving());
}

// The close prompt: Cancel keeps the document, Save opens the save dialog and
// keeps it while that is open, Don't Save closes it.
TEST_F(SaveTest, ClosePromptOffersSaveCancelAndDontSave)
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    QPointer<XSDocument> guard(document);
    document->docTemplate()->addTopmostFrameLayer(std::make_shared<GMColorMatLayer>());

    scriptedAlerts().scriptAnswer(1); // Cancel
    document->performClose();
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts.first().buttons,
              (QStringList{QStringLiteral("Save…"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    EXPECT_TRUE(scriptedAlerts().alerts.first().title.contains(QStringLiteral("a.png")));
    EXPECT_EQ(controller->documents().size(), 1);

    scriptedAlerts().scriptAnswer(0); // Save…
    document->performClose();
    ASSERT_TRUE(document->savePanel());
    EXPECT_TRUE(document->savePanel()->isVisible());
    EXPECT_EQ(document->savePanel()->windowModality(), Qt::WindowModal);
    document->savePanel()->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_FALSE(document->savePanel());

    scriptedAlerts().scriptAnswer(2); // Don't Save
    document->window()->close();      // the window's close box asks the same
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(controller->documents().isEmpty());
    EXPECT_FALSE(guard);
}

// The save dialog: options beside the files, the proposal, the photo itself
// only after a warning, and the estimate stopped when it closes.
TEST_F(SaveTest, SaveDialogWarnsBeforeReplacingThePhoto)
{
    UserDefaults::standard().setValue(1, QStringLiteral("OutputImageFormat"));
    const QString source = photo(QStringLiteral("holiday.png"), 100, 70);
    XSDocument* document = open(source);
    document->runSavePanel();
    GMSavePanel* panel = document->savePanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_TRUE(panel->accessoryView());
    EXPECT_TRUE(panel->accessoryView()->isVisibleTo(panel));
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), photos);
    EXPECT_EQ(panel->selectedFiles().value(0), source); // the proposal is the photo itself...
    EXPECT_EQ(panel->formatExtensions(), QStringList{QStringLiteral("png")});
    GMSavePanelAccessoryViewController* options = document->savePanelAccessoryViewController();
    EXPECT_EQ(options->exportImageSize(), QSize(100, 70));

    const QByteArray original = readFile(source);
    scriptedAlerts().scriptAnswer(0); // ...so accepting it warns; Cancel keeps the dialog
    panel->accept();
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts.first().title.contains(QStringLiteral("photo")));
    EXPECT_EQ(scriptedAlerts().alerts.first().buttons.first(), QStringLiteral("Cancel"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(readFile(source), original);

    // Another existing file asks too; a new name does not.
    panel->selectFile(photos + QStringLiteral("/new name"));
    panel->accept();
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(panel->chosenFile(), photos + QStringLiteral("/new name.png"));
    EXPECT_FALSE(options->isDataOperationInProgress() && !TestEventLoop::waitFor([&] { return !options->isDataOperationInProgress(); }, 5000));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return QFile::exists(photos + QStringLiteral("/new name.png")) && !document->isSaving(); }));
    EXPECT_EQ(readFile(source), original);
}

// A name typed with the extension of another format the program writes is
// saved in that format under that name; a name without one gets the chosen
// format's extension.
TEST_F(SaveTest, TheTypedExtensionChoosesTheFormat)
{
    UserDefaults::standard().setValue(1, QStringLiteral("OutputImageFormat")); // PNG
    XSDocument* document = open(photo(QStringLiteral("holiday.png"), 100, 70));
    const struct {
        const char* typed;
        const char* written;
        qint64 formatIndex;
        const char* encoding;
    } cases[] = {
        {"a.jpg", "a.jpg", 0, "jpeg"},
        {"b.TIF", "b.TIF", 2, "tiff"},
        {"c.png", "c.png", 1, "png"},
        {"d", "d.png", 1, "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<bool> saved;
        document->runSavePanel([&](bool ok) { saved = ok; });
        GMSavePanel* panel = document->savePanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->formatExtensions(), QStringList{QStringLiteral("png")});
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        panel->selectFile(photos + QLatin1Char('/') + QString::fromLatin1(c.typed)); // the proposal unselected
        name->setText(QString::fromLatin1(c.typed)); // and the name typed, wherever the focus is
        panel->accept();
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        EXPECT_EQ(document->savePanelAccessoryViewController()->fileFormatIndex(), c.formatIndex);
        const QString written = photos + QLatin1Char('/') + QString::fromLatin1(c.written);
        EXPECT_EQ(QImageReader(written).format(), QByteArray(c.encoding)) << written.toStdString();
    }
}

// A menu save while a size estimate still runs waits for it to stop before
// it renders, so two large pictures are never made at once: the estimate the
// dialog started, and one that a change of the options replaced but that has
// not noticed yet. The estimates here are slow to notice that they were
// cancelled.
TEST_F(SaveTest, MenuSaveWaitsForARunningEstimateToStop)
{
    XSDocument* document = open(photo(QStringLiteral("holiday.png"), 100, 70));
    GMSavePanelAccessoryViewController* options = document->savePanelAccessoryViewController();
    // Shared with the estimate worker and the render, which may outlive a failed test.
    struct Gate {
        std::atomic<bool> running = false, release = false, renderedMeanwhile = false;
    };
    auto gate = std::make_shared<Gate>();
    struct OpenAtTheEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtTheEnd() { gate->release = true; }
    } openAtTheEnd{gate};
    options->setEncoder([gate](const GMTemplatePtr&, const QString&, const QSize&, const std::function<void(double)>&,
                               const std::function<bool()>&) -> std::optional<QByteArray> {
        gate->running = true;
        while (!gate->release)
            QThread::msleep(1);
        gate->running = false;
        return std::nullopt;
    });
    // The save's render draws this layer; it notes whether an estimate runs then.
    auto witness = std::make_shared<DrawWitness>([gate] {
        if (gate->running)
            gate->renderedMeanwhile = true;
    });
    document->docTemplate()->addTopmostLayer(witness);

    const struct {
        const char* name;
        bool optionsChanged;
        const char* target;
    } cases[] = {{"the dialog's estimate", false, "first.png"},
                 {"an estimate replaced by a change of options", true, "second.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gate->release = false;
        gate->renderedMeanwhile = false;
        const int drawsBefore = witness->draws();
        std::optional<bool> saved;
        document->runSavePanel([&](bool ok) { saved = ok; }); // the dialog starts the estimate
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return gate->running.load(); }));
        if (c.optionsChanged)
            options->setQuality(0.5); // the next estimate waits behind the running one
        GMSavePanel* panel = document->savePanel();
        ASSERT_TRUE(panel);
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        const QString target = photos + QLatin1Char('/') + QString::fromLatin1(c.target);
        panel->selectFile(target);                     // the proposal unselected
        name->setText(QString::fromLatin1(c.target)); // and the name typed, wherever the focus is
        panel->accept();
        EXPECT_EQ(panel->chosenFile(), target);
        EXPECT_TRUE(document->isSaving());
        // The save does not finish while the estimate runs...
        EXPECT_FALSE(TestEventLoop::waitFor(
            [&] { return saved.has_value() || gate->renderedMeanwhile.load(); }, 1500));
        // ...and once it stops, the picture is rendered and written.
        gate->release = true;
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return saved.has_value(); }));
        EXPECT_TRUE(*saved);
        EXPECT_FALSE(gate->renderedMeanwhile);
        EXPECT_GT(witness->draws(), drawsBefore);
        EXPECT_EQ(QImageReader(target).size(), QSize(100, 70));
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return !gate->running.load(); }));
    }
}

TEST_F(SaveTest, CancelledDialogKeepsTheLastSaveFolder)
{
    UserDefaults::standard().setValue(QStringLiteral("file:///somewhere"), QStringLiteral("LastSaveURL"));
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    std::optional<bool> result;
    document->runSavePanel([&](bool saved) { result = saved; });
    ASSERT_TRUE(document->savePanel());
    document->savePanel()->reject();
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("LastSaveURL")), QStringLiteral("file:///somewhere"));
}

// Printing to a PDF gives one page with the picture inside the page's
// printable rectangle, and a selected overlay prints without its handles.
TEST_F(SaveTest, PrintingToPdfGivesOnePageWithoutSelectionHandles)
{
    XSDocument* document = open(photo(QStringLiteral("orange.png"), 400, 300, QColor(255, 160, 0)));
    const QString overlayPicture = photo(QStringLiteral("yellow.png"), 50, 50, QColor(255, 255, 0));
    auto overlay = std::make_shared<GMImageOverlayLayer>();
    overlay->setImagePath(overlayPicture);
    ASSERT_TRUE(overlay->loadImage());
    document->docTemplate()->addTopmostLayer(overlay);
    overlay->setIsSelected(true);

    // Drawn for the screen, the selection shows its dark handles.
    const auto hasHandlePixels = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) < 100) // the handles' dark grey
                    return true;
            }
        return false;
    };
    {
        QImage screen(400, 300, QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::white);
        DrawingContext context(screen);
        document->docTemplate()->drawToRect(context, QRectF(0, 0, 400, 300), true, true);
        ASSERT_TRUE(hasHandlePixels(screen, screen.rect())) << "the test's selection draws no handles";
    }

    const QString pdf = TestFiles::newFolder() + QStringLiteral("/print.pdf");
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    std::optional<bool> result;
    document->printWithPrinter(printer, 1.0, [&](bool printed) { result = printed; });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ(sink->last(QStringLiteral("Usage")).value(QStringLiteral("Action")), QStringLiteral("Print"));

    QPdfDocument reader;
    ASSERT_EQ(reader.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(reader.pageCount(), 1);
    const QSizeF pagePoints = reader.pagePointSize(0);
    const QImage page = reader.render(0, pagePoints.toSize() * 2);
    ASSERT_FALSE(page.isNull());
    // The picture's bounding box: everything that is not white paper.
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.alpha() > 0 && (c.red() < 240 || c.green() < 240 || c.blue() < 240))
                box |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(box.isEmpty());
    const double scale = page.width() / pagePoints.width();
    const double margin = 20 / 25.4 * 72 * scale; // 20 mm in rendered pixels
    const QRectF printable = QRectF(page.rect()).adjusted(margin, margin, -margin, -margin);
    EXPECT_TRUE(printable.adjusted(-2, -2, 2, 2).contains(QRectF(box))) << "picture outside the printable area";
    EXPECT_GT(box.width(), printable.width() * 0.95); // fitted to the page's width
    EXPECT_FALSE(hasHandlePixels(page, box.adjusted(2, 2, -2, -2)));
}

// ---- A save killed in the middle ----

// Run in a child process: saves a large picture over the target, slowly
// enough that the parent can kill it in the middle of the write.
TEST(SaveKillHelper, SaveOverTheTarget)
{
    const QString target = qEnvironmentVariable("GILDMARK_KILL_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "runs only as the child of SaveTest.KilledSaveLeavesTheExistingFileIntact";
    AppDelegate::registerDefaults();
    const QString folder = TestFiles::newFolder();
    const QString source = folder + QStringLiteral("/big.bmp");
    // Noise does not compress, so the file is large and its write takes a while.
    QImage pixels(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < pixels.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(pixels.scanLine(y)), pixels.width());
    ASSERT_TRUE(pixels.save(source, "BMP"));
    XSDocument document;
    ASSERT_TRUE(document.readFromURL(QUrl::fromLocalFile(source)));
    std::optional<bool> result;
    document.saveToURL(QUrl::fromLocalFile(target), QSizeF(), 2, [&](bool saved) { result = saved; });
    TestEventLoop::waitFor([&] { return result.has_value(); }, 120000);
    QThread::sleep(120); // until killed
}

TEST(SaveKill, KilledSaveLeavesTheExistingFileIntact)
{
    const QString folder = TestFiles::newFolder();
    const QString target = folder + QStringLiteral("/framed.tiff");
    QImage original(20, 10, QImage::Format_RGB32);
    original.fill(Qt::magenta);
    ASSERT_TRUE(original.save(target, "TIFF"));
    const QByteArray before = readFile(target);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GILDMARK_KILL_TARGET"), target);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SaveKillHelper.SaveOverTheTarget")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Kill it while it writes its temporary file (named or unnamed), before
    // any commit: the child's open files show it.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
    auto writingTemporary = [&] {
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget();
            if (link.startsWith(folder + QLatin1Char('/')) && link != target
                && QFileInfo(fds + QLatin1Char('/') + fd).size() > 0)
                return true;
        }
        return false;
    };
    // The child is stopped while it is looked at, so what is seen is what it
    // is doing at that moment.
    const pid_t pid = pid_t(child.processId());
    bool killedMidWrite = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000 && child.state() == QProcess::Running) {
        ::kill(pid, SIGSTOP);
        QThread::usleep(300);
        if (writingTemporary()) {
            ::kill(pid, SIGKILL);
            ::kill(pid, SIGCONT);
            killedMidWrite = true;
            break;
        }
        ::kill(pid, SIGCONT);
        if (readFile(target) != before)
            break; // a save finished before the kill could happen
        QThread::msleep(1);
    }
    child.waitForFinished(10000);
    ASSERT_TRUE(killedMidWrite) << "the child's write was never seen";
    EXPECT_EQ(readFile(target), before);
}

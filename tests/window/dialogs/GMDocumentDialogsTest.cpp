// The dialogs a document asks its window for: the page set-up panel and the
// print dialog over the real document window; the save dialog and the close
// prompt over a plain window with the document's dialogs.
#include "AppDelegate.h"
#include "BareDocumentWindows.h"
#include "GMColorMatLayer.h"
#include "GMDocumentController.h"
#include "GMDocumentDialogs.h"
#include "GMPageSetupPanel.h"
#include "GMSavePanel.h"
#include "GMSavePanelAccessoryViewController.h"
#include "ScriptedAlertPresenter.h"
#include "TestDocumentWindow.h"
#include "TestEventLoop.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QThread>

#include <atomic>

namespace {

struct DocumentWindow : TestDocumentWindow {
    explicit DocumentWindow(const QString& photo)
    {
        Animations::setInstant(true);
        open(photo);
    }
    ~DocumentWindow() { close(); }
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

// Documents opened through the document controller, each in a plain window
// with the document's dialogs, as the document window makes them.
class SaveDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        photos = TestFiles::newFolder(QStringLiteral("photos"));
        // The documents' windows carry the save dialog and the close prompt.
        BareDocumentWindows::use(*settings, [](XSDocument& document, QWidget* window) {
            new GMDocumentDialogs(&document, scriptedAlerts(), window);
        });
    }
    void TearDown() override { BareDocumentWindows::closeAll(); }
    // The case's own settings, which its documents read and write.
    std::shared_ptr<AppSettings> settings = TestSettings::make();
    XSDocument* open(const QString& path)
    {
        XSDocument* document = GMDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(path), true);
        EXPECT_TRUE(document);
        return document;
    }
    QString photo(const QString& name, int width = 80, int height = 60)
    {
        const QString path = photos + QLatin1Char('/') + name;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    static GMSavePanel* savePanel(XSDocument* document)
    {
        return qobject_cast<GMSavePanel*>(document->savePanel());
    }

    QString photos;
};

} // namespace

// Page Setup keeps what was chosen: the panel opens with it again, the print
// dialog starts from it and the printed page follows it.
TEST(GMDocumentDialogs, PageSetupIsKeptAndPrintingFollowsIt)
{
    DocumentWindow w(writeTestPhoto(400, 300));
    XSDocument* document = w.document;
    const auto openPanel = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a closed panel goes
        document->runPageLayout();
        return document->window()->findChild<GMPageSetupPanel*>();
    };
    const int a5 = int(GMPageSetupPanel::offeredPaperSizes().indexOf(QPageSize::A5));
    GMPageSetupPanel* panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible()); // open, and the call has returned
    panel->landscapeButton()->click();
    panel->paperSizePopUp()->setCurrentIndex(a5);
    panel->accept();
    EXPECT_EQ(document->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(document->pageLayout().pageSize().id(), QPageSize::A5);

    panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->landscapeButton()->isChecked());
    EXPECT_EQ(panel->paperSizePopUp()->currentIndex(), a5);
    panel->portraitButton()->click();
    panel->reject(); // a cancelled panel changes nothing
    EXPECT_EQ(document->pageLayout().orientation(), QPageLayout::Landscape);

    const QString pdf = TestFiles::newFolder() + QStringLiteral("/page setup.pdf");
    XSDocument::sharedPrinter().setOutputFormat(QPrinter::PdfFormat);
    XSDocument::sharedPrinter().setOutputFileName(pdf);
    document->printDocument();
    auto* print = document->window()->findChild<QPrintDialog*>();
    ASSERT_TRUE(print);
    EXPECT_EQ(print->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    static_cast<QDialog*>(print)->accept();
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return QFile::exists(pdf) && !document->isSaving(); }));
    QPdfDocument reader;
    ASSERT_EQ(reader.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(reader.pageCount(), 1);
    const QSizeF page = reader.pagePointSize(0);
    const QSizeF a5Landscape = QPageSize(QPageSize::A5).sizePoints().transposed();
    EXPECT_NEAR(page.width(), a5Landscape.width(), 2);
    EXPECT_NEAR(page.height(), a5Landscape.height(), 2);
}

// The close prompt: Cancel keeps the document, Save opens the save dialog and
// keeps it while that is open, Don't Save closes it.
TEST_F(SaveDialogTest, ClosePromptOffersSaveCancelAndDontSave)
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
TEST_F(SaveDialogTest, SaveDialogWarnsBeforeReplacingThePhoto)
{
    settings->setOutputImageFormat(1);
    const QString source = photo(QStringLiteral("holiday.png"), 100, 70);
    XSDocument* document = open(source);
    document->runSavePanel();
    GMSavePanel* panel = savePanel(document);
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
TEST_F(SaveDialogTest, TheTypedExtensionChoosesTheFormat)
{
    settings->setOutputImageFormat(1); // PNG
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
        GMSavePanel* panel = savePanel(document);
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
TEST_F(SaveDialogTest, MenuSaveWaitsForARunningEstimateToStop)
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
        GMSavePanel* panel = savePanel(document);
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

TEST_F(SaveDialogTest, CancelledDialogKeepsTheLastSaveFolder)
{
    settings->setLastSaveURL(QStringLiteral("file:///somewhere"));
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    std::optional<bool> result;
    document->runSavePanel([&](bool saved) { result = saved; });
    ASSERT_TRUE(document->savePanel());
    document->savePanel()->reject();
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(settings->lastSaveURL().toString(), QStringLiteral("file:///somewhere"));
}

// The Quit action asks about each edited document, then the quit decision.
TEST_F(SaveDialogTest, QuitActionReviewsEditedDocuments)
{
    auto delegate = std::make_unique<AppDelegate>(
        TestFiles::newFolder(QStringLiteral("data")) + QStringLiteral("/Gildmark3"), scriptedAlertsPointer());
    delegate->applicationWillFinishLaunching();
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    XSDocument* document = open(photo(QStringLiteral("a.png")));
    document->updateChangeCount(XSDocument::ChangeType::Done);
    scriptedAlerts().scriptAnswer(1); // Cancel
    delegate->terminate();
    EXPECT_FALSE(delegate->lifecycle().isTerminating());
    EXPECT_EQ(controller->documents().size(), 1);
    scriptedAlerts().scriptAnswer(2); // Don't Save
    delegate->terminate();
    EXPECT_TRUE(delegate->lifecycle().isTerminating());
    EXPECT_EQ(scriptedAlerts().alerts.size(), 2);
}

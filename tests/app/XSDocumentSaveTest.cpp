#include "DocumentFixture.h"

#include "DataProvidedImage.h"
#include "DrawingContext.h"
#include "ExifTool.h"
#include "GMColorMatLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMSavePanelAccessoryViewController.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageProperties.h"
#include "StubLayers.h"
#include "TerminationSignals.h"
#include "TestEventLoop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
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
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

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
    EXPECT_EQ(QUrl(settings->lastSaveURL().toString()).toLocalFile(), folder);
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

// A custom proportional size (the other side worked out and rounded down to
// whole pixels) is covered by the design to every edge: no column or row of
// the picture is left transparent (dark in a JPEG).
TEST_F(SaveTest, CustomProportionalSizesAreCoveredToTheEdges)
{
    const QString path = photos + QStringLiteral("/large.jpg");
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::noise(3000, 2000)));
    XSDocument* document = open(path);
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !document->isPhotoLoading(); }));
    auto mat = std::make_shared<GMColorMatLayer>();
    mat->setLeftWidth(0.0731);
    mat->setRightWidth(0.0517);
    mat->setTopWidth(0.0613);
    mat->setBottomWidth(0.0844);
    document->docTemplate()->addTopmostFrameLayer(mat);
    GMSavePanelAccessoryViewController* options = document->savePanelAccessoryViewController();
    options->setTheTemplate(document->docTemplate());
    options->setPreFramedImageSize(document->docTemplate()->sizeOfPreFramedImage());
    options->setImageSizePopUpIndex(GMSavePanelAccessoryViewController::CustomProportional);
    const QString folder = TestFiles::newFolder(QStringLiteral("out"));
    const struct {
        bool byWidth;
        double pixels;
    } sizes[] = {{true, 1200}, {true, 8000}, {true, 777}, {false, 1001}, {false, 333}};
    for (const auto& size : sizes) {
        if (size.byWidth)
            options->setPixelWidth(size.pixels);
        else
            options->setPixelHeight(size.pixels);
        const QString target = folder + QStringLiteral("/framed %1.png").arg(size.pixels);
        ASSERT_TRUE(menuSave(document, target));
        const QImage back = QImageReader(target).read().convertToFormat(QImage::Format_ARGB32);
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(back.width()).arg(back.height()).toStdString());
        ASSERT_EQ(back.size(), options->exportImageSize());
        int clear = 0;
        for (int x = 0; x < back.width(); ++x)
            clear += (qAlpha(back.pixel(x, 0)) < 255) + (qAlpha(back.pixel(x, back.height() - 1)) < 255);
        for (int y = 0; y < back.height(); ++y)
            clear += (qAlpha(back.pixel(0, y)) < 255) + (qAlpha(back.pixel(back.width() - 1, y)) < 255);
        EXPECT_EQ(clear, 0) << "edge pixels not covered";
    }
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
    settings->setExportSizeModification(3);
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
    const QString folder = TestFiles::newFolder();
    const QString source = folder + QStringLiteral("/big.bmp");
    // Noise does not compress, so the file is large and its write takes a while.
    QImage pixels(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < pixels.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(pixels.scanLine(y)), pixels.width());
    ASSERT_TRUE(pixels.save(source, "BMP"));
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    XSDocument document(scriptedAlerts(), *settings, QMRAnalytics::sharedAnalytics());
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

// ---- A save past the file-size limit ----

// Run in a child process under a file-size limit: saves a picture larger than
// the limit, with the program's signal handling installed as the program
// installs it, and says what the save answered and which alert it showed.
TEST(FileSizeLimitHelper, SavePastTheLimit)
{
    const QString source = qEnvironmentVariable("GILDMARK_LIMIT_SOURCE");
    if (source.isEmpty())
        GTEST_SKIP() << "runs only as the child of SaveUnderAFileSizeLimit";
    TerminationSignals::install();
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    XSDocument document(scriptedAlerts(), *settings, QMRAnalytics::sharedAnalytics());
    ASSERT_TRUE(document.readFromURL(QUrl::fromLocalFile(source)));
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !document.isPhotoLoading(); }, 60000));
    std::optional<bool> result;
    document.saveToURL(QUrl::fromLocalFile(qEnvironmentVariable("GILDMARK_LIMIT_TARGET")), QSizeF(), 1,
                       [&](bool saved) { result = saved; });
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return result.has_value(); }, 120000));
    std::printf("saved %d\n", *result ? 1 : 0);
    for (const AlertPresenter::Alert& alert : scriptedAlerts().alerts)
        std::printf("alert %s: %s\n", qPrintable(alert.title), qPrintable(alert.message));
    std::fflush(stdout);
}

// Under a file-size limit (ulimit -f), a save that passes it fails like one on
// a full disk, with the system's reason, and the program goes on: the limit's
// signal does not end it.
TEST(SaveUnderAFileSizeLimit, TheSaveFailsWithItsReasonAndTheProgramGoesOn)
{
    const QString folder = TestFiles::newFolder();
    const QString source = folder + QStringLiteral("/noise.png");
    ASSERT_TRUE(TestImages::noise(1400, 1000).save(source, "PNG")); // about 4 MB, and as large saved again
    ASSERT_GT(QFileInfo(source).size(), 3'000'000);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GILDMARK_LIMIT_SOURCE"), source);
    environment.insert(QStringLiteral("GILDMARK_LIMIT_TARGET"), folder + QStringLiteral("/framed.png"));
    child.setProcessEnvironment(environment);
    child.setChildProcessModifier([] {
        struct rlimit limit {2000 * 1024, 2000 * 1024}; // ulimit -f 2000
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FileSizeLimitHelper.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray said = child.readAllStandardOutput();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("saved 0")) << said.toStdString();
    EXPECT_TRUE(said.contains("alert The picture could not be saved.: It could not be written:")) << said.toStdString();
    EXPECT_TRUE(said.contains(std::strerror(EFBIG))) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/framed.png")));
}

/*
 * Keeps one opened photo with its design, window, file URL and edited state, and saves or prints
 * the result. Photos arrive through importImage or readStartupImage; a load that fails later goes
 * back to the last whole photo, or closes the document. Both saves and printing fill a RenderJob
 * and pass it to runRender, which takes a snapshot of the design on the main thread, renders on a
 * worker and reports back on the main thread. Callbacks that may outlive the document hold it
 * through a QPointer. Closing asks first, then close() tears everything down once, guarded by
 * m_closed.
 */
#include "XSDocument.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "BundleResources.h"
#include "DataProvidedImage.h"
#include "DocumentDialogs.h"
#include "ExportFormat.h"
#include "GMDataFromTemplateOperation.h"
#include "GMDesignAnalytics.h"
#include "GMDesignSnapshot.h"
#include "GMDesignReport.h"
#include "GMDocumentController.h"
#include "GMExportJob.h"
#include "GMImageLayer.h"
#include "GMSavePanelAccessoryViewController.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "QMLongProcess.h"
#include "QMRAnalytics.h"
#include "Rounding.h"
#include "ScreenPlacement.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <QThread>
#include <QProgressBar>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// For the free functions here, which have no class tr(). The context is the class name, so their
// texts are translated together with those of the members.
QString tr(const char* text)
{
    return QCoreApplication::translate("XSDocument", text);
}

// Used both to find the bundled photo and, in sendLoadedImageEvent, to keep that photo out of the
// usage count; the comparison there is by file name alone.
const QString kStartupImageFileName = QStringLiteral("Startup_image.jpg");

// The user's prefix and suffix become part of a file name: no separator may
// turn them into a path.
QString withoutPathSeparators(QString text)
{
    // Both kinds of slash go on every platform, and so does the null character: "a/b" becomes
    // "ab". A text made of nothing else becomes empty and leaves the file name as it was.
    text.remove(QLatin1Char('/'));
    text.remove(QLatin1Char('\\'));
    text.remove(QChar(0));
    return text;
}

// Words for the analytics event of a save from the panel. They are not translated, so the reports
// read the same in every language.
QString menuSizeType(qint64 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("From original");
    case 1: return QStringLiteral("Custom proportional");
    case 2: return QStringLiteral("Custom");
    default: return QStringLiteral("BAD VALUE");
    }
}

// The same for a drag-out, whose setting has its own numbering: 1 means something else here than
// in menuSizeType. Any value outside 0 to 3 counts as "Fixed both".
QString dragOutSizeType(qint64 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("From original");
    case 1: return QStringLiteral("From viewed");
    case 2: return QStringLiteral("Fixed height");
    case 3: return QStringLiteral("Fixed width");
    default: return QStringLiteral("Fixed both");
    }
}

// The folder a "LastSaveURL" value names (a file URL or a plain path).
QString folderFromSetting(const QVariant& value)
{
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    const QUrl url(text);
    return url.isLocalFile() ? url.toLocalFile() : text;
}

// A size a render can be asked for: at least one pixel on each side and no
// more pixels than the engine renders. Answers the reason otherwise.
QString sizeProblem(const QSize& size)
{
    if (size.width() < 1 || size.height() < 1)
        return tr("The picture has no size to save.");
    // The sides are widened before they are multiplied: 50000 × 50000 is 2,500,000,000, which no
    // longer fits a 32-bit int and would slip past the limit.
    if (qint64(size.width()) * qint64(size.height()) > GMTemplate::kMaximumExportPixels)
        return tr("The picture is too large to save (%1 × %2 pixels). Choose a smaller size.")
            .arg(size.width())
            .arg(size.height());
    return {};
}

// Why a save to the URL at the size cannot start; empty when it can.
QString saveProblem(const QUrl& url, const QSize& size)
{
    // The URL is checked first, so a remote target is reported as such whatever the size.
    return url.isLocalFile() ? sizeProblem(size) : tr("Only local files can be written.");
}

QSize flooredSize(const QSizeF& size)
{
    auto side = [](double value) {
        // A side that is NaN, infinite, zero or negative becomes 0, which sizeProblem then refuses
        // with a message. Without this test the conversion to int below would be undefined for
        // such values.
        if (!std::isfinite(value) || value <= 0)
            return 0;
        // Capped before the conversion for the same reason: a side of 5e9 becomes 2147483647, and
        // the pixel limit then turns it down.
        return int(std::min(RoundDown(value), double(INT_MAX)));
    };
    return QSize(side(size.width()), side(size.height()));
}

// Shared between a render's worker and the main thread.
struct RenderState {
    // Atomic because the main thread sets it from the cancel block while the worker polls it. The
    // other fields need no lock: the main thread reads them once the worker has ended.
    std::atomic<bool> cancelRequested = false;
    bool ok = false;         // written by the worker before the finish, read after
    // Tells a stop the user asked for from a failure: the finished callbacks show no alert when it
    // is set.
    bool cancelled = false;
    QString cause;           // why it failed, for the user
};


// The worker's part of a save: encodes the rendered picture in the format
// straight into a temporary file beside the target as the bands are drawn,
// which replaces the target only once everything was written.
auto encodeAndWrite(const QString& uti, const QString& path)
{
    // Captures copies of the type and the path, since it runs later on the worker, when the
    // caller's arguments are gone.
    return [uti, path](GMExportJob& job, DataProvidedImage& image, RenderState& state) {
        // Looked up before anything is written, so an unknown type fails with the target file
        // untouched.
        const auto format = ImageFormatForTypeIdentifier(uti);
        if (!format) {
            state.cause = tr("The picture could not be encoded.");
            return false;
        }
        const GMExportResult written = job.writeFile(path, *format, image);
        if (!written) {
            // After a cancel the cause stays empty: runRender marks the run as cancelled and
            // nobody is shown a reason.
            if (!state.cancelRequested)
                state.cause = written.reason().isEmpty() ? tr("The file could not be written.") : written.reason();
            return false;
        }
        return true;
    };
}

// Called from the finished callbacks after a successful save, with "Menu" or "Drag-out" as the
// method. Sends two events: how the picture was saved, and what the design consists of.
void trackSave(QMRAnalytics& analytics, const QString& method, const QString& formatName, const QString& sizeType,
               const GMTemplate& design)
{
    analytics.track(QStringLiteral("Save"), {{QStringLiteral("Method"), method},
                                             {QStringLiteral("Format"), formatName},
                                             {QStringLiteral("Size Type"), sizeType}});
    analytics.track(QStringLiteral("Template"), GMDesignAnalytics::dictionaryForAnalytics(design));
}

} // namespace

// One save or print run: what to render and what to do with the pixels.
struct XSDocument::RenderJob {
    // In pixels. The three callers put it through sizeProblem before they call runRender, which
    // doesn't check it again.
    QSize size;
    double popUpDelay = 0.5;
    QString title;
    // Done on the worker with the rendered picture: answers success, or sets
    // the cause. Runs only when the render produced a picture.
    std::function<bool(GMExportJob& job, DataProvidedImage& image, RenderState& state)> use;
    // Estimates still running when the save starts; the worker waits for them.
    std::vector<std::shared_ptr<GMDataFromTemplateOperation>> pendingEstimates;
    // On the main thread once everything has ended.
    std::function<void(const RenderState& state)> finished;
};

XSDocument::XSDocument(AlertPresenter& alerts, AppSettings& settings, QMRAnalytics& analytics, QObject* parent)
    : QObject(parent), m_alerts(alerts), m_settings(settings), m_analytics(analytics),
      m_docTemplate(GMTemplate::create())
{
    // Set before windowControllerDidLoadNib connects the change signals, so naming the design
    // doesn't mark a new document as edited.
    m_docTemplate->setName(QStringLiteral("Doc Template"));
}

XSDocument::~XSDocument()
{
    // The pointer is null if the window has already been destroyed. The filter comes off first, so
    // that the events of the dying window don't reach eventFilter on a document that is being
    // destroyed itself.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

// ---- The window ----

void XSDocument::makeWindowControllers(const WindowFactory& factory)
{
    // One window per document: a second call does nothing. If the factory returns null the
    // document stays without a window, and a later call may try again.
    if (m_window || !factory)
        return;
    QWidget* window = factory(*this);
    if (!window)
        return;
    m_window = window;
    window->setAttribute(Qt::WA_DeleteOnClose, false); // the document decides when its window goes
    window->installEventFilter(this);
    updateWindowTitle();
}

void XSDocument::showWindows()
{
    if (!m_window)
        return;
    // Only a hidden window is moved; one already on show stays where the user put it.
    if (!m_window->isVisible())
        ScreenPlacement::keepOnScreen(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    GMDocumentController::sharedDocumentController()->setCurrentDocument(this);
}

void XSDocument::windowControllerDidLoadNib()
{
    // Connected once. A second pair of connections would count every change twice.
    if (!m_observing) {
        // Only this document's own design marks it as changed; the photo it
        // was opened with was loaded before, so that never counts as a change.
        m_observing = true;
        connect(m_docTemplate.get(), &GMTemplate::modelChanged, this, [this] { markAsDirty(); });
        connect(m_docTemplate.get(), &GMTemplate::layerChanged, this, [this] { markAsDirty(); });
    }
}

bool XSDocument::eventFilter(QObject* watched, QEvent* event)
{
    // A close event is swallowed and turned into performClose, which may ask and answer much
    // later. When the answer is yes, close() sets m_closed and removes this filter before it
    // closes the window, so that second close event goes through.
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate) {
            GMDocumentController::sharedDocumentController()->setCurrentDocument(this);
        } else if (event->type() == QEvent::Close && !m_closed) {
            // Closing the window closes the document, after asking.
            event->ignore();
            performClose();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- The design and its photo ----

bool XSDocument::loadPhoto(const QString& path, QString* error)
{
    // An empty path fails without setting a reason. Success means that the photo was taken on, not
    // that it is complete: its pixels may still be loading, which watchPhotoLoad follows.
    return !path.isEmpty() && m_docTemplate->importPhoto(path, photoScreenSize(), error);
}

QSize XSDocument::photoScreenSize() const
{
    // The largest the window's canvas can show the photo at; before there
    // is a window, the screen it will open on.
    if (m_photoViewSize) {
        // An empty answer, as from a canvas without a size yet, falls through to the screen.
        const QSize shown = m_photoViewSize();
        if (!shown.isEmpty())
            return shown;
    }
    QScreen* screen = m_window && m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    // Converts the screen's logical size to device pixels: 1440 × 900 at a ratio of 2 gives 2880 ×
    // 1800. Without any screen the size is empty.
    return screen ? (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize() : QSize();
}

bool XSDocument::isPhotoLoading() const
{
    // Asks the image of the current layer directly, whereas m_photoLoading follows the loads that
    // this document is watching.
    const auto photo = m_docTemplate->imageLayer();
    return photo && photo->image() && photo->image()->isLoading();
}

void XSDocument::watchPhotoLoad(const std::shared_ptr<GMImageLayer>& layer, std::optional<PhotoBefore> before)
{
    const auto image = layer ? layer->image() : nullptr;
    // An image that is already complete, or a missing one, can't fail later, so there is no
    // earlier state to keep.
    if (!image || !image->isLoading()) {
        m_photoLoading = false;
        m_photoBefore.reset();
        return;
    }
    m_photoLoading = true;
    m_photoBefore = std::move(before);
    // Held weakly so that the connection doesn't keep a replaced photo in memory. The handler
    // compares it with the current layer and ignores the outcome of a photo that is no longer
    // shown.
    const std::weak_ptr<GMImageLayer> weakLayer = layer;
    connect(image.get(), &QMImage::loadFinished, this, [this, weakLayer](bool loaded, const QString& error) {
        // A photo replaced while it loaded concerns nobody any more.
        const auto photo = m_docTemplate->imageLayer();
        if (!photo || photo != weakLayer.lock() || m_closed)
            return;
        std::optional<PhotoBefore> before = std::move(m_photoBefore);
        // Moving from an optional leaves it engaged, hence the reset. Both members are settled
        // before the failure handling and the signal below, because either may start another
        // import that stores its own values in them.
        m_photoBefore.reset();
        m_photoLoading = false;
        if (!loaded)
            photoFailedToLoad(error, before);
        emit photoLoadingFinished(loaded);
    });
}

void XSDocument::photoFailedToLoad(const QString& error, const std::optional<PhotoBefore>& before)
{
    // Comes first, while fileURL() still names the photo that failed; the steps below put the
    // earlier URL back.
    GMDocumentController::sharedDocumentController()->presentOpenError(
        fileURL().toLocalFile(), GMError{GMError::kGildmarkDomain, 1, tr("Image could not be opened"), error});
    if (before) {
        m_docTemplate->restorePhotoLayer(before->layer);
        const bool wasDefault = m_isDefaultImage;
        m_isDefaultImage = before->isDefaultImage;
        setFileURL(before->fileURL);
        m_fileType = before->fileType;
        if (wasDefault != m_isDefaultImage)
            emit defaultImageChanged(m_isDefaultImage);
        const bool wasEdited = isDocumentEdited();
        // Put back last: restoring the layer above can raise the design's change signals, which
        // markAsDirty counts. A document with 2 changes before the failed import has 2 again, and
        // the title and the signal follow only if the edited state differs.
        m_changeCount = before->changeCount;
        if (wasEdited != isDocumentEdited()) {
            updateWindowTitle();
            emit documentEditedChanged(isDocumentEdited());
        }
        emit imageImported();
        return;
    }
    // A document opened on this photo has nothing to show: it closes, or,
    // as the only document, shows the start-up photo rather than leave the
    // program without a window.
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    const bool onlyDocument = controller->documents().size() == 1 && controller->documents().first() == this;
    // The start-up photo is tried only for a sole document. If it can't be read either, control
    // goes on to close().
    if (onlyDocument && readStartupImage()) {
        // Swapping the photo can raise the change signals, yet the start-up photo is nothing the
        // user did, so the document counts as unedited.
        updateChangeCount(ChangeType::Cleared);
        return;
    }
    close();
}

void XSDocument::sendLoadedImageEvent(const QUrl& url)
{
    if (QFileInfo(url.toLocalFile()).fileName() != kStartupImageFileName)
        m_analytics.track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Loaded image")}});
}

bool XSDocument::readFromURL(const QUrl& url, GMError* error)
{
    // The plain reason from importImage is wrapped into a GMError under a general title. On
    // success the caller's error is left untouched.
    QString reason;
    if (!importImage(url, &reason)) {
        if (error)
            *error = GMError{GMError::kGildmarkDomain, 1, tr("Image could not be opened"), reason};
        return false;
    }
    return true;
}

bool XSDocument::readStartupImage(GMError* error)
{
    // The bundle's own small photo is loaded whole at once: a document never
    // has to go back from it.
    const QString path = BundleResources::pathForResource(kStartupImageFileName);
    if (path.isEmpty() || !m_docTemplate->importImage(path)) {
        if (error)
            *error = GMError{GMError::kGildmarkDomain, 1, tr("Image could not be opened"),
                             tr("The start-up photo “%1” is missing from the application's resources.")
                                 .arg(kStartupImageFileName)};
        return false;
    }
    // Forgets a load that was still under way. Its late result is ignored anyway, as its layer is
    // no longer the current one.
    m_photoLoading = false;
    m_photoBefore.reset();
    importImageSteps(QUrl::fromLocalFile(path));
    // These two steps have to follow importImageSteps, which clears the flag and sets the bundle's
    // path as the URL. With an empty URL the document is called "Untitled" and a save isn't
    // offered in the resources folder.
    m_isDefaultImage = true;
    setFileURL(QUrl());
    emit defaultImageChanged(true);
    return true;
}

bool XSDocument::importImage(const QUrl& url, QString* error)
{
    if (!url.isLocalFile()) {
        if (error)
            *error = tr("“%1” is not a file on this computer.").arg(url.toDisplayString());
        return false;
    }
    // A failure returns to the last photo that loaded whole, even when
    // another photo was still loading.
    std::optional<PhotoBefore> before = m_photoBefore;
    // Example: A is shown, B is still loading and C is chosen. The state kept is still A's, so if
    // C fails A returns, not the incomplete B. Had B finished, its state would be recorded here.
    // It is taken before loadPhoto replaces the layer and possibly raises the change count. A
    // document without a photo records nothing, and a failed load then ends in photoFailedToLoad's
    // second half.
    if (!m_photoLoading) {
        if (const auto photo = m_docTemplate->imageLayer())
            before = PhotoBefore{photo, m_fileURL, m_fileType, m_isDefaultImage, m_changeCount};
    }
    // A failure here leaves the URL, the flags and m_photoBefore alone. That is why m_photoBefore
    // was copied above and not moved: a load still under way may need it.
    if (!loadPhoto(url.toLocalFile(), error))
        return false;
    watchPhotoLoad(m_docTemplate->imageLayer(), std::move(before));
    return importImageSteps(url);
}

bool XSDocument::importImageSteps(const QUrl& url)
{
    sendLoadedImageEvent(url);
    const bool wasDefault = m_isDefaultImage;
    m_isDefaultImage = false;
    // The URL and the default flag are in place before imageImported goes out, so its listeners
    // read the new photo's state. The edited count isn't touched here.
    setFileURL(url);
    m_fileType.clear();
    if (wasDefault)
        emit defaultImageChanged(false);
    emit imageImported();
    return true;
}

void XSDocument::replaceTemplateWith(const GMTemplatePtr& other)
{
    if (!other)
        return;
    // The contents are replaced inside the existing template object. Its change signals stay
    // connected, and others that hold m_docTemplate, such as the save options, go on seeing the
    // current design.
    m_docTemplate->replaceDesignWith(other);
}

// ---- File and edited state ----

void XSDocument::setFileURL(const QUrl& url)
{
    // Setting the same URL again sends no signals.
    if (url == m_fileURL)
        return;
    m_fileURL = url;
    emit fileURLChanged(url);
    emit displayNameChanged(displayName());
    updateWindowTitle();
}

QString XSDocument::displayName() const
{
    if (m_fileURL.isValid() && !m_fileURL.isEmpty())
        return QFileInfo(m_fileURL.toLocalFile()).fileName();
    return tr("Untitled");
}

void XSDocument::updateChangeCount(ChangeType change)
{
    const bool wasEdited = isDocumentEdited();
    // Done adds one; any other change type sets the count back to 0. The signal and the title
    // follow only when the edited state flips, not on each change.
    m_changeCount = change == ChangeType::Done ? m_changeCount + 1 : 0;
    if (wasEdited != isDocumentEdited()) {
        updateWindowTitle();
        emit documentEditedChanged(isDocumentEdited());
    }
}

void XSDocument::markAsDirty()
{
    updateChangeCount(ChangeType::Done);
}

void XSDocument::updateWindowTitle()
{
    if (!m_window)
        return;
    // Qt shows "[*]" as the platform's modified mark while the window is flagged as modified and
    // hides it otherwise; setWindowModified needs this placeholder in the title.
    m_window->setWindowTitle(displayName() + QStringLiteral("[*]"));
    m_window->setWindowModified(isDocumentEdited());
}

// ---- Formats, names and extensions ----

QString XSDocument::formatUTIFromFormatIndex(qint64 index)
{
    return ExportFormat::forIndex(index).typeIdentifier;
}

QString XSDocument::formatNameFromFormatIndex(qint64 index)
{
    return ExportFormat::forIndex(index).name;
}

QString XSDocument::exportExtensionFromIndex(qint64 index)
{
    return ExportFormat::preferredExtensionForIndex(index);
}

QStringList XSDocument::formatExtensionsFromIndex(qint64 index)
{
    return ExportFormat::forIndex(index).extensions;
}

QString XSDocument::exportExtensionFromPreferences(const AppSettings& settings)
{
    return exportExtensionFromIndex(settings.outputImageFormat());
}

QString XSDocument::createExportFileName(const AppSettings& settings, const QString& path, bool addExtension)
{
    // Drops the last suffix only. With "_framed" as the appended text and "jpg" as the format's
    // extension, "photo.v2.png" becomes "photo.v2_framed.jpg".
    QString name = QFileInfo(path).completeBaseName();
    switch (settings.exportFilenameModification()) {
    case 1:
        name = withoutPathSeparators(settings.exportFilenamePrependText()) + name;
        break;
    case 2:
        name += withoutPathSeparators(settings.exportFilenameAppendText());
        break;
    default:
        break;
    }
    const QString extension = exportExtensionFromPreferences(settings);
    if (addExtension && !extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

QString XSDocument::proposedSaveFileName()
{
    // Without a file the name is built from "Untitled", with the modifications and the extension
    // from the settings.
    if (m_fileURL.isEmpty() || !m_fileURL.isLocalFile())
        return createExportFileName(m_settings, displayName(), true);
    const QFileInfo file(m_fileURL.toLocalFile());
    // The photo's own extension is kept when the format takes it (compared
    // exactly: "JPG" is not "jpg").
    if (savePanelAccessoryViewController()->formatExtensions().contains(file.suffix()))
        return createExportFileName(m_settings, file.fileName(), false) + QLatin1Char('.') + file.suffix();
    return createExportFileName(m_settings, file.fileName(), true);
}

QString XSDocument::proposedSaveFolder() const
{
    // Tries the photo's own folder, the folder of the last save, the desktop and at last the home
    // folder. Each of the first three is checked for existence, as a drive may be gone or a folder
    // deleted since.
    if (m_fileURL.isLocalFile()) {
        const QString folder = QFileInfo(m_fileURL.toLocalFile()).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    const QString last = folderFromSetting(m_settings.lastSaveURL());
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

// ---- Saving ----

GMSavePanelAccessoryViewController* XSDocument::savePanelAccessoryViewController()
{
    // Made on first use and owned by the document. Writing reads its size and format too, so a
    // save without a panel creates it as well.
    if (!m_accessory) {
        m_accessory = new GMSavePanelAccessoryViewController(this);
        m_accessory->setRepresentedObject(this);
    }
    return m_accessory;
}

bool XSDocument::prepareSavePanel(QFileDialog* panel)
{
    // Marks the panel as open: until it is cleared, runSavePanel refuses a second one and
    // canCloseDocument answers no.
    m_savePanel = panel;
    GMSavePanelAccessoryViewController* options = savePanelAccessoryViewController();
    options->setTheTemplate(m_docTemplate);
    // Set before proposedSaveFileName runs below, which asks these options for the format's
    // extensions while it takes the preferred extension from the settings; both then speak of the
    // same format.
    options->setFileFormatIndex(m_settings.outputImageFormat());
    // The setting is a percentage, the options take a fraction: 85 becomes 0.85.
    options->setQuality(double(m_settings.outputImageQuality()) / 100.0);
    const double dpi = m_docTemplate->exportMetadataForKey(ImageProperties::kDPIWidth).toDouble();
    // A missing value reads as 0 and, like NaN or anything below 1, gives 72; a fraction is cut
    // off, so 299.7 becomes 299.
    options->setDpi(std::isfinite(dpi) && dpi >= 1 ? std::trunc(dpi) : 72.0);
    options->setPreFramedImageSize(m_docTemplate->sizeOfPreFramedImage());
    panel->setDirectory(proposedSaveFolder());
    panel->selectFile(proposedSaveFileName());
    // Closing the dialog, whichever way, stops the estimate.
    connect(panel, &QDialog::finished, options, [options] { options->cancelDataOperation(); });
    return true;
}

void XSDocument::runSavePanel(SaveCompletion completion)
{
    // A request that can't be served still answers its completion with false, so a close waiting
    // for the save isn't left hanging. A panel already open is brought to the front instead.
    if (m_saving || m_savePanel || !m_dialogs) {
        if (m_savePanel)
            m_savePanel->raise();
        if (completion)
            completion(false);
        return;
    }
    QPointer<XSDocument> guard(this);
    m_dialogs->runSavePanel([guard, completion](const QString& file) {
        if (!guard)
            return;
        // Cleared before the completion runs, since a completion may close the document and
        // close() rejects a panel it still finds here.
        guard->m_savePanel = nullptr;
        if (file.isEmpty()) {
            if (completion)
                completion(false);
            return;
        }
        guard->saveToURL(QUrl::fromLocalFile(file), completion);
    });
}

void XSDocument::saveToURL(const QUrl& url, SaveCompletion completion)
{
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    // Remembered before the write, so the folder is offered next time even if this save fails.
    // Stored as a URL string, which folderFromSetting turns back into a path.
    m_settings.setLastSaveURL(QUrl::fromLocalFile(folder).toString());
    writeToURL(url, std::move(completion));
}

void XSDocument::writeToURL(const QUrl& url, SaveCompletion completion)
{
    m_savePanel = nullptr;
    GMSavePanelAccessoryViewController* options = savePanelAccessoryViewController();
    options->setTheTemplate(m_docTemplate);
    // The size is settled here, on the main thread, before the worker starts.
    options->cancelDataOperation();
    QSize size = options->exportImageSize();
    // The options have no size yet when no panel has prepared them. They are given the design's
    // own size and asked again; the cancel is repeated in case the new size set off another
    // estimate.
    if (size.isEmpty()) {
        options->setPreFramedImageSize(m_docTemplate->sizeOfPreFramedImage());
        options->cancelDataOperation();
        size = options->exportImageSize();
    }
    const QString path = url.toLocalFile();
    const QString problem = saveProblem(url, size);
    if (!problem.isEmpty()) {
        presentSaveError(path, problem);
        if (completion)
            completion(false);
        return;
    }
    // Copied into plain values now, because the options may change while the worker runs and the
    // finished callback reports what was really saved.
    const QString uti = options->formatUTI();
    const QString formatName = formatNameFromFormatIndex(options->fileFormatIndex());
    const QString sizeType = menuSizeType(options->imageSizePopUpIndex());

    RenderJob job;
    job.size = size;
    job.popUpDelay = 0.5;
    job.title = tr("Saving image");
    // The estimate was cancelled above (earlier ones when they were
    // replaced); the worker lets every one of them end before it renders, so
    // two large pictures are never made at once.
    job.pendingEstimates = options->unfinishedDataOperations();
    // Comes after the unfinished operations were collected: the job's shared pointers keep them
    // alive until the worker has waited for them.
    options->releaseDataOperation();
    job.use = encodeAndWrite(uti, path);
    QPointer<XSDocument> guard(this);
    job.finished = [guard, path, formatName, sizeType, completion](const RenderState& state) {
        if (guard) {
            if (state.ok) {
                trackSave(guard->m_analytics, QStringLiteral("Menu"), formatName, sizeType, *guard->m_docTemplate);
                // A save from the panel makes the document unedited. The drag-out save below
                // leaves the count alone, so closing still asks.
                guard->updateChangeCount(ChangeType::Cleared);
            } else if (!state.cancelled) {
                guard->presentSaveError(path, state.cause);
            }
        }
        if (completion)
            completion(state.ok);
    };
    runRender(job);
}

void XSDocument::saveToURL(const QUrl& url, const QSizeF& size, qint64 formatIndex, SaveCompletion completion)
{
    // An empty size means the design's own. Fractions are dropped before the check, so a side
    // below one pixel is refused and not rendered.
    const QSize pixels = flooredSize(size.isEmpty() ? m_docTemplate->sizeOfPreFramedImage() : size);
    const QString path = url.toLocalFile();
    const QString problem = saveProblem(url, pixels);
    if (!problem.isEmpty()) {
        presentSaveError(path, problem);
        if (completion)
            completion(false);
        return;
    }
    const QString uti = formatUTIFromFormatIndex(formatIndex);
    const QString formatName = formatNameFromFormatIndex(formatIndex);
    const QString sizeType =
        dragOutSizeType(m_settings.exportSizeModification());

    RenderJob job;
    job.size = pixels;
    job.popUpDelay = 0.3;
    job.title = tr("Saving image");
    job.use = encodeAndWrite(uti, path);
    QPointer<XSDocument> guard(this);
    job.finished = [guard, path, formatName, sizeType, completion](const RenderState& state) {
        if (guard) {
            if (state.ok) {
                trackSave(guard->m_analytics, QStringLiteral("Drag-out"), formatName, sizeType, *guard->m_docTemplate);
            } else if (!state.cancelled) {
                guard->presentSaveError(path, state.cause);
            }
        }
        if (completion)
            completion(state.ok);
    };
    runRender(job);
}

void XSDocument::runRender(const RenderJob& job)
{
    // From here to the finished block canCloseDocument answers no and runSavePanel refuses, so
    // neither gets in the way of the running job.
    setSaving(true);
    m_docTemplate->setExportMode(true);
    // Everything the worker reads is taken here: it never touches the live design.
    const std::shared_ptr<const GMDesignSnapshot> snapshot = GMDesignSnapshot::take(*m_docTemplate);
    // Shared by the worker, the cancel block and the finished block, so it outlives the document
    // if that goes away during the run.
    auto state = std::make_shared<RenderState>();
    auto process = QMLongProcess::create();
    process->setTotalCount(100);
    process->setWindowTitle(job.title);
    process->setProgressStringFormat(tr("Progress: %1%"));
    process->setWindowPopUpDelay(job.popUpDelay);
    process->setProgressRefreshDelay(0.1);
    process->setModalWindow(m_window);
    process->setCancelBlock([state] { state->cancelRequested = true; });

    QPointer<XSDocument> guard(this);
    auto finished = job.finished;
    process->setProcessFinishedBlock([guard, state, finished] {
        // Export mode and the saving flag are undone before the job's callback, which may close
        // the document or start the next save. The callback runs even without the document, so the
        // completion still hears the result.
        if (guard) {
            guard->m_docTemplate->setExportMode(false);
            guard->setSaving(false);
        }
        if (finished)
            finished(*state);
    });
    // The function below is handed to the process itself; a strong pointer captured in it could
    // form a cycle that keeps the process alive.
    std::weak_ptr<QMLongProcess> weakProcess = process;
    const QSize size = job.size;
    auto use = job.use;
    auto pendingEstimates = job.pendingEstimates;
    process->runInBackground([snapshot, state, weakProcess, size, use, pendingEstimates] {
        // A cancelled estimate that has not started will do nothing when it does.
        const auto executing = [](const std::shared_ptr<GMDataFromTemplateOperation>& estimate) {
            return estimate->isExecuting();
        };
        // Polls every 5 milliseconds on the worker, so the window stays responsive meanwhile.
        while (std::any_of(pendingEstimates.begin(), pendingEstimates.end(), executing))
            QThread::msleep(5);
        // A photo still loading is waited for: the picture is made from the
        // whole photo, never from the screen's rendition. A JPEG's bands are
        // drawn and encoded as its rows arrive.
        if (!snapshot->waitForPhotoPixels()) {
            state->cause = tr("The photo could not be read.");
            return;
        }
        auto progress = [weakProcess](double percent) {
            // Kept within 0 to 100 to match the total count of 100, so one count is one percent.
            if (auto p = weakProcess.lock())
                p->setProgressCount(qint64(RoundHalfAway(std::clamp(percent, 0.0, 100.0))));
        };
        auto cancel = [state] { return state->cancelRequested.load(); };
        QString failure;
        const bool ran = WorkerGuard::run("Rendering the picture to save", [&] {
            // The one report of a failed render is the alert the job's
            // finished callback shows with this cause.
            GMExportJob job(snapshot, QSizeF(size));
            GMExportResult rendered;
            auto image = job.renderImage(progress, cancel, &rendered);
            if (!image) {
                state->cause = rendered.reason();
            } else if (state->cancelRequested) {
                // The picture was made but the user no longer wants it: use isn't called, so no
                // file is written and nothing is printed.
                state->cancelled = true;
            } else {
                state->ok = use(job, *image, *state);
                // A failure after a cancel request counts as the cancel and stays silent. A
                // request that comes too late to stop the work leaves ok true, and the result is
                // reported as done.
                if (!state->ok && state->cancelRequested)
                    state->cancelled = true;
            }
        }, &failure);
        if (!ran) {
            // Overrules whatever the function had set before it was cut short, so an aborted run
            // is not reported as a success.
            state->ok = false;
            state->cause = tr("The picture could not be rendered: %1.").arg(failure);
        }
    });
}

void XSDocument::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged(saving);
}

void XSDocument::presentSaveError(const QString& path, const QString& cause)
{
    AlertPresenter::Alert alert;
    alert.title = tr("The picture could not be saved.");
    alert.subject = path;
    alert.message = tr("It could not be written: %1").arg(cause);
    alert.style = AlertPresenter::Style::Critical;
    alert.window = m_window;
    m_alerts.show(alert);
}

// ---- Closing ----

void XSDocument::canCloseDocument(std::function<void(bool shouldClose)> done)
{
    // Refuses without asking: a running job still has to report to this document, and an open
    // panel already waits for an answer.
    if (m_saving || m_savePanel) {
        done(false);
        return;
    }
    if (!isDocumentEdited()) {
        done(true);
        return;
    }
    if (!m_dialogs) {
        // No window to ask in, and none to save from.
        done(true);
        return;
    }
    QPointer<XSDocument> guard(this);
    m_dialogs->askToSaveChanges([guard, done = std::move(done)](DocumentDialogs::CloseAnswer answer) {
        // A document that went away meanwhile has nothing left to save.
        if (!guard) {
            done(true);
            return;
        }
        switch (answer) {
        case DocumentDialogs::CloseAnswer::Save:
            // The document closes only if the picture was really written; a cancelled panel or a
            // failed write keeps it open with its changes.
            guard->runSavePanel([done](bool saved) { done(saved); });
            break;
        case DocumentDialogs::CloseAnswer::DontSave:
            done(true);
            break;
        case DocumentDialogs::CloseAnswer::Cancel:
            done(false);
            break;
        }
    });
}

void XSDocument::performClose()
{
    // The question may stay open for a while, and another click on the close button comes back
    // here. m_closeRequested stops a second question, so each path that leaves the document open
    // has to reset it.
    if (m_closed || m_closeRequested)
        return;
    m_closeRequested = true;
    QPointer<XSDocument> guard(this);
    canCloseDocument([guard](bool shouldClose) {
        if (!guard)
            return;
        if (!shouldClose) {
            guard->m_closeRequested = false;
            return;
        }
        GMDocumentController* controller = GMDocumentController::sharedDocumentController();
        // With other documents open this one just closes. A sole document leaves the decision to
        // the controller, whose answer may also arrive later, hence the second check of the guard.
        if (controller->documents().size() != 1 || controller->documents().first() != guard) {
            guard->m_closeRequested = false;
            guard->close();
            return;
        }
        // The last document: the application's quit decision, which may ask.
        controller->askWhetherLastDocumentMayClose([guard](bool mayClose) {
            if (!guard)
                return;
            guard->m_closeRequested = false;
            if (mayClose)
                guard->close();
        });
    });
}

void XSDocument::close()
{
    if (m_closed)
        return;
    // Set first, because closing the window, rejecting the panel or a listener of the signal may
    // lead back here. documentWillClose goes out while the document still has its window and its
    // place in the controller's list.
    m_closed = true;
    emit documentWillClose(this);
    if (m_accessory)
        m_accessory->cancelDataOperation();
    if (m_savePanel)
        m_savePanel->reject();
    if (m_window) {
        // Removed before the window closes, or the filter would see the close event. Window and
        // document are then deleted later, not at once, since this may run inside the window's own
        // close event and under performClose's callbacks.
        m_window->removeEventFilter(this);
        m_window->close();
        m_window->deleteLater();
    }
    GMDocumentController::sharedDocumentController()->removeDocument(this);
    deleteLater();
}

// ---- Printing ----

QPrinter& XSDocument::sharedPrinter()
{
    // Made on first use, because a QPrinter needs the application object, and kept until the
    // process ends, so its destructor doesn't run after that object is gone.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void XSDocument::printWithPrinter(std::shared_ptr<QPrinter> printer, double scale,
                                  std::function<void(bool printed)> completion)
{
    m_analytics.track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Print")}});
    const QSize size = flooredSize(m_docTemplate->sizeFromOriginal());
    const QString problem = sizeProblem(size);
    // A missing printer ends quietly with false; a size that can't be rendered is explained to the
    // user.
    if (!printer || !problem.isEmpty()) {
        if (printer)
            m_alerts.show(tr("The picture could not be printed."), problem, {}, AlertPresenter::Style::Critical);
        if (completion)
            completion(false);
        return;
    }
    // Limits the scale to between 1 and 100 percent: 2.5 becomes 1.0, 0 becomes 0.01, and NaN or
    // infinity means full size.
    scale = std::isfinite(scale) ? std::clamp(scale, 0.01, 1.0) : 1.0;
    RenderJob job;
    job.size = size;
    job.popUpDelay = 0.5;
    job.title = tr("Printing");
    // QPainter may paint on a printer from any thread; the printer is left
    // alone on the main thread until the job ends.
    job.use = [printer, scale](GMExportJob&, DataProvidedImage& image, RenderState& state) {
        // Printing needs the whole bitmap in memory, unlike a save, which encodes band by band, so
        // running out of memory is reported here.
        if (image.bitmap().isNull()) {
            state.cause = image.drawingFailureReason().isEmpty() ? tr("There is not enough memory to draw the picture.")
                                                                 : image.drawingFailureReason();
            return false;
        }
        QPainter painter;
        if (!painter.begin(printer.get())) {
            state.cause = tr("The printer could not be opened.");
            return false;
        }
        // The painter's origin is the corner of the printable area, not of the paper, so the
        // rectangle is moved to (0, 0). Left in place, it would add the margins a second time.
        const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution()).translated(
            -printer->pageLayout().paintRectPixels(printer->resolution()).topLeft());
        // Fits the picture to the page, then applies the scale. On a printable area of 4800 × 6800
        // a 3000 × 2000 picture grows to 4800 × 3200; a scale of 0.5 makes it 2400 × 1600, and
        // centring puts its corner at (1200, 2600).
        const QSizeF picture = QSizeF(image.size()).scaled(page.size(), Qt::KeepAspectRatio)
                               * scale;
        const QRectF target(page.center() - QPointF(picture.width() / 2, picture.height() / 2), picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image.bitmap());
        return painter.end();
    };
    QPointer<XSDocument> guard(this);
    job.finished = [guard, completion](const RenderState& state) {
        // A cancelled print shows nothing. Unlike a save from the panel, a successful one leaves
        // the edited state as it is.
        if (guard && !state.ok && !state.cancelled)
            guard->m_alerts.show(tr("The picture could not be printed."), state.cause, {},
                                 AlertPresenter::Style::Critical);
        if (completion)
            completion(state.ok);
    };
    runRender(job);
}

// ---- Menu actions ----

void XSDocument::saveDocument()
{
    // Saving goes through the panel too, like Save As: the opened photo isn't overwritten without
    // the user choosing a file.
    runSavePanel();
}

void XSDocument::saveDocumentAs()
{
    runSavePanel();
}

void XSDocument::printDocument()
{
    if (!m_saving)
        emit printPanelRequested();
}

QPageLayout XSDocument::pageLayout() const
{
    // The document's own layout wins once it has one; until then it follows the printer that all
    // documents share.
    return m_pageLayout ? *m_pageLayout : sharedPrinter().pageLayout();
}

void XSDocument::runPageLayout()
{
    emit pageLayoutPanelRequested();
}

void XSDocument::generateDesignReport()
{
    // One report at a time per document. The flag is cleared in the callback, together with the
    // second busyRenderingChanged, so listeners get a true and a false for each run.
    if (m_reportRunning)
        return;
    m_reportRunning = true;
    emit busyRenderingChanged(true);
    QPointer<XSDocument> guard(this);
    GMDesignReport::open(*m_docTemplate, m_alerts, m_analytics, [guard](const QString&) {
        if (!guard)
            return;
        guard->m_reportRunning = false;
        emit guard->busyRenderingChanged(false);
    }, m_urlOpener);
}

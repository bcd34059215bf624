/*
 * Connects drag and drop on the canvas to the document. The constructor installs handlers on the
 * view: a drag that enters is judged by draggingEntered, and a drop goes to performDragOperation,
 * which imports a local file at once or has checkFileURL wait for a promised one; both ways end in
 * importPhoto. In the other direction startDragOut offers data whose callbacks produce the name
 * and the file when asked. The document and its design are looked up anew for each step instead of
 * being kept, so a handler works with the state at that moment.
 */
#include "GMDesignViewDragAndDrop.h"

#include "AlertPresenter.h"
#include "DrawingContext.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMDocumentWindowProtocol.h"
#include "GMTemplate.h"
#include "PromisedFileMimeData.h"
#include "StableFilePoller.h"
#include "TemporaryFolders.h"
#include "AppSettings.h"
#include "XSDocument.h"

#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace {

// The first file of a file-name drag; empty when the drag offers none.
QString firstLocalFile(const QMimeData* data)
{
    // Only the first URL counts: if it is remote the result is empty, even when a local file
    // follows it.
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

void showPasteError(AlertPresenter& alerts)
{
    alerts.show(QCoreApplication::translate("GMDesignView", "Paste Error"),
                QCoreApplication::translate("GMDesignView", "Sorry, but the paste operation failed"));
}

} // namespace

GMDesignViewDragAndDrop::GMDesignViewDragAndDrop(GMDesignViewController* canvas, AlertPresenter& alerts)
    : QObject(canvas), m_canvas(canvas), m_alerts(alerts)
{
    // The handlers live in the view and may be called after this object is gone, so they hold a
    // guarded pointer and refuse the drag or do nothing once it is null.
    if (GMDesignView* view = canvas ? canvas->designView() : nullptr) {
        QPointer<GMDesignViewDragAndDrop> self = this;
        view->setDropHandlers(
            [self](const QMimeData* data, Qt::DropActions actions, bool fromInside) {
                const auto owner = self ? self->design() : nullptr;
                return draggingEntered(data, actions, fromInside, owner && owner->isDrawing());
            },
            [self](const QMimeData* data) { return self && self->performDragOperation(data); });
        view->setDragOutHandler([self](QMouseEvent* event) {
            if (self)
                self->startDragOut(event);
        });
    }
}

GMDesignViewDragAndDrop::~GMDesignViewDragAndDrop() = default;

XSDocument* GMDesignViewDragAndDrop::document() const
{
    GMDocumentWindowProtocol* window = m_canvas ? m_canvas->documentWindow() : nullptr;
    return window ? window->document() : nullptr;
}

// The document's design takes precedence; the canvas's own is used only when there is no document.
std::shared_ptr<GMTemplate> GMDesignViewDragAndDrop::design() const
{
    if (XSDocument* doc = document())
        return doc->docTemplate();
    return m_canvas ? m_canvas->docTemplate() : nullptr;
}

void GMDesignViewDragAndDrop::setPromisePolling(int intervalMilliseconds, int timeLimitMilliseconds)
{
    m_pollInterval = intervalMilliseconds;
    m_pollLimit = timeLimitMilliseconds;
}

void GMDesignViewDragAndDrop::setDragExecutor(DragExecutor executor)
{
    m_dragExecutor = std::move(executor);
}

// ---- In ----

Qt::DropAction GMDesignViewDragAndDrop::draggingEntered(const QMimeData* data, Qt::DropActions possibleActions,
                                                        bool fromInsideApplication, bool designIsDrawing)
{
    // These refusals need no file access, so they come before the test that opens the file.
    if (designIsDrawing || fromInsideApplication || !(possibleActions & Qt::CopyAction) || !data)
        return Qt::IgnoreAction;
    const QString file = firstLocalFile(data);
    // A file that fails this test does not end the matter: the drag is still taken if it also
    // offers image data or a file promise.
    if (!file.isEmpty()) {
        if (QFileInfo(file).suffix() == QLatin1String("framing") || QImageReader(file).canRead())
            return Qt::CopyAction;
    }
    // Image data, or a URL list naming a picture.
    if (data->hasImage() || data->hasFormat(PromisedFileMimeData::kFilePromiseMimeType))
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

// Tests the design again because drawing may have begun since the drag entered. For a promised
// file, true means only that the wait has started; the import comes later and may still fail.
bool GMDesignViewDragAndDrop::performDragOperation(const QMimeData* data)
{
    const auto owner = design();
    if (!owner || owner->isDrawing() || !data)
        return false;
    // A promise is recognised only when the data is this class itself, not just by its format. The
    // const is cast away because the promise's files are asked for through this pointer.
    auto* promise = qobject_cast<PromisedFileMimeData*>(const_cast<QMimeData*>(data));
    const QString file = firstLocalFile(data);
    if (file.isEmpty() && !(promise && data->hasFormat(PromisedFileMimeData::kFilePromiseMimeType))) {
        showPasteError(m_alerts);
        return false;
    }
    if (!file.isEmpty()) {
        importPhoto(file, true);
        if (GMDesignView* view = m_canvas ? m_canvas->designView() : nullptr)
            view->update();
        return true;
    }
    // A promised file: asked for in a folder of our own, then awaited.
    const QString folder = TemporaryFolders::makeFolder();
    if (folder.isEmpty())
        return false;
    const QStringList names = promise->namesOfPromisedFilesDroppedAtDestination(folder);
    // Without a name there is nothing to wait for, so the folder is removed here; otherwise
    // checkFileURL takes charge of it.
    if (names.isEmpty()) {
        TemporaryFolders::removeFolder(folder);
        return false;
    }
    // The overlay goes up before the wait starts; both outcomes in checkFileURL take it down
    // again.
    if (m_canvas)
        m_canvas->showPause();
    checkFileURL(QDir(folder).filePath(names.first()), folder);
    return true;
}

// One wait at a time: a second drop ends the first one's poller, and its callbacks no longer run.
// As a child of this object the poller also ends with it.
void GMDesignViewDragAndDrop::checkFileURL(const QString& path, const QString& folder)
{
    if (m_poller)
        delete m_poller.data();
    auto* poller = new StableFilePoller(path, this);
    poller->setInterval(m_pollInterval);
    poller->setTimeLimit(m_pollLimit);
    m_poller = poller;
    connect(poller, &StableFilePoller::fileIsStable, this, [this, poller](const QString& file) {
        // The poller is still emitting the signal at this point, so it may not be deleted
        // directly.
        poller->deleteLater();
        // The folder stays until the application quits: the photo may still
        // be read from it.
        importPhoto(file, false);
        if (m_canvas)
            m_canvas->hidePause();
    });
    // Nothing was imported from the folder, so unlike the successful case it can go at once.
    connect(poller, &StableFilePoller::gaveUp, this, [this, poller, folder] {
        poller->deleteLater();
        TemporaryFolders::removeFolder(folder);
        if (m_canvas)
            m_canvas->hidePause();
        m_alerts.show(tr("The dropped file did not arrive."),
                      tr("The program that promised the file did not finish writing it."));
    });
    poller->start();
}

void GMDesignViewDragAndDrop::importPhoto(const QString& path, bool keepFileURL)
{
    GMDocumentWindowProtocol* window = m_canvas ? m_canvas->documentWindow() : nullptr;
    bool imported = false;
    // With its layout loaded the window does the whole import; otherwise the document imports the
    // photo and the image layer is selected here.
    if (window && window->isLayoutLoaded()) {
        // Imports, tells the user when the file is no photo, selects the photo.
        imported = window->replaceImageWithFile(path);
    } else if (XSDocument* doc = document()) {
        imported = doc->importImage(QUrl::fromLocalFile(path));
        const auto owner = design();
        if (imported && m_canvas && m_canvas->layersPaletteController() && owner)
            m_canvas->layersPaletteController()->selectLayer(owner->imageLayer());
    }
    // A received file is a temporary one: the document keeps no link to it.
    if (imported && !keepFileURL) {
        if (XSDocument* doc = document())
            doc->setFileURL(QUrl());
    }
}

// ---- Out ----

QString GMDesignViewDragAndDrop::promisedFileName() const
{
    XSDocument* doc = document();
    QString base = QStringLiteral("Untitled");
    // Only the last path component is used: a photo "holiday/beach.jpg" gives the base
    // "beach.jpg".
    if (doc && doc->fileURL().isLocalFile())
        base = QFileInfo(doc->fileURL().toLocalFile()).fileName();
    // Only a document's file is written (a canvas without one has nothing to name it after).
    return doc ? XSDocument::createExportFileName(doc->settings(), base, true) : base;
}

PromisedFileMimeData* GMDesignViewDragAndDrop::makeDragOutData()
{
    // The data can outlive this object, so the callbacks check a guarded pointer: afterwards the
    // name is empty and writing reports failure. The name is worked out when asked for, from the
    // settings of that moment.
    QPointer<GMDesignViewDragAndDrop> self = this;
    return new PromisedFileMimeData(
        [self] {
            if (!self)
                return QString();
            const QString name = self->promisedFileName();
            return name;
        },
        [self](const QString& path) { return self && self->writeDragOutFile(path); });
}

bool GMDesignViewDragAndDrop::writeDragOutFile(const QString& path)
{
    // Refuses while the document is already saving, so two saves do not overlap.
    XSDocument* doc = document();
    const auto owner = design();
    if (!doc || !owner || doc->isSaving())
        return false;
    m_dragSaveFilename = path;
    const AppSettings& settings = doc->settings();
    // The setting is a percentage and the design takes a fraction: 85 becomes 0.85.
    owner->setExportQuality(double(settings.outputImageQuality()) / 100.0);
    const QSizeF size = owner->exportSizeFromPreferencesWithLastDrawnSize(
        m_canvas ? m_canvas->lastDrawnSize() : QSizeF(), settings.exportSizePreferences());
    const qint64 format = settings.outputImageFormat();
    // The member is emptied before the save starts, so dragSaveFilename() is already empty while
    // the loop below runs.
    const QString file = m_dragSaveFilename;
    m_dragSaveFilename.clear();

    // The target reads the file as soon as this returns: wait for the save,
    // keeping the window responsive meanwhile.
    QEventLoop loop;
    // Three states: no value while the save runs, then true or false as it reported.
    auto done = std::make_shared<std::optional<bool>>();
    doc->saveToURL(QUrl::fromLocalFile(file), size, format, [done, &loop](bool saved) {
        *done = saved;
        loop.quit();
    });
    // If the callback has already run, its quit() came before the loop started and would have no
    // effect; entering the loop then would wait forever. User input is held back while it turns.
    if (!done->has_value())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Success needs both the save's own report and a file that exists.
    return done->value_or(false) && QFileInfo::exists(file);
}

void GMDesignViewDragAndDrop::startDragOut(QMouseEvent* event)
{
    const auto owner = design();
    if (!owner || !m_canvas)
        return;
    GMDesignView* view = m_canvas->designView();
    auto* drag = new QDrag(view);
    drag->setMimeData(makeDragOutData());

    // The drag shows the design at preview quality, 128 x 128.
    const double ratio = view->devicePixelRatioF();
    // The picture is made in device pixels: at a ratio of 1.5 it is 192 x 192. Scaling the context
    // by the same ratio lets the drawing below keep using 128 x 128 units.
    QImage picture(QSize(kDragImageSide, kDragImageSide) * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        DrawingContext context(picture);
        context.scale(ratio, ratio);
        const auto snapshot = owner->renderSnapshot();
        GMRenderOptions options;
        options.fullQuality = false;
        snapshot->drawSnapshotToRect(context, QRectF(0, 0, kDragImageSide, kDragImageSide), options);
    }
    // Set only after drawing, so that the context's own scaling is the only one in effect; from
    // here the picture counts as 128 units wide again, which the hot spot at its middle (64, 64)
    // relies on.
    picture.setDevicePixelRatio(ratio);
    drag->setPixmap(QPixmap::fromImage(picture));
    drag->setHotSpot(QPoint(kDragImageSide / 2, kDragImageSide / 2));
    Q_UNUSED(event);
    if (m_dragExecutor)
        m_dragExecutor(drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

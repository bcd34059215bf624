/*
 * Keeps the size of a picture to be saved both in the chosen unit and in whole pixels, and
 * restarts a background estimate of the encoded size when format, quality or size is set. Once the
 * design is set, setPreFramedImageSize supplies the framed size and proportion that the
 * proportional modes rely on. Size changes funnel through setWidth and setHeight, which end in
 * restartDataOperation. That cancels the previous estimate, takes a snapshot and queues the work
 * on one worker shared by the whole process. Results return as queued calls on the main thread and
 * count only while their operation is still the current one.
 */
#include "GMSavePanelAccessoryViewController.h"

#include "DataProvidedImage.h"
#include "ExportFormat.h"
#include "GMDataFromTemplateOperation.h"
#include "ImageProperties.h"
#include "Rounding.h"
#include "StringExtras.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"
#include "XSDocument.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace {

// The one worker of every estimate: an estimate at a time, in the order asked.
// It lives as long as the process; a cancelled estimate ends within a layer or
// a row, so nothing ever waits long for it. An estimate still running when the
// application object goes away is awaited then: it encodes on the application's
// thread pool, which goes with it.
QThreadPool& estimateQueue()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        // A post routine is a plain function without captures, so it reaches the pool through
        // estimateQueue() again. clear() first drops estimates that have not started, which leaves
        // at most the running one to wait for.
        qAddPostRoutine([] {
            estimateQueue().clear();
            estimateQueue().waitForDone();
        });
        return made;
    }();
    return *pool;
}

// A value converted from whole pixels and back lands a hair below the whole
// number it came from; this much is never a real part of a pixel.
double floorWithTolerance(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The nudge grows with the value: at 1000 it is 0.000001, so 999.9999999 becomes 1000 while
    // 999.5 still becomes 999.
    return RoundDown(value + 1e-9 * std::max(1.0, std::abs(value)));
}

} // namespace

GMSavePanelAccessoryViewController::GMSavePanelAccessoryViewController(QObject* parent)
    : QObject(parent), m_queue(&estimateQueue()), m_encoder(&GMSavePanelAccessoryViewController::renderAndEncode)
{
}

GMSavePanelAccessoryViewController::~GMSavePanelAccessoryViewController()
{
    // This only asks the estimate to stop and does not wait for it. The queued task shares
    // ownership of the operation, and its callbacks test a QPointer to this object, so both may
    // outlast it.
    cancelDataOperation();
}

XSDocument* GMSavePanelAccessoryViewController::representedObject() const
{
    return m_document;
}

void GMSavePanelAccessoryViewController::setRepresentedObject(XSDocument* document)
{
    // Storing the document recomputes nothing; the framed size changes only when
    // setPreFramedImageSize is called next.
    m_document = document;
}

QFileDialog* GMSavePanelAccessoryViewController::savePanel() const
{
    return m_savePanel;
}

void GMSavePanelAccessoryViewController::setSavePanel(QFileDialog* panel)
{
    m_savePanel = panel;
}

// ---- Format and quality ----

void GMSavePanelAccessoryViewController::setFileFormatIndex(qint64 index)
{
    m_fileFormatIndex = index;
    emit fileFormatIndexChanged(index);
    // The index must be stored before this call, because the new estimate reads its type from
    // formatUTI().
    restartDataOperation();
}

void GMSavePanelAccessoryViewController::setFileFormatFromExtension(const QString& extension)
{
    const ExportFormat* row = ExportFormat::forExtension(extension);
    // Setting the format already in use would throw away a running estimate for nothing.
    if (row && row->storedIndex != m_fileFormatIndex)
        setFileFormatIndex(row->storedIndex);
}

bool GMSavePanelAccessoryViewController::showQuality() const
{
    const ExportFormat* row = ExportFormat::forStoredIndex(m_fileFormatIndex);
    return row && row->hasQuality;
}

QStringList GMSavePanelAccessoryViewController::formatExtensions() const
{
    return ExportFormat::forIndex(m_fileFormatIndex).extensions;
}

QString GMSavePanelAccessoryViewController::formatUTI() const
{
    return ExportFormat::forIndex(m_fileFormatIndex).typeIdentifier;
}

void GMSavePanelAccessoryViewController::setQuality(double quality)
{
    m_quality = quality;
    emit qualityChanged(quality);
    if (m_template)
        m_template->setExportQuality(quality);
    // The estimate renders a snapshot of the template, so the quality has to reach the template
    // before the restart.
    restartDataOperation();
}

void GMSavePanelAccessoryViewController::setDpi(double dpi)
{
    // A resolution under one pixel per inch would divide the units by nothing.
    m_dpi = std::isfinite(dpi) ? std::max(dpi, 1.0) : 72.0;
    emit dpiChanged(m_dpi);
    if (m_template) {
        m_template->setMetadataValue(m_dpi, ImageProperties::kDPIWidth);
        m_template->setMetadataValue(m_dpi, ImageProperties::kDPIHeight);
    }
    // In a physical unit the size on paper stays and the pixel count follows: 10 inches is 720
    // pixels at 72 dpi and 3000 at 300. In pixels the size does not depend on the resolution, so
    // nothing is recalculated and no estimate starts.
    if (m_unitsPopUpIndex != Pixels) {
        setPixelWidth(convertToPixelsFrom(m_width, m_unitsPopUpIndex));
        // In the other modes setWidth has already derived the height from the proportion.
        if (m_imageSizePopUpIndex == Custom)
            setPixelHeight(convertToPixelsFrom(m_height, m_unitsPopUpIndex));
    }
}

// ---- Sizes ----

void GMSavePanelAccessoryViewController::assignWidth(double width)
{
    // The four assign methods store and announce one value, without touching the other side or the
    // estimate. setWidth and setHeight use them for the side they derive; calling each other
    // instead would recurse without end.
    m_width = width;
    emit widthChanged(width);
}

void GMSavePanelAccessoryViewController::assignHeight(double height)
{
    m_height = height;
    emit heightChanged(height);
}

void GMSavePanelAccessoryViewController::assignPixelWidth(double pixels)
{
    m_pixelWidth = pixels;
    emit pixelWidthChanged(pixels);
}

void GMSavePanelAccessoryViewController::assignPixelHeight(double pixels)
{
    m_pixelHeight = pixels;
    emit pixelHeightChanged(pixels);
}

void GMSavePanelAccessoryViewController::setWidth(double width)
{
    assignWidth(width);
    assignPixelWidth(convertToPixelsFrom(width, m_unitsPopUpIndex));
    // Before a framed size is known the aspect ratio is 0, and the height is then left as it is.
    if (m_imageSizePopUpIndex != Custom && m_aspectRatio > 0 && std::isfinite(m_aspectRatio)) {
        // Exact comparison works because both numbers are whole: one was rounded down, the other
        // rounded to the nearest pixel.
        if (m_imageSizePopUpIndex == OriginalSize && m_pixelWidth == m_sizeBasedOnOriginal.width()) {
            // The framed size itself, not a floor of a division that may lose a pixel.
            assignPixelHeight(m_sizeBasedOnOriginal.height());
            assignHeight(convertFromPixelsTo(m_pixelHeight, m_unitsPopUpIndex));
        } else {
            // With a ratio of 1.5, a width of 1000 pixels gives 666.67, cut to 666. In inches the
            // fraction stays in the field: 10 wide gives 6.667 high, which is 480 pixels at 72
            // dpi.
            double height = width / m_aspectRatio;
            if (m_unitsPopUpIndex == Pixels)
                height = RoundDown(height);
            assignHeight(height);
            assignPixelHeight(convertToPixelsFrom(height, m_unitsPopUpIndex));
        }
    }
    restartDataOperation();
}

// Mirrors setWidth, with the height leading: the width is the height times the ratio, and the
// framed width is taken directly when the height matches the framed height.
void GMSavePanelAccessoryViewController::setHeight(double height)
{
    assignHeight(height);
    assignPixelHeight(convertToPixelsFrom(height, m_unitsPopUpIndex));
    if (m_imageSizePopUpIndex != Custom && m_aspectRatio > 0 && std::isfinite(m_aspectRatio)) {
        if (m_imageSizePopUpIndex == OriginalSize && m_pixelHeight == m_sizeBasedOnOriginal.height()) {
            assignPixelWidth(m_sizeBasedOnOriginal.width());
            assignWidth(convertFromPixelsTo(m_pixelWidth, m_unitsPopUpIndex));
        } else {
            double width = height * m_aspectRatio;
            if (m_unitsPopUpIndex == Pixels)
                width = RoundDown(width);
            assignWidth(width);
            assignPixelWidth(convertToPixelsFrom(width, m_unitsPopUpIndex));
        }
    }
    restartDataOperation();
}

void GMSavePanelAccessoryViewController::setPixelWidth(double pixels)
{
    assignPixelWidth(floorWithTolerance(pixels));
    // The unrounded value is converted, so the field can keep a fraction that the pixel count
    // drops: 100.7 in pixel units shows a width of 100.7 and a pixel width of 100.
    setWidth(convertFromPixelsTo(pixels, m_unitsPopUpIndex));
}

void GMSavePanelAccessoryViewController::setPixelHeight(double pixels)
{
    assignPixelHeight(floorWithTolerance(pixels));
    setHeight(convertFromPixelsTo(pixels, m_unitsPopUpIndex));
}

void GMSavePanelAccessoryViewController::setImageSizePopUpIndex(qint64 mode)
{
    m_imageSizePopUpIndex = mode;
    emit imageSizePopUpIndexChanged(mode);
    // The mode is already stored, so setWidth takes the framed height along with the width.
    // Switching to another mode keeps the current numbers as the starting point for edits.
    if (mode == OriginalSize)
        setPixelWidth(m_sizeBasedOnOriginal.width());
}

void GMSavePanelAccessoryViewController::setUnitsPopUpIndex(qint64 units)
{
    // The new unit must be in place first, since setWidth and setHeight convert back to pixels
    // with it. The pixels are what stays: 720 at 72 dpi reads as 10 inches, then as 25.4
    // centimetres.
    m_unitsPopUpIndex = units;
    emit unitsPopUpIndexChanged(units);
    const double pixelHeight = m_pixelHeight;
    setWidth(convertFromPixelsTo(m_pixelWidth, units));
    if (m_imageSizePopUpIndex == Custom)
        setHeight(convertFromPixelsTo(pixelHeight, units));
}

void GMSavePanelAccessoryViewController::setPreFramedImageSize(const QSizeF& size)
{
    m_preFramedSize = size;
    // Without a usable size or a design this stays at QSizeF's default of -1 by -1. The ratio then
    // becomes 0, which switches the proportional step off, and exportImageSize gives a width of 0,
    // too small for an estimate.
    QSizeF framed;
    if (m_template && size.width() > 0 && size.height() > 0)
        framed = m_template->finalRectFromStartRect(QRectF(QPointF(0, 0), size)).size();
    else if (m_document && size.width() > 0 && size.height() > 0)
        framed = m_document->docTemplate()->finalRectFromStartRect(QRectF(QPointF(0, 0), size)).size();
    m_sizeBasedOnOriginal = QSizeF(RoundHalfAway(framed.width()), RoundHalfAway(framed.height()));
    // The design's own proportion, not the rounded sizes': a proportional side
    // worked out from those can miss the design's by pixels on a large picture
    // (8000 wide: 2 px), leaving transparent edges the drawing cannot cover.
    m_aspectRatio = m_sizeBasedOnOriginal.height() > 0 && framed.height() > 0 ? framed.width() / framed.height() : 0.0;
    setPixelWidth(m_sizeBasedOnOriginal.width());
}

QSize GMSavePanelAccessoryViewController::exportImageSize() const
{
    auto side = [](double value) {
        if (!std::isfinite(value) || value <= 0)
            return 0;
        // The cap comes before the cast because converting a double beyond the range of int is
        // undefined.
        return int(std::min(RoundDown(value), double(INT_MAX)));
    };
    // The framed size is used directly, so the exported size does not depend on the unit or on
    // rounding in the fields.
    if (m_imageSizePopUpIndex == OriginalSize && !m_sizeBasedOnOriginal.isEmpty())
        return QSize(side(m_sizeBasedOnOriginal.width()), side(m_sizeBasedOnOriginal.height()));
    return QSize(side(m_pixelWidth), side(m_pixelHeight));
}

double GMSavePanelAccessoryViewController::convertFromPixelsTo(double pixels, qint64 units) const
{
    switch (units) {
    // setDpi keeps the resolution at 1 or more, so these divisions never meet zero. An unknown
    // unit is treated as pixels.
    case Inches: return pixels / m_dpi;
    case Centimetres: return pixels / m_dpi * 2.54;
    case Millimetres: return pixels / m_dpi * 25.4;
    default: return pixels;
    }
}

double GMSavePanelAccessoryViewController::convertToPixelsFrom(double value, qint64 units) const
{
    switch (units) {
    case Inches: return floorWithTolerance(value * m_dpi);
    // For example, 10 centimetres at 300 dpi is 1181.1, which gives 1181 pixels.
    case Centimetres: return floorWithTolerance(value * m_dpi / 2.54);
    case Millimetres: return floorWithTolerance(value * m_dpi / 25.4);
    default: return floorWithTolerance(value);
    }
}

// ---- Field edits ----

void GMSavePanelAccessoryViewController::setNilValueForKey(const QString& key)
{
    // The defaults pass through the ordinary setters, so the other side follows and the estimate
    // restarts where they do so. The 16 counts in the current unit, so it can mean 16 inches.
    // Other keys are ignored.
    if (key == QLatin1String("width"))
        setWidth(16.0);
    else if (key == QLatin1String("height"))
        setHeight(16.0);
    else if (key == QLatin1String("dpi"))
        setDpi(72.0);
}

double GMSavePanelAccessoryViewController::validateWidth(double value)
{
    // The whole part decides: 0.5 becomes 1, while 1.5 is returned unchanged.
    if (!std::isfinite(value) || std::trunc(value) <= 0)
        return 1.0;
    return value;
}

void GMSavePanelAccessoryViewController::textFieldEdited()
{
    // The signals are sent although no value changed, so that the fields refresh; going through
    // the setters would restart the estimate.
    emit widthChanged(m_width);
    emit heightChanged(m_height);
    emit dpiChanged(m_dpi);
}

// ---- Estimate ----

void GMSavePanelAccessoryViewController::setFileSize(const QString& text)
{
    if (m_fileSize == text)
        return;
    m_fileSize = text;
    emit fileSizeChanged(text);
}

void GMSavePanelAccessoryViewController::setEstimating(bool estimating, double percent)
{
    m_estimating = estimating;
    // operationProgress measures its next step from this value, so a restart has to set it back to
    // 0.
    m_lastProgress = percent;
    emit estimateChanged(estimating, percent);
}

void GMSavePanelAccessoryViewController::cancelDataOperation()
{
    if (m_dataOperation)
        m_dataOperation->cancel();
}

void GMSavePanelAccessoryViewController::releaseDataOperation()
{
    // Ended estimates are dropped here, which keeps the list from growing with every edit.
    std::erase_if(m_releasedOperations, [](const std::weak_ptr<GMDataFromTemplateOperation>& operation) {
        const auto held = operation.lock();
        return !held || held->isFinished();
    });
    // Releasing does not cancel. Cancel first, because cancelDataOperation can no longer reach the
    // operation once it has been released.
    if (m_dataOperation && !m_dataOperation->isFinished())
        m_releasedOperations.push_back(m_dataOperation);
    m_dataOperation.reset();
}

std::vector<std::shared_ptr<GMDataFromTemplateOperation>> GMSavePanelAccessoryViewController::unfinishedDataOperations() const
{
    std::vector<std::shared_ptr<GMDataFromTemplateOperation>> unfinished;
    for (const auto& released : m_releasedOperations) {
        // The weak pointer is locked once and the result kept, so the operation cannot vanish
        // between the test and its use.
        if (auto operation = released.lock(); operation && !operation->isFinished())
            unfinished.push_back(std::move(operation));
    }
    if (m_dataOperation && !m_dataOperation->isFinished())
        unfinished.push_back(m_dataOperation);
    return unfinished;
}

bool GMSavePanelAccessoryViewController::isDataOperationInProgress() const
{
    return m_dataOperation && !m_dataOperation->isFinished();
}

void GMSavePanelAccessoryViewController::restartDataOperation()
{
    cancelDataOperation();
    releaseDataOperation();
    setEstimating(true, 0);
    setFileSize(tr("Calculating..."));

    const QSize size = exportImageSize();
    // Both sides count bytes: 8192 by 8192 is exactly the limit and is still estimated, 8193 by
    // 8192 is skipped.
    if (qint64(size.width()) * qint64(size.height()) * 4 * 2 > kMaximumEstimatePixels * 8) {
        setFileSize(tr("Skipped."));
        setEstimating(false, 0);
        return;
    }
    if (size.width() < kMinimumEstimateSide || size.height() < kMinimumEstimateSide || !m_template) {
        setFileSize(QStringLiteral("-"));
        setEstimating(false, 0);
        return;
    }

    QPointer<GMSavePanelAccessoryViewController> guard(this);
    // The blocks name their operation by address; it is set before the run.
    auto key = std::make_shared<std::weak_ptr<GMDataFromTemplateOperation>>();
    // Progress is passed on only in steps of more than 2 percent, decided on
    // the worker so that the main thread is not flooded.
    auto lastSent = std::make_shared<std::atomic<double>>(0.0);
    auto progress = [guard, key, lastSent](double percent) {
        // After 0, a report of 2 is dropped and 2.1 is sent; the next one must then exceed 4.1.
        if (percent <= lastSent->load() + 2.0)
            return;
        lastSent->store(percent);
        std::shared_ptr<GMDataFromTemplateOperation> operation = key->lock();
        // The queued call holds the operation itself, so its address cannot be reused by a newer
        // estimate before operationProgress compares it.
        QMetaObject::invokeMethod(
            qApp, [guard, operation, percent] {
                if (guard)
                    guard->operationProgress(operation.get(), percent);
            },
            Qt::QueuedConnection);
    };
    auto finished = [guard, key](GMDataFromTemplateOperation&) {
        std::shared_ptr<GMDataFromTemplateOperation> operation = key->lock();
        QMetaObject::invokeMethod(
            qApp, [guard, operation] {
                if (guard)
                    guard->operationFinished(operation.get());
            },
            Qt::QueuedConnection);
    };
    auto operation = std::make_shared<GMDataFromTemplateOperation>(
        m_template->renderSnapshot(), formatUTI(), size, [] { return false; }, progress, finished, m_encoder);
    *key = operation;
    // The operation becomes current before it is started, otherwise its first reports would be
    // taken for those of an old estimate.
    m_dataOperation = operation;
    // The task's own reference keeps the operation alive after a restart has released it.
    WorkerGuard::start("Estimating the size of the saved file", [operation] {
        WorkerThreads::enter(WorkerThreads::Kind::Background);
        operation->main();
    }, {}, m_queue);
}

void GMSavePanelAccessoryViewController::operationProgress(GMDataFromTemplateOperation* operation, double percent)
{
    // Calls queued by a replaced estimate can still arrive after the restart; they must not move
    // the new one's percentage.
    if (m_dataOperation.get() != operation || !m_estimating)
        return;
    if (percent > m_lastProgress + 2.0)
        setEstimating(true, percent);
}

void GMSavePanelAccessoryViewController::operationFinished(GMDataFromTemplateOperation* operation)
{
    if (m_dataOperation.get() != operation)
        return;
    const auto data = operation->imageData();
    // An estimate that yields no data or empty data shows a dash, the same as one that was too
    // small to run.
    setFileSize(data && !data->isEmpty() ? stringFromFileSize(quint64(data->size())) : QStringLiteral("-"));
    setEstimating(false, m_lastProgress);
}

std::optional<QByteArray> GMSavePanelAccessoryViewController::renderAndEncode(
    const GMTemplatePtr& snapshot, const QString& uti, const QSize& size, const std::function<void(double)>& progress,
    const std::function<bool()>& cancelled)
{
    // This runs on the worker, so it works from its arguments alone and touches no member of the
    // controller.
    if (!snapshot)
        return std::nullopt;
    auto image = snapshot->newDataProvidedCGImageOfSize(
        QSizeF(size), [progress](GMTemplate*, double percent) { progress(percent); },
        [cancelled](GMTemplate*) { return cancelled(); });
    // Cancellation is tested again here because the encoding that follows is given no cancel test
    // of its own.
    if (!image || cancelled())
        return std::nullopt;
    return snapshot->newDataOfUti(uti, *image);
}

bool GMSavePanelAccessoryViewController::waitForDataOperation(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // Events must be served while waiting, since the results arrive as queued calls on this
    // thread. Each pass is limited to 10 ms so that the deadline is checked often.
    while (isDataOperationInProgress() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The finished block's hand-over to this thread may still be queued.
    QCoreApplication::processEvents();
    return !isDataOperationInProgress();
}

bool GMSavePanelAccessoryViewController::stopEstimates(int milliseconds)
{
    // The wait covers the estimates of every controller, as they share the queue, and cancels none
    // of them. It answers false if the time runs out first.
    return estimateQueue().waitForDone(milliseconds);
}

// The export entry points of GMTemplate: each takes a snapshot of the design
// and hands the work to an export job (GMExportJob), which renders, encodes
// and writes and answers what became of it; the metadata written with the
// picture.
#include "GMTemplate.h"

#include "DataProvidedImage.h"
#include "DrawingContext.h"
#include "GMBandRenderer.h"
#include "GMDesignSnapshot.h"
#include "GMExportJob.h"
#include "GMImageLayer.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "QMImage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QUrl>

namespace {

// Runs fn on the design's own thread and answers its result: directly when
// already there, otherwise by waiting for the main thread, which never waits
// for a worker. Only the snapshot of a live design asked for off its thread
// (the entry points below called from a worker) comes this way; the
// application takes its snapshots on the main thread.
template <typename Fn>
auto onDesignThread(const GMTemplate* design, Fn fn) -> decltype(fn())
{
    QThread* home = design->thread();
    if (!home || home == QThread::currentThread())
        return fn();
    decltype(fn()) result;
    QMetaObject::invokeMethod(
        const_cast<GMTemplate*>(design), [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

void answer(GMExportResult* result, const GMExportResult& outcome)
{
    if (result)
        *result = outcome;
}

} // namespace

QColorSpace GMTemplate::copyColorSpaceForOutput() const
{
    const auto photo = imageLayer();
    if (photo && photo->image())
        return photo->image()->copyColorSpaceForExport();
    return QColorSpace(QColorSpace::SRgb);
}

std::shared_ptr<const GMDesignSnapshot> GMTemplate::exportSnapshot() const
{
    // Off the main thread only a snapshot is read, never the live design.
    return isRenderSnapshot() ? GMDesignSnapshot::take(*this)
                              : onDesignThread(this, [this] { return GMDesignSnapshot::take(*this); });
}

QImage GMTemplate::newCGBitmapContextOfSize(const QSizeF& size, const GMProgressCancelBlock& progressCancelBlock,
                                            GMExportResult* result)
{
    return GMExportJob(exportSnapshot(), size).renderBitmap(progressCancelBlock, result);
}

bool GMTemplate::drawSnapshotInBands(QImage& bitmap, const GMRenderOptions& options)
{
    Q_ASSERT_X(m_isRenderSnapshot, "GMTemplate::drawSnapshotInBands", "draw a renderSnapshot(), not a live design");
    if (bitmap.isNull())
        return false;
    if (bitmap.format() != QImage::Format_ARGB32_Premultiplied)
        bitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
    GMBandRenderer renderer(shared_from_this(), bitmap.size(),
                            bitmap.colorSpace().isValid() ? bitmap.colorSpace() : QColorSpace(QColorSpace::SRgb),
                            options);
    return renderer.drawInto(bitmap);
}

std::shared_ptr<DataProvidedImage> GMTemplate::newDataProvidedCGImageOfSize(const QSizeF& size,
                                                                            ExportProgressBlock progressBlock,
                                                                            ExportCancelBlock cancelBlock,
                                                                            GMExportResult* result)
{
    Q_ASSERT_X(progressBlock && cancelBlock, "GMTemplate::newDataProvidedCGImageOfSize",
               "pass both blocks (blocks that do nothing and answer false when none are needed)");
    // The blocks get this design as long as it lives (null afterwards).
    const std::weak_ptr<GMTemplate> weakSelf = weak_from_this();
    GMExportJob job(exportSnapshot(), size);
    return job.renderImage([weakSelf, progressBlock](double percent) { progressBlock(weakSelf.lock().get(), percent); },
                           [weakSelf, cancelBlock] { return cancelBlock(weakSelf.lock().get()); }, result);
}

QImage GMTemplate::imageWithSize(const QSizeF& size, GMExportResult* result)
{
    // Every band at once, in parallel, into one bitmap.
    return newCGBitmapContextOfSize(size, {}, result);
}

QVariantMap GMTemplate::originalMetadata() const
{
    const auto photo = imageLayer();
    if (photo && photo->image())
        return photo->image()->metadata();
    return {};
}

QVariantMap GMTemplate::prepareMetadataForExport() const
{
    // A photo without metadata (a PDF page) still gets the export's own settings.
    QVariantMap m = originalMetadata();
    const QString version = QStringLiteral(GILDMARK_VERSION_SHORT);
    const QVariant dpi = m_metadataForExport.value(ImageProperties::kDPIWidth);

    auto setOrRemove = [](QVariantMap& map, const QString& key, const QVariant& value) {
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
    };
    QVariantMap tiff = m.value(ImageProperties::kTIFFDictionary).toMap();
    tiff.insert(ImageProperties::kTIFFSoftware, QStringLiteral("Gildmark %1").arg(version));
    setOrRemove(tiff, ImageProperties::kTIFFXResolution, dpi);
    setOrRemove(tiff, ImageProperties::kTIFFYResolution, dpi);
    tiff.insert(ImageProperties::kTIFFOrientation, 1);
    m.insert(ImageProperties::kTIFFDictionary, tiff);

    setOrRemove(m, ImageProperties::kDPIWidth, dpi);
    setOrRemove(m, ImageProperties::kDPIHeight, dpi);
    const QVariant quality = m_metadataForExport.value(ImageMetadataWriter::kLossyCompressionQuality);
    if (quality.isValid())
        m.insert(ImageMetadataWriter::kLossyCompressionQuality, quality);
    m.insert(ImageProperties::kOrientation, 1); // the pixels are upright
    return m;
}

void GMTemplate::setExportQuality(double quality)
{
    setMetadataValue(quality, ImageMetadataWriter::kLossyCompressionQuality);
}

void GMTemplate::setMetadataValue(const QVariant& value, const QString& key)
{
    if (value.isValid())
        m_metadataForExport.insert(key, value);
    else
        m_metadataForExport.remove(key);
}

QVariant GMTemplate::exportMetadataForKey(const QString& key) const
{
    return m_metadataForExport.value(key);
}

std::optional<QByteArray> GMTemplate::newDataOfUti(const QString& uti, DataProvidedImage& image,
                                                   GMExportResult* result)
{
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format) {
        answer(result, GMExportResult::failed(GMExportResult::Failure::UnknownType,
                                              QCoreApplication::translate("GMTemplate", "unknown image type %1").arg(uti)));
        return std::nullopt;
    }
    QByteArray data;
    const GMExportResult encoded = GMExportJob(exportSnapshot(), image.size()).encode(*format, image, &data);
    answer(result, encoded);
    if (!encoded)
        return std::nullopt;
    return data;
}

std::optional<qint64> GMTemplate::estimatedDataSizeOfUti(const QString& uti, DataProvidedImage& image)
{
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format)
        return std::nullopt;
    qint64 bytes = 0;
    if (!GMExportJob(exportSnapshot(), image.size()).estimateSize(*format, image, &bytes))
        return std::nullopt;
    return bytes;
}

bool GMTemplate::writeToURL(const QUrl& url, const QString& uti, DataProvidedImage& image)
{
    return writeToURL(url, uti, image, nullptr);
}

bool GMTemplate::writeToURL(const QUrl& url, const QString& uti, DataProvidedImage& image, QString* error)
{
    auto fail = [error](const QString& path, const QString& cause) {
        if (error)
            *error = QCoreApplication::translate("GMTemplate", "Couldn't write \u201c%1\u201d: %2").arg(path, cause);
        return false;
    };
    if (!url.isLocalFile()) {
        const QString cause = QCoreApplication::translate("GMTemplate", "not a local file");
        qWarning().noquote() << QStringLiteral("Export not written to %1: %2").arg(url.toString(), cause);
        return fail(url.toString(), cause);
    }
    const QString path = url.toLocalFile();
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format) {
        const QString cause = QCoreApplication::translate("GMTemplate", "unknown image type %1").arg(uti);
        qWarning().noquote() << QStringLiteral("Export not written to %1: %2").arg(path, cause);
        return fail(path, cause);
    }
    const GMExportResult written = GMExportJob(exportSnapshot(), image.size()).writeFile(path, *format, image);
    return written ? true : fail(path, written.reason());
}

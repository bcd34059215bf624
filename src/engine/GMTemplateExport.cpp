// The export operations of GMTemplate: rendering a snapshot of the design into
// a bitmap, handing its rows to the encoders with progress and cancel, the
// metadata written with the image, writing files, and the usage counts.
#include "GMTemplate.h"

#include "AlertPresenter.h"
#include "DataProvidedImage.h"
#include "ByteCountingDevice.h"
#include "DrawingContext.h"
#include "GMBandRenderer.h"
#include "GMImageLayer.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace {

// Runs fn on the design's own thread and answers its result: directly when
// already there (or for a snapshot, which belongs to no thread), otherwise by
// waiting for the main thread, which never waits for a worker.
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

// The byte count of a w x h bitmap as a whole number, however large.
QString byteCountText(double w, double h)
{
    if (w >= 0 && h >= 0 && w < 0x1p62 && h < 0x1p62) {
        unsigned __int128 bytes = (unsigned __int128)(quint64(w)) * quint64(h) * 4;
        QString digits;
        do {
            digits.prepend(QChar('0' + int(bytes % 10)));
            bytes /= 10;
        } while (bytes > 0);
        return digits;
    }
    return QString::number(w * h * 4, 'f', 0);
}

void showMemoryAlert(const QString& byteCount)
{
    auto show = [byteCount] {
        AlertPresenter::shared().show(
            QCoreApplication::translate("GMTemplate", "Memory allocation error"),
            QCoreApplication::translate("GMTemplate", "Couldn't allocate %1 bytes").arg(byteCount),
            {QCoreApplication::translate("GMTemplate", "OK")});
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

// Export bitmaps are large and written once: zeroed pages mapped straight from
// the system (transparent without a clearing pass; a refusal is an answer, not
// a crash), in huge pages where the system offers them, which spares most of
// the page faults of a first write.
void* allocateZeroedPixels(size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

struct PixelMapping {
    void* memory;
    size_t bytes;
};

// Called by QImage when the last copy of the bitmap goes.
void releasePixels(void* info)
{
    auto* mapping = static_cast<PixelMapping*>(info);
    munmap(mapping->memory, mapping->bytes);
    delete mapping;
}

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

// The ICC profile data colour space field (bytes 16-19) names RGB profiles "RGB ".
bool isRGBProfile(const QByteArray& profile)
{
    return profile.size() >= 128 && profile.mid(16, 4) == "RGB ";
}

} // namespace

QColorSpace GMTemplate::copyColorSpaceForOutput() const
{
    const auto photo = imageLayer();
    if (photo && photo->image())
        return photo->image()->copyColorSpaceForExport();
    return QColorSpace(QColorSpace::SRgb);
}

namespace {

// Whole pixels of a requested size, or none for an empty, absurd or too large
// one (after the memory alert, with the byte count it would need).
std::optional<QSize> exportPixelSize(const QSizeF& size)
{
    const double w = RoundDown(size.width());
    const double h = RoundDown(size.height());
    if (!(w >= 1 && h >= 1)) // also refuses NaN
        return std::nullopt;
    if (!(w * h <= double(GMTemplate::kMaximumExportPixels) && w <= INT_MAX / 4 && h <= INT_MAX / 4)) {
        showMemoryAlert(byteCountText(w, h));
        return std::nullopt;
    }
    return QSize(int(w), int(h));
}

} // namespace

std::shared_ptr<GMTemplate> GMTemplate::snapshotForRender() const
{
    // Off the main thread only the snapshot is read, never the live design.
    return isRenderSnapshot() ? std::const_pointer_cast<GMTemplate>(shared_from_this())
                              : onDesignThread(this, [this] { return renderSnapshot(); });
}

QImage GMTemplate::newCGBitmapContextOfSize(const QSizeF& size, const GMProgressCancelBlock& progressCancelBlock)
{
    const auto pixels = exportPixelSize(size);
    if (!pixels)
        return {};
    const qint64 byteCount = qint64(pixels->width()) * pixels->height() * 4;
    void* memory = allocateZeroedPixels(size_t(byteCount));
    if (!memory) {
        showMemoryAlert(byteCountText(pixels->width(), pixels->height()));
        return {};
    }
    QImage bitmap(static_cast<uchar*>(memory), pixels->width(), pixels->height(), pixels->width() * 4,
                  QImage::Format_ARGB32_Premultiplied, releasePixels, new PixelMapping{memory, size_t(byteCount)});

    const std::shared_ptr<GMTemplate> snapshot = snapshotForRender();
    const QColorSpace space = snapshot->copyColorSpaceForOutput();
    bitmap.setColorSpace(space);
    GMBandRenderer renderer(snapshot, bitmap.size(), space, GMRenderOptions{true, true});
    bool drawn = true;
    if (progressCancelBlock) {
        // Band by band on this thread, so the block hears of every layer in order.
        uchar* bits = bitmap.bits();
        for (int index = 0; index < renderer.bandCount() && drawn; ++index) {
            QImage band(bits + qsizetype(index) * renderer.bandHeight() * bitmap.bytesPerLine(), bitmap.width(),
                        renderer.bandRows(index), bitmap.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
            band.setColorSpace(space);
            drawn = renderer.drawBand(index, band, progressCancelBlock);
        }
    } else {
        drawn = renderer.drawInto(bitmap);
    }
    if (!drawn && renderer.failedAllocationBytes() > 0) {
        showMemoryAlert(QString::number(renderer.failedAllocationBytes()));
        return {};
    }
    return bitmap;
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

namespace {

// The bands of an export, drawn as the encoder asks for them; a band that
// cannot be drawn for want of memory shows the memory alert once.
class ExportBands : public GMBandRenderer {
public:
    using GMBandRenderer::GMBandRenderer;
    using GMBandRenderer::drawBand;
    bool drawBand(int index, QImage& band) override
    {
        const bool ok = GMBandRenderer::drawBand(index, band);
        if (!ok && failedAllocationBytes() > 0 && !m_alerted.exchange(true))
            showMemoryAlert(QString::number(failedAllocationBytes()));
        return ok;
    }

private:
    std::atomic<bool> m_alerted = false;
};

} // namespace

std::shared_ptr<DataProvidedImage> GMTemplate::newDataProvidedCGImageOfSize(const QSizeF& size,
                                                                            ExportProgressBlock progressBlock,
                                                                            ExportCancelBlock cancelBlock)
{
    Q_ASSERT_X(progressBlock && cancelBlock, "GMTemplate::newDataProvidedCGImageOfSize",
               "pass both blocks (blocks that do nothing and answer false when none are needed)");
    // The blocks get this design as long as it lives (null afterwards).
    const std::weak_ptr<GMTemplate> weakSelf = weak_from_this();
    auto progress = [weakSelf, progressBlock](double percent) { progressBlock(weakSelf.lock().get(), percent); };
    auto cancel = [weakSelf, cancelBlock] { return cancelBlock(weakSelf.lock().get()); };

    const auto pixels = exportPixelSize(size);
    if (!pixels) {
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(size));
        return nullptr;
    }
    const std::shared_ptr<GMTemplate> snapshot = snapshotForRender();
    const QColorSpace space = snapshot->copyColorSpaceForOutput();
    auto bands = std::make_shared<ExportBands>(snapshot, *pixels, space, GMRenderOptions{true, true});

    // The first band is drawn now, layer by layer (progress 0 to 50 over all
    // bands' layers; a cancel stops the walk); the others are drawn on the
    // thread pool as the encoder reads, each stopping at the same layer.
    QImage first(pixels->width(), bands->bandRows(0), QImage::Format_ARGB32_Premultiplied);
    if (first.isNull()) {
        showMemoryAlert(byteCountText(pixels->width(), bands->bandRows(0)));
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(size));
        return nullptr;
    }
    first.fill(Qt::transparent);
    first.setColorSpace(space);
    double drawnPercent = 0;
    const bool drawn = bands->GMBandRenderer::drawBand(0, first, [&](int done, int total) {
        drawnPercent = total > 0 ? double(done) / double(total) * 100.0 * 0.5 : 50.0;
        progress(drawnPercent);
        return cancel();
    });
    if (!drawn && bands->failedAllocationBytes() > 0) {
        showMemoryAlert(QString::number(bands->failedAllocationBytes()));
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(size));
        return nullptr;
    }
    if (bands->failureReason().isEmpty()) // else drawn again, and failing again, as the encoder reads
        bands->keepDrawnBand(0, std::move(first));
    // Drawing the other bands and reading go together as the encoder reads:
    // the rest of the way to 100 follows the rows read, one rising sequence
    // (one band: 50 to 100 while the encoder reads, as for a whole bitmap).
    return std::make_shared<DataProvidedImage>(
        bands,
        [progress, drawnPercent](double p) {
            progress(p >= 100.0 ? 100.0 : drawnPercent + (100.0 - drawnPercent) * p / 100.0);
        },
        cancel);
}

QImage GMTemplate::imageWithSize(const QSizeF& size)
{
    // Every band at once, in parallel, into one bitmap.
    QImage bitmap = newCGBitmapContextOfSize(size, {});
    if (bitmap.isNull())
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(size));
    return bitmap;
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

GMTemplate::EncodeInputs GMTemplate::encodeInputs(ImageFormat format, const QSize& pixelSize) const
{
    EncodeInputs made = onDesignThread(this, [this] {
        EncodeInputs inputs;
        inputs.metadata = prepareMetadataForExport();
        // The photo's own profile travels with its pixels; without one they are sRGB.
        const QByteArray profile = inputs.metadata.value(ImageProperties::kRawDictionary)
                                       .toMap()
                                       .value(ImageProperties::kRawICCProfile)
                                       .toByteArray();
        if (isRGBProfile(profile))
            inputs.settings.iccProfile = profile;
        // Pixels composed in another space than sRGB say so.
        const QColorSpace space = copyColorSpaceForOutput();
        if (inputs.settings.iccProfile.isEmpty() && space != QColorSpace(QColorSpace::SRgb))
            inputs.settings.iccProfile = space.iccProfile();
        return inputs;
    });
    bool ok = false;
    const double quality = made.metadata.value(ImageMetadataWriter::kLossyCompressionQuality).toDouble(&ok);
    if (ok && std::isfinite(quality))
        made.settings.quality = quality;
    const double dpi = made.metadata.value(ImageProperties::kDPIWidth).toDouble(&ok);
    if (ok && std::isfinite(dpi) && dpi > 0)
        made.settings.dpi = dpi;
    QString error;
    if (!ImageMetadataWriter::segmentsFor(format, made.metadata, pixelSize, made.settings, &error)) {
        // Metadata exiv2 cannot write again must not cost the user the export:
        // keep the export's own settings, drop the photo's blocks.
        qWarning().noquote() << "Photo metadata left out of the export:" << error;
        made.metadata.remove(ImageProperties::kRawDictionary);
        ImageMetadataWriter::segmentsFor(format, made.metadata, pixelSize, made.settings);
    }
    return made;
}

std::optional<QByteArray> GMTemplate::newDataOfUti(const QString& uti, DataProvidedImage& image)
{
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format)
        return std::nullopt;
    EncodeInputs inputs = encodeInputs(*format, image.size());
    return EncodeImage(image, *format, inputs.settings);
}

std::optional<qint64> GMTemplate::estimatedDataSizeOfUti(const QString& uti, DataProvidedImage& image)
{
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format)
        return std::nullopt;
    EncodeInputs inputs = encodeInputs(*format, image.size());
    ByteCountingDevice counter;
    if (!EncodeImageTo(image, *format, inputs.settings, counter))
        return std::nullopt;
    return counter.byteCount();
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
        qWarning().noquote() << QStringLiteral("Export not written to %1: %2").arg(path, cause);
        return false;
    };
    if (!url.isLocalFile())
        return fail(url.toString(), QCoreApplication::translate("GMTemplate", "not a local file"));
    const QString path = url.toLocalFile();
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format)
        return fail(path, QCoreApplication::translate("GMTemplate", "unknown image type %1").arg(uti));
    EncodeInputs inputs = encodeInputs(*format, image.size());
    auto drawFailure = [&] {
        if (image.drawingFailed() && !image.drawingFailureReason().isEmpty())
            return image.drawingFailureReason();
        if (image.drawingFailed())
            return QCoreApplication::translate("GMTemplate", "the picture could not be drawn (not enough memory)");
        if (image.wasCancelled())
            return QCoreApplication::translate("GMTemplate", "cancelled");
        return QString();
    };

    // Unbuffered: every write reaches the file at once, so a write that
    // fails (a full disk, a file size limit) says why.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(path, file.errorString());
    QString encodeError;
    if (!EncodeImageTo(image, *format, inputs.settings, file, &encodeError)) {
        const QString cause = !encodeError.isEmpty() ? encodeError : drawFailure();
        const QString written = file.errorString();
        file.cancelWriting();
        file.commit();
        return fail(path, cause.isEmpty() ? written : cause);
    }
    if (!file.commit())
        return fail(path, file.errorString());
    return true;
}

QVariantMap GMTemplate::dictionaryForAnalytics() const
{
    // Exact classes: a corner frame is not counted as a moulding.
    static const std::pair<const char*, const char*> kinds[] = {
        {"Full frames", "GMFullFrameLayer"},       {"Molding frames", "GMMoldingFrameLayer"},
        {"Corner frames", "GMCornerFrameLayer"},   {"Color mats", "GMColorMatLayer"},
        {"Text Overlay", "GMTextOverlayLayer"},    {"Image Overlay", "GMImageOverlayLayer"},
    };
    QVariantMap counts;
    counts.insert(QStringLiteral("Total Layers"), uint(std::max<qsizetype>(m_layers.size() - 1, 0)));
    for (const auto& [key, className] : kinds) {
        uint count = 0;
        for (const GMLayerPtr& layer : m_layers)
            count += layer->className() == QLatin1String(className) ? 1 : 0;
        counts.insert(QLatin1String(key), count);
    }
    return counts;
}

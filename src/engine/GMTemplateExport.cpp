// The export operations of GMTemplate: rendering a snapshot of the design into
// a bitmap, handing its rows to the encoders with progress and cancel, the
// metadata written with the image, writing files, and the usage counts.
#include "GMTemplate.h"

#include "AlertPresenter.h"
#include "DataProvidedImage.h"
#include "DrawingContext.h"
#include "FileWriting.h"
#include "GMImageLayer.h"
#include "GildmarkVersion.h"
#include "ImageEncoding.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QUrl>

#include <cmath>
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

void showMemoryAlert(qint64 byteCount)
{
    auto show = [byteCount] {
        AlertPresenter::shared().runAlert(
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

// Draws the whole snapshot at full quality, selection hidden, filling the bitmap.
void drawSnapshotInto(GMTemplate& snapshot, QImage& bitmap, const GMProgressCancelBlock& progressCancelBlock)
{
    DrawingContext context(bitmap);
    snapshot.drawSnapshotToRect(context, QRectF(0, 0, bitmap.width(), bitmap.height()), GMRenderOptions{true, true},
                                progressCancelBlock);
}

} // namespace

QColorSpace GMTemplate::copyColorSpaceForOutput() const
{
    const auto photo = imageLayer();
    if (photo && photo->image())
        return photo->image()->copyColorSpaceForExport();
    return QColorSpace(QColorSpace::SRgb);
}

QImage GMTemplate::newCGBitmapContextOfSize(const QSizeF& size, const GMProgressCancelBlock& progressCancelBlock)
{
    const double w = RoundDown(size.width());
    const double h = RoundDown(size.height());
    if (!(w >= 1 && h >= 1)) // also refuses NaN
        return {};
    // Counted in 64 bits (and in doubles first, so absurd sizes cannot overflow).
    const double pixels = w * h;
    const qint64 byteCount = pixels <= 1e15 ? qint64(w) * qint64(h) * 4 : std::numeric_limits<qint64>::max();
    void* memory = nullptr;
    if (pixels <= double(kMaximumExportPixels) && w <= INT_MAX / 4)
        memory = allocateZeroedPixels(size_t(byteCount));
    if (!memory) {
        showMemoryAlert(byteCount);
        return {};
    }
    QImage bitmap(static_cast<uchar*>(memory), int(w), int(h), int(w) * 4, QImage::Format_ARGB32_Premultiplied,
                  releasePixels, new PixelMapping{memory, size_t(byteCount)});

    // Off the main thread only the snapshot is read, never the live design.
    const std::shared_ptr<GMTemplate> snapshot =
        isRenderSnapshot() ? shared_from_this() : onDesignThread(this, [this] { return renderSnapshot(); });
    bitmap.setColorSpace(snapshot->copyColorSpaceForOutput());
    drawSnapshotInto(*snapshot, bitmap, progressCancelBlock);
    return bitmap;
}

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

    QImage bitmap = newCGBitmapContextOfSize(size, [&](int done, int total) {
        progress(total > 0 ? double(done) / double(total) * 100.0 * 0.5 : 50.0);
        return cancel();
    });
    if (bitmap.isNull()) {
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(size));
        return nullptr;
    }
    return std::make_shared<DataProvidedImage>(
        std::move(bitmap), [progress](double p) { progress(50.0 + p * 0.5); }, cancel);
}

QImage GMTemplate::imageWithSize(const QSizeF& size)
{
    const auto image = newDataProvidedCGImageOfSize(size, [](GMTemplate*, double) {}, [](GMTemplate*) { return false; });
    return image ? image->bitmap() : QImage();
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
    tiff.insert(ImageProperties::kTIFFSoftware, QStringLiteral("Gildmark %1 for Mac").arg(version));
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

std::optional<QByteArray> GMTemplate::newDataOfUti(const QString& uti, DataProvidedImage& image)
{
    const auto format = ImageFormatForTypeIdentifier(uti);
    if (!format)
        return std::nullopt;
    struct Inputs {
        QVariantMap metadata;
        QByteArray iccProfile;
    };
    const Inputs inputs = onDesignThread(this, [this] {
        Inputs made{prepareMetadataForExport(), {}};
        // The photo's own profile travels with its pixels; without one they are sRGB.
        const QByteArray profile = made.metadata.value(ImageProperties::kRawDictionary)
                                       .toMap()
                                       .value(ImageProperties::kRawICCProfile)
                                       .toByteArray();
        if (isRGBProfile(profile))
            made.iccProfile = profile;
        return made;
    });

    EncodeSettings settings;
    bool ok = false;
    const double quality = inputs.metadata.value(ImageMetadataWriter::kLossyCompressionQuality).toDouble(&ok);
    if (ok && std::isfinite(quality))
        settings.quality = quality;
    const double dpi = inputs.metadata.value(ImageProperties::kDPIWidth).toDouble(&ok);
    if (ok && std::isfinite(dpi) && dpi > 0)
        settings.dpi = dpi;
    settings.iccProfile = inputs.iccProfile;

    std::optional<QByteArray> data = EncodeImage(image, *format, settings);
    if (!data)
        return std::nullopt;
    QString error;
    if (!ImageMetadataWriter::write(*data, inputs.metadata, image.size(), &error)) {
        // Metadata exiv2 cannot write again must not cost the user the export:
        // keep the export's own settings, drop the photo's blocks.
        qWarning().noquote() << "Photo metadata left out of the export:" << error;
        QVariantMap settingsOnly = inputs.metadata;
        settingsOnly.remove(ImageProperties::kRawDictionary);
        if (!ImageMetadataWriter::write(*data, settingsOnly, image.size(), &error))
            return std::nullopt;
    }
    return data;
}

bool GMTemplate::writeToURL(const QUrl& url, const QString& uti, DataProvidedImage& image)
{
    if (!url.isLocalFile())
        return false;
    const auto data = newDataOfUti(uti, image);
    if (!data)
        return false;
    return WriteFileAtomically(url.toLocalFile(), *data);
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

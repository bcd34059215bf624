#include "GMExportJob.h"

#include "ByteCountingDevice.h"
#include "DataProvidedImage.h"
#include "GMBandRenderer.h"
#include "GMDesignSnapshot.h"
#include "ImageMetadataWriter.h"
#include "ImageProperties.h"
#include "LargeMemory.h"
#include "Rounding.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSaveFile>

#include <climits>
#include <cmath>
#include <sys/mman.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("GMExportJob", text);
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

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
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
    LargeMemory::preferHugePages(memory, bytes);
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

// The ICC profile data colour space field (bytes 16-19) names RGB profiles "RGB ".
bool isRGBProfile(const QByteArray& profile)
{
    return profile.size() >= 128 && profile.mid(16, 4) == "RGB ";
}

GMExportResult memoryResult(GMExportResult::Failure failure, const QString& byteCount)
{
    return GMExportResult::failed(failure, tr("there is not enough memory (%1 bytes could not be allocated)").arg(byteCount));
}

} // namespace

GMExportJob::GMExportJob(std::shared_ptr<const GMDesignSnapshot> snapshot, const QSizeF& size)
    : m_snapshot(std::move(snapshot))
    , m_size(size)
{
    const double w = RoundDown(size.width());
    const double h = RoundDown(size.height());
    if (!(w >= 1 && h >= 1)) // also refuses NaN
        m_sizeCheck = GMExportResult::failed(GMExportResult::Failure::NoSize, tr("the picture has no size"));
    else if (!(w * h <= double(kMaximumPixels) && w <= INT_MAX / 4 && h <= INT_MAX / 4))
        m_sizeCheck = memoryResult(GMExportResult::Failure::TooLarge, byteCountText(w, h));
    else
        m_pixels = QSize(int(w), int(h));
}

GMExportJob::~GMExportJob() = default;

QImage GMExportJob::renderBitmap(const GMProgressCancelBlock& progressCancelBlock, GMExportResult* result)
{
    auto answer = [&](GMExportResult outcome, QImage bitmap) {
        if (!outcome.ok())
            qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(m_size));
        if (result)
            *result = std::move(outcome);
        return bitmap;
    };
    if (!m_sizeCheck.ok())
        return answer(m_sizeCheck, {});
    const qint64 byteCount = qint64(m_pixels.width()) * m_pixels.height() * 4;
    void* memory = allocateZeroedPixels(size_t(byteCount));
    if (!memory)
        return answer(memoryResult(GMExportResult::Failure::OutOfMemory,
                                   byteCountText(m_pixels.width(), m_pixels.height())),
                      {});
    QImage bitmap(static_cast<uchar*>(memory), m_pixels.width(), m_pixels.height(), m_pixels.width() * 4,
                  QImage::Format_ARGB32_Premultiplied, releasePixels, new PixelMapping{memory, size_t(byteCount)});

    const QColorSpace space = m_snapshot->colorSpace();
    bitmap.setColorSpace(space);
    GMBandRenderer renderer(m_snapshot->design(), bitmap.size(), space, GMRenderOptions{true, true});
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
    if (!drawn && renderer.failedAllocationBytes() > 0)
        return answer(memoryResult(GMExportResult::Failure::OutOfMemory,
                                   QString::number(renderer.failedAllocationBytes())),
                      {});
    return answer({}, std::move(bitmap));
}

std::shared_ptr<DataProvidedImage> GMExportJob::renderImage(const Progress& progress, const Cancel& cancel,
                                                            GMExportResult* result)
{
    auto failed = [&](GMExportResult outcome) {
        qWarning().noquote() << QStringLiteral("Bitmap context of size %1 returned NULL").arg(sizeText(m_size));
        if (result)
            *result = std::move(outcome);
        return nullptr;
    };
    if (!m_sizeCheck.ok())
        return failed(m_sizeCheck);
    const QColorSpace space = m_snapshot->colorSpace();
    auto bands = std::make_shared<GMBandRenderer>(m_snapshot->design(), m_pixels, space, GMRenderOptions{true, true});
    m_bands = bands;

    // The first band is drawn now, layer by layer (progress 0 to 50 over all
    // bands' layers; a cancel stops the walk); the others are drawn on the
    // thread pool as the encoder reads, each stopping at the same layer.
    QImage first(m_pixels.width(), bands->bandRows(0), QImage::Format_ARGB32_Premultiplied);
    if (first.isNull())
        return failed(memoryResult(GMExportResult::Failure::OutOfMemory,
                                   byteCountText(m_pixels.width(), bands->bandRows(0))));
    first.fill(Qt::transparent);
    first.setColorSpace(space);
    double drawnPercent = 0;
    const bool drawn = bands->drawBand(0, first, [&](int done, int total) {
        drawnPercent = total > 0 ? double(done) / double(total) * 100.0 * 0.5 : 50.0;
        if (progress)
            progress(drawnPercent);
        return cancel && cancel();
    });
    if (!drawn && bands->failedAllocationBytes() > 0)
        return failed(memoryResult(GMExportResult::Failure::OutOfMemory,
                                   QString::number(bands->failedAllocationBytes())));
    if (bands->failureReason().isEmpty()) // else drawn again, and failing again, as the encoder reads
        bands->keepDrawnBand(0, std::move(first));
    if (result)
        *result = {};
    // Drawing the other bands and reading go together as the encoder reads:
    // the rest of the way to 100 follows the rows read, one rising sequence
    // (one band: 50 to 100 while the encoder reads, as for a whole bitmap).
    return std::make_shared<DataProvidedImage>(
        bands,
        [progress, drawnPercent](double p) {
            if (progress)
                progress(p >= 100.0 ? 100.0 : drawnPercent + (100.0 - drawnPercent) * p / 100.0);
        },
        [cancel] { return cancel && cancel(); });
}

GMExportJob::EncodeInputs GMExportJob::encodeInputs(ImageFormat format, const QSize& pixelSize) const
{
    EncodeInputs made;
    made.metadata = m_snapshot->exportMetadata();
    // The photo's own profile travels with its pixels; without one they are sRGB.
    const QByteArray profile = made.metadata.value(ImageProperties::kRawDictionary)
                                   .toMap()
                                   .value(ImageProperties::kRawICCProfile)
                                   .toByteArray();
    if (isRGBProfile(profile))
        made.settings.iccProfile = profile;
    // Pixels composed in another space than sRGB say so.
    const QColorSpace space = m_snapshot->colorSpace();
    if (made.settings.iccProfile.isEmpty() && space != QColorSpace(QColorSpace::SRgb))
        made.settings.iccProfile = space.iccProfile();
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

GMExportResult GMExportJob::readFailure(DataProvidedImage& image) const
{
    if (image.drawingFailed() && !image.drawingFailureReason().isEmpty())
        return GMExportResult::failed(GMExportResult::Failure::DrawingFailed, image.drawingFailureReason());
    if (image.drawingFailed()) {
        if (m_bands && m_bands->failedAllocationBytes() > 0)
            return memoryResult(GMExportResult::Failure::OutOfMemory, QString::number(m_bands->failedAllocationBytes()));
        return GMExportResult::failed(GMExportResult::Failure::OutOfMemory,
                                      tr("the picture could not be drawn (not enough memory)"));
    }
    if (image.wasCancelled())
        return GMExportResult::failed(GMExportResult::Failure::Cancelled, tr("cancelled"));
    return {};
}

GMExportResult GMExportJob::encode(ImageFormat format, DataProvidedImage& image, QByteArray* data)
{
    const EncodeInputs inputs = encodeInputs(format, image.size());
    auto encoded = EncodeImage(image, format, inputs.settings);
    if (!encoded) {
        const GMExportResult failure = readFailure(image);
        return failure.ok() ? GMExportResult::failed(GMExportResult::Failure::WriteFailed,
                                                     tr("the picture could not be encoded"))
                            : failure;
    }
    if (data)
        *data = std::move(*encoded);
    return {};
}

GMExportResult GMExportJob::estimateSize(ImageFormat format, DataProvidedImage& image, qint64* bytes)
{
    const EncodeInputs inputs = encodeInputs(format, image.size());
    ByteCountingDevice counter;
    QString error;
    if (!EncodeImageTo(image, format, inputs.settings, counter, &error)) {
        const GMExportResult failure = readFailure(image);
        return failure.ok() ? GMExportResult::failed(GMExportResult::Failure::WriteFailed,
                                                     error.isEmpty() ? tr("the picture could not be encoded") : error)
                            : failure;
    }
    if (bytes)
        *bytes = counter.byteCount();
    return {};
}

GMExportResult GMExportJob::writeFile(const QString& path, ImageFormat format, DataProvidedImage& image)
{
    auto fail = [&path](GMExportResult::Failure failure, const QString& cause) {
        qWarning().noquote() << QStringLiteral("Export not written to %1: %2").arg(path, cause);
        return GMExportResult::failed(failure, cause);
    };
    const EncodeInputs inputs = encodeInputs(format, image.size());
    // Unbuffered: every write reaches the file at once, so a write that
    // fails (a full disk, a file size limit) says why.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(GMExportResult::Failure::WriteFailed, file.errorString());
    QString encodeError;
    if (!EncodeImageTo(image, format, inputs.settings, file, &encodeError)) {
        const QString written = file.errorString();
        file.cancelWriting();
        file.commit();
        if (!encodeError.isEmpty())
            return fail(GMExportResult::Failure::WriteFailed, encodeError);
        const GMExportResult failure = readFailure(image);
        if (!failure.ok())
            return fail(failure.failure(), failure.reason());
        return fail(GMExportResult::Failure::WriteFailed, written);
    }
    if (!file.commit())
        return fail(GMExportResult::Failure::WriteFailed, file.errorString());
    return {};
}

GMExportResult GMExportJob::exportToFile(const QString& path, ImageFormat format, const Progress& progress,
                                         const Cancel& cancel)
{
    GMExportResult rendered;
    const auto image = renderImage(progress, cancel, &rendered);
    if (!image)
        return rendered;
    return writeFile(path, format, *image);
}

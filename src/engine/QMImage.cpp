#include "QMImage.h"

#include "ColorFilter.h"
#include "DrawingContext.h"
#include "FileReading.h"
#include "GeometryExtras.h"
#include "ImageDecoding.h"
#include "ImageProperties.h"
#include "JpegReader.h"
#include "QMRPixelFunctions.h"
#include "Rounding.h"
#include "WorkerGuard.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QtDebug>

#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// Pixels stored with an EXIF orientation, turned and mirrored upright.
QImage applyOrientation(QImage image, int orientation)
{
    const auto turn = [](const QImage& img, unsigned turns) {
        return QMR_CreateRotatedBitmapContext(img, GMRotationToVImageRotation(turns));
    };
    const auto mirror = [](QImage img, bool horizontally, bool vertically) {
        return img.isNull() ? img : std::move(img).mirrored(horizontally, vertically);
    };
    switch (orientation) {
    case 2: return mirror(std::move(image), true, false);
    case 3: return turn(image, 2);
    case 4: return mirror(std::move(image), false, true);
    case 5: return mirror(turn(image, 1), true, false); // transpose
    case 6: return turn(image, 1);
    case 7: return mirror(turn(image, 1), false, true); // transverse
    case 8: return turn(image, 3);
    default: return image;
    }
}

// PDF readers look for the header anywhere in the first kilobyte.
bool isPDFData(const QByteArray& data)
{
    return data.left(1024).contains("%PDF-");
}

QString tr(const char* text)
{
    return QCoreApplication::translate("QMImage", text);
}

// The sentence a loader leaves in *error.
void setLoadError(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = tr("The file “%1” could not be opened: %2.").arg(QFileInfo(path).fileName(), reason);
}

void setLoadFailure(QMImage::LoadFailure* failure, QMImage::LoadFailure::Kind kind, const QString& reason)
{
    if (failure)
        *failure = {kind, reason};
}

// A document over the bytes of a PDF file, which it keeps (and reads from) as
// long as it lives.
std::shared_ptr<QPdfDocument> pdfDocumentFromData(const QByteArray& data)
{
    auto document = std::make_shared<QPdfDocument>();
    auto* buffer = new QBuffer(document.get());
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer);
    return document;
}

} // namespace

struct QMImage::SharedRenditions {
    struct Entry {
        QSizeF deviceSize;
        QColorSpace space;
        bool making = false;
        bool made = false;
        QImage rendition;
    };
    std::condition_variable madeOne;
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

struct QMImage::ArrivingRows {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;  // the pixels are allocated
    int rows = 0;          // rows decoded, from the top
    bool ended = false;    // the decode is over
    JpegReader::Result result = JpegReader::Result::Failed;
    QString error;
    QImage pixels;         // until the opener takes them
    QVariantMap properties;
    std::atomic<bool> stop = false;
};

// Stops the decode when the last image holding it goes, and waits for its
// thread to let go of the pixels.
struct QMImage::DecodeOwner {
    explicit DecodeOwner(std::shared_ptr<ArrivingRows> rows) : arriving(std::move(rows)) {}
    DecodeOwner(const DecodeOwner&) = delete;
    DecodeOwner& operator=(const DecodeOwner&) = delete;
    std::shared_ptr<ArrivingRows> arriving;
    ~DecodeOwner()
    {
        arriving->stop = true;
        std::unique_lock<std::mutex> lock(arriving->mutex);
        arriving->changed.wait(lock, [&] { return arriving->ended; });
    }
};

QMImage::QMImage() = default;
QMImage::~QMImage() = default;

const QImage& QMImage::bitmap() const
{
    static const QImage none;
    return waitForAllRows() ? m_bitmap : none;
}

bool QMImage::waitForRows(int rows, QString* error) const
{
    if (!m_arriving)
        return true;
    ArrivingRows& arriving = *m_arriving;
    std::unique_lock<std::mutex> lock(arriving.mutex);
    const auto ready = [&] { return arriving.rows >= rows || arriving.ended; };
    if (!ready()) {
        // A pool thread waiting here gives its place to others (the decode
        // may need the pool to turn its rows).
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->releaseThread();
        arriving.changed.wait(lock, ready);
        lock.unlock();
        pool->reserveThread();
        lock.lock();
    }
    if (arriving.rows >= rows)
        return true;
    if (error)
        *error = arriving.error;
    return false;
}

bool QMImage::waitForAllRows() const
{
    return waitForRows(int(m_originalSize.height()));
}

std::shared_ptr<QMImage> QMImage::fromUprightBitmap(QImage bitmap)
{
    if (bitmap.isNull())
        return nullptr;
    std::shared_ptr<QMImage> image(new QMImage);
    image->m_colorSpace = bitmap.colorSpace();
    image->m_originalSize = QSizeF(bitmap.width(), bitmap.height());
    image->m_bitmap = std::move(bitmap);
    return image;
}

std::shared_ptr<QMImage> QMImage::initWithContentsOfFile(const QString& path, bool saveMetadata, QString* error,
                                                         LoadFailure* failure)
{
    using Kind = LoadFailure::Kind;
    setLoadFailure(failure, Kind::None, {});
    if (path.isEmpty()) {
        setLoadFailure(failure, Kind::Unreadable, tr("it has no name"));
        return nullptr;
    }
    const auto fail = [&](Kind kind, const QString& reason) {
        setLoadError(error, path, reason);
        setLoadFailure(failure, kind, reason);
        return nullptr;
    };
    ImageDecoding::raiseAllocationLimit();
    // Read into memory once: every reader then works on bytes that cannot
    // change under it, and a pipe or device is refused instead of read for ever.
    QString reason;
    const auto data = ReadRegularFile(path, ImageDecoding::kMaxFileBytes, &reason);
    if (!data)
        return fail(Kind::Unreadable, reason);
    // The type comes from the content, whatever the name says.
    QBuffer buffer;
    buffer.setData(*data);
    buffer.open(QIODevice::ReadOnly);
    const bool jpeg = JpegReader::isJpeg(*data);
    const QByteArray qtFormat = jpeg ? QByteArrayLiteral("jpeg") : QImageReader::imageFormat(&buffer);
    if (qtFormat.isEmpty()) {
        if (isPDFData(*data)) {
            auto image = initWithPDFDocument(pdfDocumentFromData(*data), path, error);
            if (!image)
                setLoadFailure(failure, Kind::NotAPicture, tr("it is no PDF document with a page that can be shown"));
            return image;
        }
        return fail(Kind::NotAPicture,
                    data->isEmpty() ? tr("it is empty") : tr("it is neither a picture nor a PDF document"));
    }

    const QVariantMap properties = ImageProperties::readFromData(*data);
    int orientation = properties.value(ImageProperties::kOrientation, 1).toInt();
    QImage decoded;
    switch (JpegReader::readData(*data, &decoded, ImageDecoding::kAllocationLimitMB, orientation, &reason)) {
    case JpegReader::Result::Decoded:
        orientation = 1; // applied while decoding
        break;
    case JpegReader::Result::Failed:
        return fail(Kind::Damaged, reason);
    case JpegReader::Result::TooLarge:
        return fail(Kind::TooLarge, reason);
    case JpegReader::Result::NotJpeg: {
        buffer.seek(0);
        QImageReader reader(&buffer, qtFormat);
        reader.setAutoTransform(false); // the orientation is applied below, from the file's properties
        // Refused before the pixels are asked for, so a picture too large is
        // told as such rather than as one that cannot be read.
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() * 4 > (qint64(ImageDecoding::kAllocationLimitMB) << 20))
            return fail(Kind::TooLarge, tr("its %1 × %2 pixels need more memory than a photo may take")
                                            .arg(size.width())
                                            .arg(size.height()));
        if (!reader.read(&decoded) || decoded.isNull() || decoded.format() == QImage::Format_Invalid)
            return fail(Kind::Damaged, tr("its picture data could not be read (%1)").arg(reader.errorString()));
        // In place, so loading never holds two copies: opaque RGB32 has the
        // same bits as premultiplied ARGB32.
        const QColorSpace decodedSpace = decoded.colorSpace();
        decoded.convertTo(kFormat);
        if (decoded.isNull() || decoded.format() != kFormat)
            return fail(Kind::TooLarge, tr("there is not enough memory for its pixels"));
        decoded.setColorSpace(decodedSpace);
        break;
    }
    }
    if (!decoded.colorSpace().isValid())
        decoded.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QImage upright = applyOrientation(std::move(decoded), orientation);
    auto image = fromUprightBitmap(std::move(upright));
    if (!image)
        return fail(Kind::TooLarge, tr("there is not enough memory to turn it upright"));

    if (saveMetadata) {
        QVariantMap metadata = properties;
        const QFileInfo info(path);
        metadata.insert(ImageProperties::kFileName, info.fileName());
        if (info.exists()) {
            metadata.insert(ImageProperties::kFileSize, QString::number(info.size()));
            const QDateTime modified = info.lastModified();
            if (modified.isValid())
                metadata.insert(ImageProperties::kFileDate, modified);
        }
        image->m_metadata = std::move(metadata);
    }
    return image;
}

std::shared_ptr<QMImage> QMImage::initWithContentsOfFileDecodingInBackground(const QString& path, bool saveMetadata,
                                                                             QString* error)
{
    if (path.isEmpty())
        return nullptr;
    ImageDecoding::raiseAllocationLimit();
    auto arriving = std::make_shared<ArrivingRows>();
    std::thread([arriving, path] {
        JpegReader::Stages stages;
        stages.started = [&](const QImage& pixels) {
            std::lock_guard<std::mutex> lock(arriving->mutex);
            arriving->pixels = pixels;
            arriving->started = true;
            arriving->changed.notify_all();
        };
        stages.decoded = [&](int rows) {
            std::lock_guard<std::mutex> lock(arriving->mutex);
            arriving->rows = rows;
            arriving->changed.notify_all();
        };
        stages.stop = [&] { return arriving->stop.load(); };
        auto result = JpegReader::Result::Failed;
        QString reason;
        QString failure;
        if (!WorkerGuard::run("Decoding a photo", [&] {
                QImage decoded;
                result = JpegReader::readFileInStages(
                    path, &decoded, ImageDecoding::kAllocationLimitMB,
                    [&](const QByteArray& header) {
                        QVariantMap properties = ImageProperties::readFromData(header);
                        const int orientation = properties.value(ImageProperties::kOrientation, 1).toInt();
                        std::lock_guard<std::mutex> lock(arriving->mutex);
                        arriving->properties = std::move(properties);
                        return orientation;
                    },
                    stages, &reason);
            }, &failure)) {
            result = JpegReader::Result::Failed;
            reason = failure;
        }
        std::lock_guard<std::mutex> lock(arriving->mutex);
        arriving->result = result;
        arriving->error = reason;
        arriving->ended = true;
        arriving->changed.notify_all();
    }).detach();

    QImage pixels;
    QVariantMap properties;
    {
        std::unique_lock<std::mutex> lock(arriving->mutex);
        arriving->changed.wait(lock, [&] { return arriving->started || arriving->ended; });
        if (!arriving->started) {
            if (arriving->result == JpegReader::Result::NotJpeg) {
                lock.unlock();
                return initWithContentsOfFile(path, saveMetadata, error);
            }
            setLoadError(error, path, arriving->error);
            return nullptr;
        }
        pixels = std::move(arriving->pixels);
        properties = arriving->properties;
    }
    std::shared_ptr<QMImage> image(new QMImage);
    image->m_colorSpace = pixels.colorSpace();
    image->m_originalSize = QSizeF(pixels.width(), pixels.height());
    image->m_bitmap = std::move(pixels);
    image->m_arriving = arriving;
    image->m_decodeOwner = std::make_shared<DecodeOwner>(arriving);
    if (saveMetadata) {
        const QFileInfo info(path);
        properties.insert(ImageProperties::kFileName, info.fileName());
        if (info.exists()) {
            properties.insert(ImageProperties::kFileSize, QString::number(info.size()));
            const QDateTime modified = info.lastModified();
            if (modified.isValid())
                properties.insert(ImageProperties::kFileDate, modified);
        }
        image->m_metadata = std::move(properties);
    }
    return image;
}

std::shared_ptr<QMImage> QMImage::initWithPDF(const QString& path, QString* error)
{
    if (path.isEmpty())
        return nullptr;
    QString reason;
    const auto data = ReadRegularFile(path, ImageDecoding::kMaxFileBytes, &reason);
    if (!data) {
        setLoadError(error, path, reason);
        return nullptr;
    }
    return initWithPDFDocument(pdfDocumentFromData(*data), path, error);
}

std::shared_ptr<QMImage> QMImage::initWithPDFDocument(std::shared_ptr<QPdfDocument> document, const QString& path,
                                                      QString* error)
{
    auto image = initWithPDFDocument(std::move(document));
    if (!image)
        setLoadError(error, path, tr("it is no PDF document with a page that can be shown"));
    return image;
}

std::shared_ptr<QMImage> QMImage::initWithPDFDocument(std::shared_ptr<QPdfDocument> document)
{
    if (!document || document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1)
        return nullptr;
    const QSizeF pageSize = document->pagePointSize(0);
    if (!(pageSize.width() > 0 && pageSize.height() > 0))
        return nullptr;
    std::shared_ptr<QMImage> image(new QMImage);
    image->m_isPDF = true;
    image->m_pdfDocument = std::move(document);
    image->m_pdfPageSize = pageSize;
    image->m_originalSize = pageSize;
    return image;
}

std::shared_ptr<QMImage> QMImage::initWithNSImage(const QImage& source, unsigned quarterTurns)
{
    QImage bitmap = QMR_CreateBitmapContextFromCGImage(source);
    if (bitmap.isNull())
        return nullptr;
    return fromUprightBitmap(QMR_CreateRotatedBitmapContext(bitmap, GMRotationToVImageRotation(quarterTurns)));
}

std::shared_ptr<QMImage> QMImage::initWithBitmapContext(const QImage& bitmap)
{
    return fromUprightBitmap(QMR_CreateBitmapContextFromCGImage(bitmap));
}

std::shared_ptr<QMImage> QMImage::imageRotatedBy(unsigned quarterTurns) const
{
    if (m_isPDF) {
        auto image = initWithPDFDocument(m_pdfDocument);
        if (image)
            image->setPDFRotationDegrees(quarterTurns > 3 ? 0 : int(quarterTurns) * 90);
        return image;
    }
    waitForAllRows();
    auto image = fromUprightBitmap(QMR_CreateRotatedBitmapContext(m_bitmap, GMRotationToVImageRotation(quarterTurns)));
    if (image)
        image->m_colorSpace = m_colorSpace;
    return image;
}

std::shared_ptr<QMImage> QMImage::copyForRender() const
{
    std::shared_ptr<QMImage> copy(new QMImage);
    copy->m_originalSize = m_originalSize;
    copy->m_opacity = m_opacity;
    copy->m_colorSpace = m_colorSpace;
    copy->m_metadata = m_metadata;
    copy->m_rotation = m_rotation;
    copy->m_crop = m_crop;
    copy->m_pdfRotationDegrees = m_pdfRotationDegrees;
    copy->m_bitmap = m_bitmap; // implicitly shared, never written
    copy->m_arriving = m_arriving;
    copy->m_decodeOwner = m_decodeOwner;
    for (const auto& filter : m_filters)
        copy->m_filters.push_back(filter->clone());
    copy->m_filtersDirty = true;
    copy->m_isPDF = m_isPDF;
    copy->m_pdfDocument = m_pdfDocument;
    copy->m_pdfPageSize = m_pdfPageSize;
    // A copy of a render copy draws the same render: it shares the renditions.
    copy->m_sharedRenditions = m_sharedRenditions ? m_sharedRenditions : std::make_shared<SharedRenditions>();
    return copy;
}

QSizeF QMImage::rotatedOriginalSize() const
{
    return (m_rotation == 1 || m_rotation == 3) ? m_originalSize.transposed() : m_originalSize;
}

QSizeF QMImage::croppedSizeFromSize(const QSizeF& size) const
{
    return QSizeF(std::nearbyint(size.width() * (1.0 - m_crop.left - m_crop.right)),
                  std::nearbyint(size.height() * (1.0 - m_crop.top - m_crop.bottom)));
}

void QMImage::setPDFRotationDegrees(int degrees)
{
    while (degrees < 0)
        degrees += 360;
    m_pdfRotationDegrees = degrees;
    if (m_isPDF)
        m_originalSize = (degrees % 180 != 0) ? m_pdfPageSize.transposed() : m_pdfPageSize;
}

QColorSpace QMImage::copyColorSpaceForExport() const
{
    // Every colour space Qt 6.4 can hold is an RGB one.
    if (m_colorSpace.isValid())
        return m_colorSpace;
    return QColorSpace(QColorSpace::SRgb);
}

void QMImage::updateCropWithPercentageLeft(double left, double top, double right, double bottom)
{
    m_crop = QMCrop{left, top, right, bottom};
    emit cropChanged();
}

std::shared_ptr<ColorFilter> QMImage::addFilter(const QString& name)
{
    auto filter = ColorFilter::filterWithName(name);
    if (!filter)
        return nullptr;
    m_filters.insert(m_filters.begin(), filter);
    m_filtersDirty = true;
    return filter;
}

std::shared_ptr<ColorFilter> QMImage::getFilter(const QString& name) const
{
    for (const auto& filter : m_filters)
        if (filter->name() == name)
            return filter;
    return nullptr;
}

void QMImage::setValue(const QVariant& value, const QString& key, const QString& forFilter)
{
    auto filter = getFilter(forFilter);
    if (!filter)
        filter = addFilter(forFilter);
    if (!filter)
        return;
    filter->setValue(value, key);
    m_filtersDirty = true;
}

void QMImage::removeFilter(const QString& name)
{
    std::erase_if(m_filters, [&](const auto& filter) { return filter->name() == name; });
    m_filtersDirty = true;
}

QImage QMImage::newContextToDrawInRect(const DrawingContext* ctx, const QRectF& rect, bool skipCache, bool* rendered)
{
    *rendered = false;
    const QSizeF size = rect.size();
    // The device size joins the key, so a zoom done by the context's transform
    // or a screen of another pixel ratio never reuses a rendition of the wrong
    // resolution. The rect's origin plays no part.
    const QSizeF target = scaleSize(ctx, size);
    if (!skipCache && !m_filtersDirty && size == m_lastSize && target == m_lastDeviceSize
        && m_rotation == m_lastRotation && m_crop == m_lastCrop)
        return {};
    m_filtersDirty = false;
    m_lastSize = size;
    m_lastDeviceSize = target;
    m_lastRotation = m_rotation;
    m_lastCrop = m_crop;

    // Screen renditions are kept: they are made of pixels that are all there.
    if (!m_isPDF && !waitForAllRows())
        return {};
    QImage rendition = m_isPDF ? newBitmapContextFromPDFOfSize(target, m_rotation) : renderBitmap(target);
    if (!rendition.isNull() && !m_filters.empty())
        rendition = applyFilters(std::move(rendition));
    *rendered = true;
    ++m_renderCount;
    // A render that bypasses the cache leaves the cached rendition as it was, so
    // that rendition no longer matches the last values: the next cached draw
    // must rebuild it even when its size, rotation and crop equal this render's.
    if (skipCache)
        m_lastRotation = kNoRendition;
    return rendition;
}

QImage QMImage::renderBitmap(const QSizeF& target, bool ownPixelsWhenLarger) const
{
    // Turned pixels are made of all of them; upright ones at their own size
    // are a view of them (whose rows are waited for as they are drawn).
    if (m_rotation % 4 != 0 && !waitForAllRows())
        return {};
    const QImage turned = QMR_CreateRotatedBitmapContext(m_bitmap, GMRotationToVImageRotation(m_rotation));
    if (turned.isNull())
        return {};
    const QRect cropRect = QMR_CropRectForFractions(turned.width(), turned.height(), m_crop.left, m_crop.top,
                                                    m_crop.right, m_crop.bottom);
    // Within a pixel (or a percent) of its own size, or enlarged, the picture
    // is drawn from its own pixels and the drawing scales it on the way
    // (bilinear, as an enlarged copy would be, and the same in every band of
    // a picture): a photo exported at its full size is never copied whole
    // for a pixel of rounding, and frame pictures enlarged for a large export
    // take no memory of the export's size.
    auto nearlyOrLarger = [](double wanted, int own) { return wanted >= own - std::max(1.0, own * 0.01); };
    const bool ownPixels = nearlyOrLarger(std::trunc(target.width()), cropRect.width())
                         && nearlyOrLarger(std::trunc(target.height()), cropRect.height());
    if (ownPixelsWhenLarger && ownPixels)
        return QMR_CreateScaledAndCroppedBitmapContext(turned, false, cropRect.width(), cropRect.height(), cropRect);
    // Scaled pixels are made of all of them.
    if (!waitForAllRows())
        return {};
    return QMR_CreateScaledAndCroppedBitmapContext(turned, false, target.width(), target.height(), cropRect);
}

QImage QMImage::newBitmapContextFromPDFOfSize(const QSizeF& target, unsigned quarterTurns) const
{
    const int width = int(target.width());
    const int height = int(target.height());
    if (!m_pdfDocument || width < 1 || height < 1)
        return {};
    const int degrees = (m_pdfRotationDegrees + (quarterTurns > 3 ? 0 : int(quarterTurns) * 90)) % 360;
    const int turns = degrees % 90 == 0 ? degrees / 90 : 0;

    // The crop is given on the turned page; on the unturned page its sides trade
    // places (a quarter turn clockwise brings the bottom edge to the left).
    const double c[4] = {m_crop.left, m_crop.top, m_crop.right, m_crop.bottom};
    double pageCrop[4]; // left, top, right, bottom of the unturned page
    for (int side = 0; side < 4; ++side)
        pageCrop[side] = c[(side + turns) % 4];
    const double keptW = 1.0 - pageCrop[0] - pageCrop[2];
    const double keptH = 1.0 - pageCrop[1] - pageCrop[3];

    // Unturned output size, then the whole page's size at that scale, stretched
    // to fill the target as the rendition is drawn into a rectangle of the
    // (turned, cropped) page's proportions.
    const QSize out = turns % 2 ? QSize(height, width) : QSize(width, height);
    QImage page;
    if (keptW > 0.01 && keptH > 0.01 && (keptW < 1.0 || keptH < 1.0)) {
        const QSize whole(int(RoundHalfAway(out.width() / keptW)), int(RoundHalfAway(out.height() / keptH)));
        const QRect clip = QMR_CropRectForFractions(whole.width(), whole.height(), pageCrop[0], pageCrop[1],
                                                    pageCrop[2], pageCrop[3]);
        QPdfDocumentRenderOptions options;
        options.setScaledSize(whole);
        options.setScaledClipRect(QRect(clip.topLeft(), out));
        page = m_pdfDocument->render(0, out, options);
    } else {
        page = m_pdfDocument->render(0, out);
    }
    if (page.isNull()) {
        qWarning("INIT ERROR: %zd", static_cast<std::ptrdiff_t>(kQMRMemoryAllocationError));
        return {};
    }
    page.convertTo(kFormat);
    page.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return QMR_CreateRotatedBitmapContext(page, GMRotationToVImageRotation(unsigned(turns)));
}

QImage QMImage::applyFilters(QImage rendition) const
{
    ColorFilter::applyChain(rendition, m_filters);
    return rendition;
}

void QMImage::drawImage(DrawingContext& ctx, const QImage& rendition, bool rendered, const QRectF& rect, bool skipCache)
{
    if (skipCache) {
        drawRendition(ctx, rendition, rect);
        return;
    }
    // A failed render leaves no rendition, so nothing is drawn rather than a
    // partly filled buffer.
    if (rendered)
        m_cachedRendition = rendition;
    drawCachedRendition(ctx, rect);
}

void QMImage::drawCachedRendition(DrawingContext& ctx, const QRectF& rect) const
{
    drawRendition(ctx, m_cachedRendition, rect);
}

void QMImage::drawRendition(DrawingContext& ctx, const QImage& rendition, const QRectF& rect) const
{
    if (rendition.isNull())
        return;
    ctx.save();
    ctx.setAlpha(ctx.alpha() * m_opacity);
    ctx.drawImage(rect, rendition);
    ctx.restore();
}

void QMImage::noteFailedRendition(DrawingContext& ctx, const QRectF& rect) const
{
    const QSizeF target = scaleSize(&ctx, rect.size());
    if ((m_isPDF || !m_bitmap.isNull()) && target.width() >= 1 && target.height() >= 1)
        ctx.noteFailedAllocation(qint64(target.width()) * qint64(target.height()) * 4);
}

// One rendition per device size (and target colour space) for the whole
// render, made once by whichever band needs it first. The render copy's
// rotation, crop and filters never change while it draws.
QImage QMImage::sharedRendition(const DrawingContext& ctx, const QRectF& rect)
{
    const QSizeF target = scaleSize(&ctx, rect.size());
    std::shared_ptr<SharedRenditions::Entry> entry;
    {
        std::lock_guard<std::mutex> lock(m_sharedRenditions->mutex);
        for (const auto& e : m_sharedRenditions->entries)
            if (e->deviceSize == target && e->space == ctx.targetColorSpace())
                entry = e;
        if (!entry) {
            entry = std::make_shared<SharedRenditions::Entry>();
            entry->deviceSize = target;
            entry->space = ctx.targetColorSpace();
            m_sharedRenditions->entries.push_back(entry);
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_sharedRenditions->mutex);
        if (entry->made)
            return entry->rendition;
        if (entry->making) {
            // Another band makes it. Waiting here must not hold a slot of the
            // pool that making it may need (Qt scales large images on it).
            QThreadPool* pool = QThreadPool::globalInstance();
            pool->releaseThread();
            m_sharedRenditions->madeOne.wait(lock, [&] { return entry->made; });
            lock.unlock();
            pool->reserveThread();
            return entry->rendition;
        }
        entry->making = true;
    }
    QImage rendition;
    try {
        const bool wholeNeeded = !m_isPDF && !m_filters.empty();
        if (!wholeNeeded || waitForAllRows())
            rendition = m_isPDF ? newBitmapContextFromPDFOfSize(target, m_rotation) : renderBitmap(target, true);
        if (!rendition.isNull() && !m_filters.empty())
            rendition = applyFilters(std::move(rendition));
        if (!rendition.isNull())
            rendition = ctx.convertedImage(rendition);
    } catch (const std::bad_alloc&) {
        rendition = QImage();
    }
    ++m_renderCount;
    std::lock_guard<std::mutex> lock(m_sharedRenditions->mutex);
    entry->rendition = rendition;
    entry->made = true;
    m_sharedRenditions->madeOne.notify_all();
    return rendition;
}

void QMImage::drawInRect(DrawingContext& ctx, const QRectF& rect, bool skipCache)
{
    // What cannot show in the surface being drawn is not rendered at all.
    if (!ctx.mayTouch(rect))
        return;
    if (skipCache && m_sharedRenditions) {
        const QImage rendition = sharedRendition(ctx, rect);
        QString reason;
        if (rendition.isNull()) {
            if (m_arriving && !waitForAllRows())
                ctx.noteFailure(failedDecodeText(reason));
            else
                noteFailedRendition(ctx, rect);
        } else if (!waitForRowsDrawn(ctx, rendition, rect, &reason)) {
            ctx.noteFailure(failedDecodeText(reason));
        } else {
            drawRendition(ctx, rendition, rect);
        }
        return;
    }
    bool rendered = false;
    const QImage rendition = newContextToDrawInRect(&ctx, rect, skipCache, &rendered);
    if (rendered && rendition.isNull() && skipCache)
        noteFailedRendition(ctx, rect);
    drawImage(ctx, rendition, rendered, rect, skipCache);
}

QString QMImage::failedDecodeText(const QString& reason)
{
    return tr("the photo could not be read: %1").arg(reason);
}

bool QMImage::waitForRowsDrawn(const DrawingContext& ctx, const QImage& rendition, const QRectF& rect,
                               QString* error) const
{
    if (!m_arriving)
        return true;
    // Only a view of the arriving pixels can be drawn before they are all there.
    const uchar* bits = m_bitmap.constBits();
    const uchar* at = rendition.constBits();
    if (at < bits || at >= bits + m_bitmap.sizeInBytes())
        return waitForRows(m_bitmap.height(), error);
    // The rows of the rendition the surface shows (one more each way for the
    // smoothing), as rows of the pixels.
    const QRectF device = ctx.convertRectToDevice(rect);
    const QRectF shown = device & QRectF(ctx.deviceBounds());
    if (shown.isEmpty() || !(device.height() > 0))
        return true;
    const double rowsPerPixel = rendition.height() / device.height();
    const int firstRow = int((at - bits) / m_bitmap.bytesPerLine());
    const double last = std::ceil((shown.bottom() - device.top()) * rowsPerPixel) + 1;
    const int rows = firstRow + int(std::clamp(last, 0.0, double(rendition.height())));
    return waitForRows(rows, error);
}

void QMImage::drawCachedInRect(DrawingContext& ctx, const QRectF& rect)
{
    if (m_cachedRendition.isNull())
        drawInRect(ctx, rect, false);
    else
        drawCachedRendition(ctx, rect);
}

QImage QMImage::newCGImageOfSize(const QSizeF& size, const QRectF& fromRect)
{
    const QMCrop saved = m_crop;
    const double w = m_originalSize.width();
    const double h = m_originalSize.height();
    if (w > 0 && h > 0) {
        m_crop = QMCrop{fromRect.x() / w, 1.0 - (fromRect.y() + fromRect.height()) / h,
                        1.0 - (fromRect.x() + fromRect.width()) / w, fromRect.y() / h};
    }
    bool rendered = false;
    QImage rendition = newContextToDrawInRect(nullptr, QRectF(QPointF(0, 0), size), true, &rendered);
    m_crop = saved;
    return rendition;
}

QImage QMImage::nsimageWithSide(double side)
{
    const double w = m_originalSize.width();
    const double h = m_originalSize.height();
    if (!(w > 0 && h > 0 && side >= 1))
        return {};
    const double aspect = w / h;
    const QSize size = w >= h ? QSize(int(side), int(std::nearbyint(side / aspect)))
                              : QSize(int(std::nearbyint(side * aspect)), int(side));
    QImage image = QMR_CreateBitmapContextWithSize(copyColorSpaceForExport(), std::max(size.width(), 1),
                                                   std::max(size.height(), 1));
    if (image.isNull())
        return {};
    {
        DrawingContext ctx(image);
        drawInRect(ctx, QRectF(0, 0, image.width(), image.height()), false);
    }
    return image;
}

QString QMImage::debugDescription() const
{
    return QStringLiteral("QMImage (%1) %2[%3x%4] lastSize:%5x%6")
        .arg(QString::number(reinterpret_cast<quintptr>(this), 16), m_isPDF ? QStringLiteral("PDF") : QString())
        .arg(m_originalSize.width())
        .arg(m_originalSize.height())
        .arg(m_lastSize.width())
        .arg(m_lastSize.height());
}

QSizeF QMImage::scaleSize(const DrawingContext* ctx, const QSizeF& size)
{
    return ctx ? ctx->scaleSize(size) : size;
}

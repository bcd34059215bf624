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
#include "ThreadHelpers.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QtDebug>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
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

// The properties kept with a photo: the file's, plus its name, size and date.
QVariantMap photoMetadata(QVariantMap properties, const QString& path)
{
    const QFileInfo info(path);
    properties.insert(ImageProperties::kFileName, info.fileName());
    if (info.exists()) {
        properties.insert(ImageProperties::kFileSize, QString::number(info.size()));
        const QDateTime modified = info.lastModified();
        if (modified.isValid())
            properties.insert(ImageProperties::kFileDate, modified);
    }
    return properties;
}

// What a decode of a picture file's bytes asks for.
struct DecodeRequest {
    QByteArray qtFormat;  // the format Qt's reader is given when the fast JPEG path declines
    int orientation = 1;
    int eighths = 8;      // 1..8 of the sides (the JPEG decoder, or Qt's reader where it can shrink)
    bool inBands = false; // a rendition for the screen: bands between restart markers at once
    const std::atomic<bool>* cancel = nullptr;
    const JpegReader::Stages* stages = nullptr; // a JPEG's whole decode hands its pixels over as they arrive
};

// Decodes the bytes of a picture file into upright premultiplied ARGB32
// pixels in their colour space (sRGB when they name none); null with the end
// of a sentence in *reason and what went wrong in *kind.
QImage decodeUpright(const QByteArray& data, const DecodeRequest& request, QString* reason,
                     QMImage::LoadFailure::Kind* kind = nullptr)
{
    using Kind = QMImage::LoadFailure::Kind;
    const auto failed = [kind](Kind what) {
        if (kind)
            *kind = what;
        return QImage();
    };
    QImage decoded;
    int orientation = request.orientation;
    JpegReader::Options options;
    options.orientation = orientation;
    options.eighths = request.eighths;
    options.inBands = request.inBands;
    options.cancel = request.cancel;
    options.stages = request.stages;
    switch (JpegReader::decode(data, &decoded, ImageDecoding::kAllocationLimitMB, options, reason)) {
    case JpegReader::Result::Decoded:
        orientation = 1; // applied while decoding
        break;
    case JpegReader::Result::Failed:
    case JpegReader::Result::Cancelled:
        return failed(Kind::Damaged);
    case JpegReader::Result::TooLarge:
        return failed(Kind::TooLarge);
    case JpegReader::Result::NotJpeg: {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, request.qtFormat);
        reader.setAutoTransform(false); // the orientation is applied below, from the file's properties
        // Refused before the pixels are asked for, so a picture too large is
        // told as such rather than as one that cannot be read.
        const QSize stored = reader.size();
        if (stored.isValid()
            && qint64(stored.width()) * stored.height() * 4 > (qint64(ImageDecoding::kAllocationLimitMB) << 20)) {
            *reason = tr("its %1 × %2 pixels need more memory than a photo may take")
                          .arg(stored.width())
                          .arg(stored.height());
            return failed(Kind::TooLarge);
        }
        if (request.eighths < 8 && reader.supportsOption(QImageIOHandler::ScaledSize) && stored.isValid())
            reader.setScaledSize(QSize(int((qint64(stored.width()) * request.eighths + 7) / 8),
                                       int((qint64(stored.height()) * request.eighths + 7) / 8)));
        if (!reader.read(&decoded) || decoded.isNull() || decoded.format() == QImage::Format_Invalid) {
            *reason = tr("its picture data could not be read (%1)").arg(reader.errorString());
            return failed(Kind::Damaged);
        }
        // In place, so loading never holds two copies: opaque RGB32 has the
        // same bits as premultiplied ARGB32.
        const QColorSpace decodedSpace = decoded.colorSpace();
        decoded.convertTo(kFormat);
        if (decoded.isNull() || decoded.format() != kFormat) {
            *reason = tr("there is not enough memory for its pixels");
            return failed(Kind::TooLarge);
        }
        decoded.setColorSpace(decodedSpace);
        break;
    }
    }
    if (!decoded.colorSpace().isValid())
        decoded.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QImage upright = applyOrientation(std::move(decoded), orientation);
    if (upright.isNull()) {
        *reason = tr("there is not enough memory to turn it upright");
        return failed(Kind::TooLarge);
    }
    return upright;
}

} // namespace

int QMImage::screenRenditionEighths(const QSize& photo, const QSize& screen)
{
    if (photo.isEmpty() || screen.isEmpty())
        return 8;
    const double fit = std::min(double(screen.width()) / photo.width(), double(screen.height()) / photo.height());
    // Up to half the sides: a larger rendition would cost the decode nearly
    // the whole photo's time and beside it most of its memory.
    for (int eighths = 1; eighths <= 4; ++eighths) {
        const double w = std::ceil(double(photo.width()) * eighths / 8);
        const double h = std::ceil(double(photo.height()) * eighths / 8);
        if (w >= photo.width() * fit && h >= photo.height() * fit)
            return eighths;
    }
    return 8;
}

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
    QString error;
};

// The decode of a photo of openPhoto, shared by the live image, its render
// copies and the workers. The workers stop once no image wants the photo.
// A JPEG's whole photo is handed over before it is decoded: its rows arrive
// from the top, and render copies draw the rows already there (a save right
// after opening renders and encodes while the photo is decoded).
struct QMImage::PhotoPixels {
    enum class State { Loading, Loaded, Failed };

    std::mutex mutex;
    std::condition_variable arrived;
    State state = State::Loading;
    QImage whole;
    QImage arriving;                 // the whole photo's pixels, handed over as their rows arrive
    const std::shared_ptr<ArrivingRows> rows = std::make_shared<ArrivingRows>();
    std::atomic<int> wanted = 0;     // images holding this decode
    std::atomic<bool> cancel = false;

    void finish(State end, QImage pixels, const QString& error = QString())
    {
        int height = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state != State::Loading)
                return;
            state = end;
            whole = std::move(pixels);
            height = whole.height();
            arrived.notify_all();
        }
        // Render copies drawing arriving rows: every row is there, or the
        // rows not yet there never come.
        std::lock_guard<std::mutex> lock(rows->mutex);
        if (end == State::Loaded)
            rows->rows = std::max(rows->rows, height);
        rows->error = error;
        rows->ended = true;
        rows->changed.notify_all();
    }
    // The stages of the whole decode: pixels of the size expected are handed
    // to the render copies as they arrive (others fail the decode later).
    JpegReader::Stages stages(const QSize& expected)
    {
        JpegReader::Stages stages;
        stages.started = [this, expected](const QImage& pixels) {
            if (pixels.size() != expected)
                return;
            {
                std::lock_guard<std::mutex> lock(rows->mutex);
                rows->started = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            arriving = pixels;
            arrived.notify_all();
        };
        stages.decoded = [this](int count) {
            std::lock_guard<std::mutex> lock(rows->mutex);
            rows->rows = count;
            rows->changed.notify_all();
        };
        return stages;
    }
    // Waits until the photo's pixels are there or arriving; null when they
    // could not be decoded. Pixels still arriving (their rows counted in
    // *arrivingRows, null otherwise) stay readable when their decode fails
    // later: the rows that came are drawn, the others fail with the reason.
    // Waiting must not hold a slot of the pool that other work may need.
    QImage waitForPixels(std::shared_ptr<ArrivingRows>* arrivingRows)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto ready = [&] { return state != State::Loading || !arriving.isNull(); };
        if (!ready()) {
            QThreadPool* pool = WorkerThreads::currentPool();
            if (pool)
                pool->releaseThread();
            arrived.wait(lock, ready);
            lock.unlock();
            if (pool)
                pool->reserveThread();
            lock.lock();
        }
        if (state == State::Loaded || arriving.isNull()) {
            arrivingRows->reset();
            return whole;
        }
        *arrivingRows = rows;
        return arriving;
    }
    void want() { ++wanted; }
    void release()
    {
        if (--wanted == 0)
            cancel = true;
    }
};

QMImage::QMImage() = default;

QMImage::~QMImage()
{
    if (m_loading)
        m_loading->release();
    // Giving back the pages of a large photo takes tens of milliseconds: on
    // the main thread a worker does it (the last holder of the pixels frees them).
    constexpr qsizetype kLargePixels = 16 << 20;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && m_bitmap.sizeInBytes() > kLargePixels) {
        QThreadPool* pool = WorkerThreads::pool(WorkerThreads::Kind::Background);
        pool->start([pixels = std::move(m_bitmap), loading = std::move(m_loading), pool]() mutable {
            WorkerThreads::enterPool(pool);
            loading.reset();
            pixels = QImage();
        });
    }
}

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
        QThreadPool* pool = WorkerThreads::currentPool();
        if (pool)
            pool->releaseThread();
        arriving.changed.wait(lock, ready);
        lock.unlock();
        if (pool)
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
    DecodeRequest request;
    request.qtFormat = qtFormat;
    request.orientation = properties.value(ImageProperties::kOrientation, 1).toInt();
    Kind kind = Kind::Damaged;
    QImage upright = decodeUpright(*data, request, &reason, &kind);
    if (upright.isNull())
        return fail(kind, reason);
    auto image = fromUprightBitmap(std::move(upright));
    if (!image)
        return fail(Kind::TooLarge, tr("there is not enough memory to turn it upright"));
    if (saveMetadata)
        image->m_metadata = photoMetadata(properties, path);
    return image;
}

namespace {

// The first read of a photo's header; a header longer than that (large
// metadata before the picture) is read again with four times as many bytes,
// up to the last size.
constexpr qint64 kFirstHeadBytes = 256 * 1024;
constexpr qint64 kLongestHead = 64 * 1024 * 1024;

} // namespace

// A worker's part of openPhoto.
struct QMImage::PhotoDecodeJob {
    QString path;
    QByteArray head;        // the bytes the header was read from (JPEG), to check the file is the same
    QByteArray data;        // the whole file when it was read already
    DecodeRequest request;  // eighths 8: no rendition
    QSize size;             // the upright size the header gave
    QSize screen;           // the photo is shown at most this large
    bool sequentialJpeg = false; // its eighth-size rendition is read quickly from the DC values
};

std::shared_ptr<QMImage> QMImage::openPhoto(const QString& path, const QSize& screen, QString* error)
{
    if (path.isEmpty())
        return nullptr;
    ImageDecoding::raiseAllocationLimit();
    QString reason;
    PhotoDecodeJob job;
    job.path = path;
    job.screen = screen;
    QVariantMap properties;
    QSize stored;
    QColorSpace space;

    // A JPEG is told by its header alone: only that much of the file is read here.
    auto head = ReadRegularFileHead(path, ImageDecoding::kMaxFileBytes, kFirstHeadBytes, &reason);
    if (!head) {
        setLoadError(error, path, reason);
        return nullptr;
    }
    bool fromHeader = false;
    bool canShrink = true;
    if (JpegReader::isJpeg(*head)) {
        qint64 length = JpegReader::headerLength(*head);
        for (qint64 asked = kFirstHeadBytes; length < 0 && head->size() == asked && asked < kLongestHead;) {
            asked *= 4;
            head = ReadRegularFileHead(path, ImageDecoding::kMaxFileBytes, asked, &reason);
            if (!head) {
                setLoadError(error, path, reason);
                return nullptr;
            }
            length = JpegReader::headerLength(*head);
        }
        JpegReader::Header header;
        const JpegReader::Result result =
            length > 0 ? JpegReader::readHeader(head->left(length), &header, &reason) : JpegReader::Result::NotJpeg;
        if (result == JpegReader::Result::Failed) {
            setLoadError(error, path, reason);
            return nullptr;
        }
        if (result == JpegReader::Result::Decoded) {
            fromHeader = true;
            job.head = head->left(length);
            job.request.qtFormat = QByteArrayLiteral("jpeg");
            properties = ImageProperties::readFromData(job.head);
            stored = header.storedSize;
            space = header.colorSpace;
            job.sequentialJpeg = header.sequential;
        }
    }
    if (!fromHeader) {
        // Other types: the whole file is read here and the size taken from
        // the reader's look at the header; the pixels are decoded by the workers.
        auto data = ReadRegularFile(path, ImageDecoding::kMaxFileBytes, &reason);
        if (!data) {
            setLoadError(error, path, reason);
            return nullptr;
        }
        bool shrinks = false;
        {
            QBuffer buffer(&*data);
            buffer.open(QIODevice::ReadOnly);
            const QByteArray format =
                JpegReader::isJpeg(*data) ? QByteArrayLiteral("jpeg") : QImageReader::imageFormat(&buffer);
            if (format.isEmpty())
                return initWithContentsOfFile(path, true, error); // a PDF, or not a picture: said there
            buffer.seek(0);
            QImageReader reader(&buffer, format);
            reader.setAutoTransform(false);
            stored = reader.size();
            shrinks = reader.supportsOption(QImageIOHandler::ScaledSize);
            job.request.qtFormat = format;
        }
        if (!stored.isValid() || stored.isEmpty())
            return initWithContentsOfFile(path, true, error);
        canShrink = shrinks;
        properties = ImageProperties::readFromData(*data);
        job.data = std::move(*data);
    }

    job.request.orientation = properties.value(ImageProperties::kOrientation, 1).toInt();
    const bool turned = job.request.orientation >= 5 && job.request.orientation <= 8;
    job.size = turned ? stored.transposed() : stored;
    job.request.eighths = canShrink ? screenRenditionEighths(job.size, screen) : 8;
    // A photo too large for memory is told as such at once, as the plain
    // loader tells it, rather than after it seemed to open.
    if (qint64(stored.width()) * stored.height() * 4 > (qint64(ImageDecoding::kAllocationLimitMB) << 20)) {
        setLoadError(error, path,
                     tr("its %1 × %2 pixels need more memory than a photo may take").arg(stored.width()).arg(stored.height()));
        return nullptr;
    }

    std::shared_ptr<QMImage> image(new QMImage);
    image->m_originalSize = QSizeF(job.size);
    image->m_colorSpace = space.isValid() ? space : QColorSpace(QColorSpace::SRgb);
    image->m_metadata = photoMetadata(properties, path);
    image->m_loading = std::make_shared<PhotoPixels>();
    image->m_loading->want();
    image->m_awaitingWhole = true;

    // The photo's first pixels are what the window shows next: this thread
    // makes them as screen work; the whole photo, when it comes apart from
    // them, is background work.
    RunInBackground([job = std::move(job), weak = std::weak_ptr<QMImage>(image), pixels = image->m_loading] {
        decodePhoto(job, weak, pixels);
    }, WorkerThreads::Kind::Screen);
    return image;
}

void QMImage::decodePhoto(PhotoDecodeJob job, const std::weak_ptr<QMImage>& weak,
                          const std::shared_ptr<PhotoPixels>& pixels)
{
    // What the image's thread is told at the end; nothing once nobody wants the photo.
    auto fail = [weak, pixels, name = QFileInfo(job.path).fileName()](const QString& why) {
        pixels->finish(PhotoPixels::State::Failed, {}, why);
        if (pixels->cancel)
            return;
        const QString sentence = tr("The file “%1” could not be opened: %2.").arg(name, why);
        RunOnMainThread(false, [weak, sentence] {
            if (auto live = weak.lock())
                live->failLoading(sentence);
        });
    };
    auto arrive = [weak, pixels](const QImage& photo, const QImage& screen) {
        pixels->finish(PhotoPixels::State::Loaded, photo);
        RunOnMainThread(false, [weak, photo, screen] {
            if (auto live = weak.lock())
                live->adoptPhotoPixels(photo, screen);
        });
    };
    const QString changed = tr("it changed while it was being opened");
    const QString noMemory = tr("there is not enough memory for its pixels");
    try {
        job.request.cancel = &pixels->cancel;
        QString why;
        if (job.data.isEmpty()) {
            auto data = ReadRegularFile(job.path, ImageDecoding::kMaxFileBytes, &why);
            if (!data)
                return fail(why);
            if (!data->startsWith(job.head))
                return fail(changed);
            job.data = std::move(*data);
        }
        if (job.request.eighths < 8) {
            // The whole photo on a second thread. An eighth-size rendition of
            // a sequential JPEG is read from the blocks' DC values in a
            // fraction of the whole decode's time, and the two running at once
            // slow each other (both fault in fresh memory): the whole decode
            // starts once it is on screen. Any other rendition, as slow as a
            // good part of the whole decode, runs beside it.
            DecodeRequest whole = job.request;
            whole.eighths = 8;
            const auto startWhole = [data = job.data, whole, size = job.size, pixels, fail, arrive, changed, noMemory] {
                RunInBackground([data, whole, size, pixels, fail, arrive, changed, noMemory] {
                    try {
                        QString wholeWhy;
                        const JpegReader::Stages stages = pixels->stages(size);
                        DecodeRequest request = whole;
                        request.stages = &stages;
                        const QImage photo = decodeUpright(data, request, &wholeWhy);
                        if (pixels->cancel)
                            return fail(QString());
                        if (photo.isNull())
                            return fail(wholeWhy);
                        if (photo.size() != size)
                            return fail(changed);
                        arrive(photo, QImage());
                    } catch (...) {
                        fail(noMemory);
                    }
                });
            };
            const bool eighth = job.request.eighths == 1 && job.sequentialJpeg;
            if (!eighth)
                startWhole();
            // A rendition that cannot be made is no failure: the whole photo
            // still comes, or says why it cannot.
            DecodeRequest screen = job.request;
            screen.inBands = true;
            QImage rendition;
            try {
                rendition = decodeUpright(job.data, screen, &why);
            } catch (...) {
                rendition = QImage();
            }
            if (!rendition.isNull() && !pixels->cancel) {
                RunOnMainThread(false, [weak, rendition] {
                    if (auto live = weak.lock())
                        live->adoptScreenRendition(rendition);
                });
            }
            if (eighth)
                startWhole();
            return;
        }
        const JpegReader::Stages stages = pixels->stages(job.size);
        job.request.stages = &stages;
        const QImage photo = decodeUpright(job.data, job.request, &why);
        if (pixels->cancel)
            return fail(QString());
        if (photo.isNull())
            return fail(why);
        if (photo.size() != job.size)
            return fail(changed);
        // A decoder that cannot shrink while it decodes: the screen's
        // rendition is made here from the whole photo, so the window never
        // shrinks a large photo itself.
        QImage screen;
        const QSize fitted = job.size.scaled(job.screen, Qt::KeepAspectRatio);
        if (!job.screen.isEmpty() && !fitted.isEmpty() && fitted.width() * 2 <= job.size.width())
            screen = QMR_CreateScaledBitmapContext(photo, true, fitted.width(), fitted.height());
        arrive(photo, screen);
    } catch (...) {
        fail(noMemory);
    }
}

bool QMImage::isLoading() const
{
    // Told by the image's own thread: loading until the whole photo (or its
    // failure) has reached it.
    return m_awaitingWhole;
}

void QMImage::takePhotoPixels()
{
    std::shared_ptr<ArrivingRows> arriving;
    m_bitmap = m_loading->waitForPixels(&arriving);
    m_arriving = std::move(arriving);
    if (m_bitmap.colorSpace().isValid())
        m_colorSpace = m_bitmap.colorSpace();
    m_awaitingWhole = false;
}

bool QMImage::waitForPhotoPixels()
{
    if (!m_loading || !m_bitmap.isNull())
        return true;
    const bool mainThread =
        !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!mainThread)
        takePhotoPixels();
    return !m_bitmap.isNull();
}

void QMImage::adoptScreenRendition(const QImage& screen)
{
    if (screen.isNull())
        return;
    m_screenBitmap = screen;
    m_lastRotation = kNoRendition; // the next draw renders from the new pixels
    emit pixelsArrived();
}

void QMImage::adoptPhotoPixels(const QImage& whole, const QImage& screen)
{
    m_bitmap = whole;
    // A reader that names the colour space only with the pixels (not a JPEG's header).
    if (whole.colorSpace().isValid())
        m_colorSpace = whole.colorSpace();
    if (!screen.isNull())
        m_screenBitmap = screen;
    m_awaitingWhole = false;
    m_lastRotation = kNoRendition;
    emit pixelsArrived();
    emit loadFinished(true, QString());
}

void QMImage::failLoading(const QString& error)
{
    m_awaitingWhole = false;
    emit loadFinished(false, error);
}

const QImage& QMImage::sourceFor(const QSizeF& target, bool waitForWhole)
{
    if (waitForWhole) {
        // Render copies of a photo still loading wait on their worker for the
        // whole photo's pixels (a JPEG's as its rows arrive); the main thread
        // never waits and draws what there is.
        const bool mainThread =
            !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
        if (m_bitmap.isNull() && m_loading && !mainThread)
            takePhotoPixels();
        return m_bitmap.isNull() && mainThread ? m_screenBitmap : m_bitmap;
    }
    if (m_screenBitmap.isNull())
        return m_bitmap;
    if (m_bitmap.isNull())
        return m_screenBitmap;
    // The rendition serves when the part shown has at least the pixels wanted.
    const bool turned = m_rotation == 1 || m_rotation == 3;
    const int w = turned ? m_screenBitmap.height() : m_screenBitmap.width();
    const int h = turned ? m_screenBitmap.width() : m_screenBitmap.height();
    const QRect shown = QMR_CropRectForFractions(w, h, m_crop.left, m_crop.top, m_crop.right, m_crop.bottom);
    if (shown.width() >= std::trunc(target.width()) && shown.height() >= std::trunc(target.height()))
        return m_screenBitmap;
    return m_bitmap;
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
    copy->m_screenBitmap = m_screenBitmap;
    copy->m_loading = m_loading;
    copy->m_awaitingWhole = m_awaitingWhole;
    if (copy->m_loading)
        copy->m_loading->want();
    copy->m_arriving = m_arriving;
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

    // Render copies (exports) draw the whole photo; the screen whatever has
    // the pixels it needs. Screen renditions are kept: they are made of
    // pixels that are all there.
    if (!m_isPDF && !waitForAllRows())
        return {};
    QImage rendition = m_isPDF ? newBitmapContextFromPDFOfSize(target, m_rotation)
                               : renderBitmap(target, false, skipCache && m_sharedRenditions);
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

QImage QMImage::renderBitmap(const QSizeF& target, bool ownPixelsWhenLarger, bool wholePhoto)
{
    // Turned pixels are made of all of them; upright ones at their own size
    // are a view of them (whose rows are waited for as they are drawn).
    if (m_rotation % 4 != 0 && !waitForAllRows())
        return {};
    const QImage& source = sourceFor(target, wholePhoto);
    const QImage turned = QMR_CreateRotatedBitmapContext(source, GMRotationToVImageRotation(m_rotation));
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
            QThreadPool* pool = WorkerThreads::currentPool();
            if (pool)
                pool->releaseThread();
            m_sharedRenditions->madeOne.wait(lock, [&] { return entry->made; });
            lock.unlock();
            if (pool)
                pool->reserveThread();
            return entry->rendition;
        }
        entry->making = true;
    }
    QImage rendition;
    try {
        const bool wholeNeeded = !m_isPDF && !m_filters.empty();
        if (!wholeNeeded || waitForAllRows())
            rendition = m_isPDF ? newBitmapContextFromPDFOfSize(target, m_rotation) : renderBitmap(target, true, true);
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

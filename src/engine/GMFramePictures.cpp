#include "GMFramePictures.h"

#include "QMImage.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImage>

#include <mutex>

namespace {

// Decoded pixels of one file as it was when decoded, held by the images
// made of them (never by the table).
struct Decoded {
    qint64 size = -1;
    QDateTime modified;
    std::weak_ptr<const QImage> pixels;
};

std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, Decoded>& table()
{
    static QHash<QString, Decoded> decoded;
    return decoded;
}

// A read-only view of the pixels that keeps them alive while it lives.
QImage viewOf(const std::shared_ptr<const QImage>& pixels)
{
    QImage view(pixels->constBits(), pixels->width(), pixels->height(), pixels->bytesPerLine(), pixels->format(),
                [](void* holder) { delete static_cast<std::shared_ptr<const QImage>*>(holder); },
                new std::shared_ptr<const QImage>(pixels));
    view.setColorSpace(pixels->colorSpace());
    return view;
}

} // namespace

std::shared_ptr<QMImage> GMFramePictures::imageForFile(const QString& path)
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        const auto found = table().constFind(path);
        if (found != table().constEnd() && found->size == size && found->modified == modified)
            if (const auto pixels = found->pixels.lock())
                return QMImage::initWithBitmapContext(viewOf(pixels));
    }
    // Decoded outside the lock: two layers asking at once each decode, and
    // the later one's pixels are shared from then on.
    const auto image = QMImage::initWithContentsOfFile(path);
    if (!image || image->isPDF() || image->bitmap().isNull())
        return image;
    const auto pixels = std::make_shared<const QImage>(image->bitmap());
    std::lock_guard<std::mutex> lock(tableMutex());
    for (auto it = table().begin(); it != table().end();) // forget pixels nobody holds
        it = it->pixels.expired() ? table().erase(it) : std::next(it);
    table().insert(path, Decoded{size, modified, pixels});
    return QMImage::initWithBitmapContext(viewOf(pixels));
}

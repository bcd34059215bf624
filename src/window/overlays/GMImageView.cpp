/*
 * Displays a picture scaled to the label and accepts dropped pictures. The full picture stays in
 * m_image, and showImage() derives the visible pixmap from it after each change of picture or
 * size. The drag handlers ask canAcceptDrop, and a drop goes through performDragOperation, which
 * stores the result, redraws and then emits imageDropped. setImage does not emit, so a slot may
 * call it without starting a loop.
 */
#include "GMImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

GMImageView::GMImageView(QWidget* parent)
    : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMinimumSize(32, 32);
}

void GMImageView::setImage(const QImage& image)
{
    m_image = image;
    showImage();
}

void GMImageView::showImage()
{
    if (m_image.isNull()) {
        clear();
        return;
    }
    const QSize room = contentsRect().size() - QSize(8, 8);
    const qreal ratio = devicePixelRatioF();
    // Scaling starts from the full picture each time, so repeated resizing does not blur it. Sizes
    // are compared in device pixels and small pictures are not enlarged. With a room of 92 by 92
    // at ratio 2 the limit is 184 by 184: a 400 by 200 picture becomes 184 by 92 and covers 92 by
    // 46 on screen.
    QImage shown = m_image;
    if (room.isValid() && (shown.width() > room.width() * ratio || shown.height() > room.height() * ratio))
        shown = shown.scaled(room * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}

void GMImageView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showImage();
}

bool GMImageView::canAcceptDrop(const QMimeData* data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    const QStringList files = localFiles(data);
    // Only the first local file counts, as it is the one performDragOperation loads.
    return !files.isEmpty() && !QImageReader::imageFormat(files.first()).isEmpty();
}

bool GMImageView::performDragOperation(const QMimeData* data)
{
    if (!canAcceptDrop(data))
        return false;
    if (data->hasUrls()) {
        const QStringList files = localFiles(data);
        QImageReader reader(files.first());
        // Applies the orientation stored in the file, so a photo taken upright is shown upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            return false;
        // Stored only after the read succeeded, so a failed drop leaves picture and path
        // untouched.
        m_image = image;
        m_imagePath = files.first();
    } else {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return false;
        m_image = image;
    }
    showImage();
    // Sent last, so a slot finds the new picture and path in place.
    emit imageDropped();
    return true;
}

void GMImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (canAcceptDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GMImageView::dragMoveEvent(QDragMoveEvent* event)
{
    if (canAcceptDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void GMImageView::dropEvent(QDropEvent* event)
{
    if (performDragOperation(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

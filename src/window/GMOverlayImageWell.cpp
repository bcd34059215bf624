/*
 * Shows one picture in a fixed-size square and accepts a picture file dropped on it.
 * imageFileOfDrop() checks a drag when it enters and again when it is dropped; an accepted drop
 * goes through setImagePath() and setImage() before imageDragged() is emitted. The drag handlers
 * share m_dropTarget, which paintEvent() shows as a thicker blue border.
 */
#include "GMOverlayImageWell.h"

#include <QDragEnterEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>

GMOverlayImageWell::GMOverlayImageWell(QWidget* parent) : QFrame(parent)
{
    setFixedSize(kSide + 8, kSide + 8);
    setAcceptDrops(true);
    setToolTip(tr("Drop a picture here"));
}

QString GMOverlayImageWell::imageFileOfDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // Only the first URL counts; further files in the same drop are ignored.
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    // canRead() is a quick test that does not decode the picture, so a damaged file can pass here
    // and still give a null image in setImagePath().
    return QImageReader(path).canRead() ? path : QString();
}

void GMOverlayImageWell::setImagePath(const QString& path)
{
    m_imagePath = path;
    QImageReader reader(path);
    // Turns the picture by the orientation stored in the file, which read() leaves alone by
    // default.
    reader.setAutoTransform(true);
    setImage(path.isEmpty() ? QImage() : reader.read());
}

void GMOverlayImageWell::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void GMOverlayImageWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_dropTarget ? QColor(120, 170, 240) : QColor(40, 40, 40), m_dropTarget ? 2 : 1));
    painter.setBrush(QColor(70, 70, 70));
    painter.drawRoundedRect(bounds, 5, 5);
    if (m_image.isNull())
        return;
    // The margin leaves 120 of the 128 pixels. A 240 by 120 picture becomes 120 by 60 and is drawn
    // from (4, 34); a smaller one is scaled up.
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    QSizeF size = m_image.deviceIndependentSize();
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                        size.height());
    // A checkerboard shows where the picture is transparent.
    painter.save();
    // The last row and column of cells can reach past the picture, so they are clipped to it.
    painter.setClipRect(target);
    const int cell = 6;
    for (int y = 0; y * cell < target.height(); ++y)
        for (int x = 0; x * cell < target.width(); ++x)
            painter.fillRect(QRectF(target.left() + x * cell, target.top() + y * cell, cell, cell),
                             (x + y) % 2 ? QColor(150, 150, 150) : QColor(110, 110, 110));
    painter.restore();
    painter.drawImage(target, m_image);
}

void GMOverlayImageWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isEnabled() || imageFileOfDrop(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    m_dropTarget = true;
    update();
    event->acceptProposedAction();
}

void GMOverlayImageWell::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after the enter event was accepted, so the file has been checked by now.
    event->acceptProposedAction();
}

void GMOverlayImageWell::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropTarget = false;
    update();
}

void GMOverlayImageWell::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight has to end here.
    m_dropTarget = false;
    const QString path = imageFileOfDrop(event->mimeData());
    if (path.isEmpty() || !isEnabled()) {
        event->ignore();
        update();
        return;
    }
    event->acceptProposedAction();
    // The path and picture are set before the signal, so a receiver that calls imagePath() gets
    // the new file.
    setImagePath(path);
    emit imageDragged();
}

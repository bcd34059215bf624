#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

// The picture well of the image overlay controls: shows the overlay's
// picture fitted into the well, and takes a picture file dropped on it
// (imageDragged then tells; imagePath() names the file).
class GMOverlayImageWell : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSide = 120;

    explicit GMOverlayImageWell(QWidget* parent = nullptr);

    QString imagePath() const { return m_imagePath; }
    // Shows the picture read from the file (nothing when it cannot be read).
    void setImagePath(const QString& path);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // Whether a drop carries a file the well can show.
    static QString imageFileOfDrop(const class QMimeData* data);

signals:
    void imageDragged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString m_imagePath;
    QImage m_image;
    bool m_dropTarget = false;
};

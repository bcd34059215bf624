#pragma once

#include <QImage>
#include <QLabel>
#include <QString>

class QMimeData;

// An image well: shows a picture and takes pictures dropped on it, keeping
// the path of the file a picture came from (imagePath). A drop of files
// shows the first one and takes its path; a drop of image data shows the
// picture and leaves the path as it was. Each accepted drop is reported with
// imageDropped (the well's action).
class GMImageView : public QLabel {
    Q_OBJECT
public:
    explicit GMImageView(QWidget* parent = nullptr);

    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString& path) { m_imagePath = path; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // Whether the data can be dropped here: image files or image data.
    static bool canAcceptDrop(const QMimeData* data);
    // Takes a drop as dropping on the well does; false when refused (nothing
    // changes then).
    bool performDragOperation(const QMimeData* data);

signals:
    void imageDropped();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage();

    QImage m_image;
    QString m_imagePath;
};

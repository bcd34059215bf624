#pragma once

#include "GMLayer.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

// The photo: the innermost layer of every design. Holds the photo's QMImage
// and four crop fractions, fits the cropped photo into its rectangle, pans the
// crop window on drags and crops to an aspect ratio for the design's lock.
// Crops are fractions of the photo's width (left, right) or height (top,
// bottom); the kept area's y is measured from the bottom.
class GMImageLayer : public GMLayer {
public:
    GMImageLayer();

    QString className() const override;

    QString imageFileName() const { return m_imageFileName; }
    void setImageFileName(const QString& path) { m_imageFileName = path; }
    std::shared_ptr<QMImage> image() const { return m_image; }
    void setImage(std::shared_ptr<QMImage> image);
    // image = the file's picture with its metadata (null when unreadable, with
    // the reason in *error); icon = image.
    void loadImage(QString* error = nullptr);
    // The same with the pixels decoded on workers (QMImage::openPhoto), for a
    // photo shown at most screen large (device pixels); *error says why the
    // image is null.
    void openImage(const QSize& screen, QString* error);

    double cropLeft() const { return m_cropLeft; }
    double cropTop() const { return m_cropTop; }
    double cropRight() const { return m_cropRight; }
    double cropBottom() const { return m_cropBottom; }
    // Each stores the value, lowers the opposite crop so the pair stays at most
    // 0.95, and passes the crops on to the image.
    void setCropLeft(double value);
    void setCropTop(double value);
    void setCropRight(double value);
    void setCropBottom(double value);
    // Validation of the inspector's fields: key paths starting with "crop" are
    // clamped to 0..0.95 (NaN passes unchanged). Always valid.
    static bool validateValue(QVariant& value, const QString& keyPath);

    QRectF lastDrawRect() const { return m_lastDrawRect; }
    bool isDragging() const { return m_isDragging; }
    QPointF dragStartPosition() const { return m_dragStartPosition; }
    // The centre of the kept area in fractions of the photo (y from the bottom).
    QPointF centerPoint() const;
    // The kept area in the photo's pixels (y from the bottom).
    QRectF croppedRect() const;
    void updateCropFilter();
    // All four crops 0, without signals and without updating the image.
    void resetCropSetting();
    // Cuts one pair of sides so the kept area has the ratio (width / height),
    // centred on the point as far as the crops allow.
    void cropToAspectRatio(double ratio, const QPointF& centerPoint);

    // Layer operations.
    QVariantMap reportForRealSize(const QSizeF& size) const override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    QRectF resultingRectForRect(const QRectF& rect) const override;
    bool acceptsMouseEvents() const override;
    void mouseDownAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseUpAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    bool isHitAtPoint(const QPointF& point) const override;
    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    GMImageLayer(const GMImageLayer& other);
    void initWithCoder(ArchiveDecoder& coder) override;

private:
    void setCrop(double& crop, const QString& key, double value, double& opposite, const QString& oppositeKey);

    QString m_imageFileName;
    std::shared_ptr<QMImage> m_image;
    double m_cropLeft = 0;
    double m_cropTop = 0;
    double m_cropRight = 0;
    double m_cropBottom = 0;
    QRectF m_lastDrawRect;
    bool m_isDragging = false;
    QPointF m_dragStartPosition;
};

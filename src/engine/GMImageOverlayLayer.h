#pragma once

#include "GMOverlayLayer.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>

class QMImage;

// A picture from a file (a logo or a signature) on top of the framed design.
// It keeps its proportions and fits into a box scale times the size of the
// rectangle it is given, centred at a normalised position (y-up: (0, 0) the
// bottom-left corner, (1, 1) the top-right corner); it can be faded. On the
// canvas it moves by dragging and resizes by its four corner handles.
class GMImageOverlayLayer : public GMOverlayLayer {
public:
    GMImageOverlayLayer();

    QString className() const override;

    QString imagePath() const { return m_imagePath; }
    // A plain store; the caller then sends loadImage().
    void setImagePath(const QString& path) { m_imagePath = path; }
    // Reads the picture at imagePath (without its metadata) and makes it the
    // icon. A missing path or an unreadable file leaves the layer with neither
    // picture nor icon, and answers false.
    bool loadImage();
    std::shared_ptr<QMImage> image() const { return m_image; }
    void setOpacity(double opacity) override; // also the picture's opacity

    // Where the picture goes in rect: fitted, its size rounded down, centred at
    // the position with its origin rounded down. Empty without a picture.
    QRectF pictureRectForRect(const QRectF& rect) const;
    // Records rect as the rectangle last given and the picture's place in it
    // as the last drawing rectangle, and answers that place; drawLayerForRect
    // paints after it. Without a picture nothing changes and the answer is empty.
    QRectF prepareToDrawInRect(const QRectF& rect);
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;

    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    void initWithCoder(ArchiveDecoder& coder) override;
    QSizeF proportionsForResize() const override;

private:
    GMImageOverlayLayer(const GMImageOverlayLayer& other);

    QString m_imagePath;
    std::shared_ptr<QMImage> m_image;
};

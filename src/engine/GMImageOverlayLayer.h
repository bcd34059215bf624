#pragma once

#include "GMLayer.h"
#include "GMOverlayInteraction.h"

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
class GMImageOverlayLayer : public GMLayer {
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

    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position); // each coordinate clamped to 0 ... 1
    double scale() const { return m_scale; }
    void setScale(double scale);               // clamped to 0.05 ... 1
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);           // also the picture's opacity

    // Bound values from the overlay controls: "scale" clamped to 0.05 ... 1,
    // "opacity" to 0 ... 1, other keys unchanged. Always true.
    bool validateValue(QVariant& value, const QString& keyPath) const;

    // Where the picture goes in rect: fitted, its size rounded down, centred at
    // the position with its origin rounded down. Empty without a picture.
    QRectF pictureRectForRect(const QRectF& rect) const;
    // Records rect as the rectangle last given and the picture's place in it
    // as the last drawing rectangle, and answers that place; drawLayerForRect
    // paints after it. Without a picture nothing changes and the answer is empty.
    QRectF prepareToDrawInRect(const QRectF& rect);
    // Where the picture was last drawn (empty before the first drawing) and the
    // rectangle the layer was last given.
    QRectF lastDrawingRect() const { return m_lastDrawingRect; }
    QRectF lastInRect() const { return m_lastInRect; }
    bool isDragging() const { return m_interaction.isDragging(); }

    void setIsSelected(bool selected) override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    bool isHitAtPoint(const QPointF& point) const override;
    bool acceptsMouseEvents() const override { return true; }
    void mouseDownAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseUpAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void defineTrackingAreasInView(GMTrackingAreaHost& view) override;
    void mouseEnteredTrackingArea(const GMTrackingArea& area) override;
    void mouseExitedTrackingArea(const GMTrackingArea& area) override;
    void mouseMovedInTrackingArea(const GMTrackingArea& area, const QPointF& point) override;

    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    void initWithCoder(ArchiveDecoder& coder) override;

private:
    GMImageOverlayLayer(const GMImageOverlayLayer& other);

    QString m_imagePath;
    std::shared_ptr<QMImage> m_image;
    QPointF m_position{0.5, 0.5};
    double m_scale = 0.4;
    double m_opacity = 1.0;
    QRectF m_lastDrawingRect;
    QRectF m_lastInRect;
    GMOverlayInteraction m_interaction;
};

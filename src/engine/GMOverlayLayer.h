#pragma once

#include "GMLayer.h"
#include "GMOverlayInteraction.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

// What the image and text overlays share: a normalised position (y-up: (0, 0)
// the bottom-left corner of the rectangle given, (1, 1) its top-right corner),
// a scale and an opacity, and the canvas behaviour of moving by dragging and
// resizing by the four corner handles.
class GMOverlayLayer : public GMLayer {
public:
    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position); // each coordinate clamped to 0 ... 1
    double scale() const { return m_scale; }
    void setScale(double scale);               // clamped to 0.05 ... 1
    double opacity() const { return m_opacity; }
    virtual void setOpacity(double opacity);

    // Bound values from the overlay controls: "scale" clamped to 0.05 ... 1,
    // "opacity" to 0 ... 1, other keys unchanged. Always true.
    bool validateValue(QVariant& value, const QString& keyPath) const;

    // Where the overlay was last drawn (empty before the first drawing or when
    // it drew nothing) and the rectangle the layer was last given.
    QRectF lastDrawingRect() const { return m_lastDrawingRect; }
    QRectF lastInRect() const { return m_lastInRect; }
    bool isDragging() const { return m_interaction.isDragging(); }

    void setIsSelected(bool selected) override;
    bool isHitAtPoint(const QPointF& point) const override;
    bool acceptsMouseEvents() const override { return true; }
    void mouseDownAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void mouseUpAtPoint(const QPointF& point, const GMMouseEvent& event) override;
    void defineTrackingAreasInView(GMTrackingAreaHost& view) override;
    void mouseEnteredTrackingArea(const GMTrackingArea& area) override;
    void mouseExitedTrackingArea(const GMTrackingArea& area) override;
    void mouseMovedInTrackingArea(const GMTrackingArea& area, const QPointF& point) override;

    // Writes scale, position and opacity after the base's keys.
    void encodeWithCoder(ArchiveEncoder& coder) const override;

protected:
    static inline const QString kScaleKey = QStringLiteral("scale");
    static inline const QString kPositionKey = QStringLiteral("position");
    static inline const QString kOpacityKey = QStringLiteral("opacity");

    // Resizes by a handle to less than minimumDragScale of the given rectangle are ignored.
    explicit GMOverlayLayer(double minimumDragScale);
    // Copies everything but a drag in progress.
    GMOverlayLayer(const GMOverlayLayer& other);

    // Reads scale and position; opacity is left to the subclass.
    void initWithCoder(ArchiveDecoder& coder) override;

    // The width and height whose proportions a resize keeps.
    virtual QSizeF proportionsForResize() const = 0;

    QPointF m_position{0.5, 0.5};
    double m_scale = 0.4;
    double m_opacity = 1.0;
    QRectF m_lastDrawingRect;
    QRectF m_lastInRect;

private:
    double m_minimumDragScale;
    GMOverlayInteraction m_interaction;
};

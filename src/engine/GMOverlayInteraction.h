#pragma once

#include "GMLayer.h"
#include "GMOverlayGeometry.h"

#include <QPointF>
#include <QRectF>
#include <optional>

// The mouse, hover and cursor behaviour the image and text overlays share: a
// drag on the overlay moves it, a drag on one of its corner handles resizes it,
// and the pointer shows an open hand over it and a closed hand while dragging.
// Points are y-up canvas coordinates. An overlay that has not been drawn, or
// drew nothing, has an empty drawing rectangle: no hit, no handles, no drag.
class GMOverlayInteraction {
public:
    // The overlay or one of its handles lies under the point.
    static bool isHit(const QPointF& point, const QRectF& drawingRect);

    // Starts a drag when the point hits the overlay or a handle; false ignores the click.
    bool mouseDown(const QPointF& point, const QRectF& drawingRect, const QPointF& position, double scale);
    // The new position and scale while dragging (nullopt: nothing changes).
    // aspect is the overlay's width / height; smaller resizes than
    // minimumScale are ignored.
    std::optional<GMOverlayGeometry::DragResult> mouseDragged(const QPointF& point, const QRectF& inRect,
                                                             double aspect, double minimumScale) const;
    void mouseUp(const QPointF& point, const QRectF& drawingRect);

    // The four handle areas, then one area over the overlay itself.
    static void defineTrackingAreas(GMLayer& layer, GMTrackingAreaHost& view, const QRectF& drawingRect);
    void mouseEntered(const GMTrackingArea& area);
    void mouseExited();
    void mouseMoved(const QPointF& point, const QRectF& drawingRect);

    bool isDragging() const { return m_isDragging; }
    // -1 while moving, else the handle's corner number.
    int currentHandle() const { return m_start.handle; }
    GMTrackingAreaHost* enteredInView() const { return m_enteredInView; }

private:
    void showHand() const;

    bool m_isDragging = false;
    GMOverlayGeometry::DragStart m_start;
    GMTrackingAreaHost* m_enteredInView = nullptr;
};

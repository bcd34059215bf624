/*
 * Turns mouse and hover events on an overlay into drags and cursor shapes. mouseDown records a
 * snapshot, mouseDragged computes from it without changing it, and mouseUp ends the drag. The
 * caller passes in the current drawing rectangle and applies the results itself.
 */
#include "GMOverlayInteraction.h"

#include "PointerCursor.h"
#include "Rounding.h"

namespace {

bool hasArea(const QRectF& rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

} // namespace

bool GMOverlayInteraction::isHit(const QPointF& point, const QRectF& drawingRect)
{
    if (!hasArea(drawingRect))
        return false;
    return PointInRect(point, drawingRect) || GMLayer::handlerForPoint(point, drawingRect) != -1;
}

bool GMOverlayInteraction::mouseDown(const QPointF& point, const QRectF& drawingRect,
                                     const QPointF& position, double scale)
{
    if (!hasArea(drawingRect))
        return false;
    // The handle is looked up first, so where a handle overlaps the overlay the drag resizes
    // instead of moving.
    const int handle = GMLayer::handlerForPoint(point, drawingRect);
    if (handle == -1 && !PointInRect(point, drawingRect))
        return false;
    // Cursor rectangles stay off during the drag until mouseUp turns them on again, so a
    // successful mouseDown must be followed by a mouseUp.
    PointerCursor::setCursorRectsEnabled(false);
    m_isDragging = true;
    m_start = {point, position, drawingRect, scale, handle};
    PointerCursor::show(PointerCursor::Shape::ClosedHand);
    return true;
}

std::optional<GMOverlayGeometry::DragResult>
GMOverlayInteraction::mouseDragged(const QPointF& point, const QRectF& inRect, double aspect,
                                   double minimumScale) const
{
    if (!m_isDragging)
        return std::nullopt;
    // m_start stays fixed during the drag, so an ignored event leaves no error behind: the next
    // one is still measured from the mouse-down.
    return GMOverlayGeometry::dragResult(m_start, point, inRect, aspect, minimumScale);
}

void GMOverlayInteraction::mouseUp(const QPointF& point, const QRectF& drawingRect)
{
    m_isDragging = false;
    PointerCursor::setCursorRectsEnabled(true);
    if (PointInRect(point, drawingRect))
        PointerCursor::show(PointerCursor::Shape::OpenHand);
}

void GMOverlayInteraction::defineTrackingAreas(GMLayer& layer, GMTrackingAreaHost& view,
                                               const QRectF& drawingRect)
{
    if (!hasArea(drawingRect))
        return;
    layer.defineAllTrackingAreasForRect(drawingRect, view);
    GMTrackingArea area;
    area.rect = drawingRect;
    area.handler = -1;
    // A weak reference, so the area does not keep the layer alive; it is empty unless a shared_ptr
    // owns the layer.
    area.owner = layer.weak_from_this();
    area.view = &view;
    view.addTrackingArea(area);
}

void GMOverlayInteraction::mouseEntered(const GMTrackingArea& area)
{
    m_enteredInView = area.view;
    showHand();
}

void GMOverlayInteraction::mouseExited()
{
    PointerCursor::show(PointerCursor::Shape::Arrow);
}

void GMOverlayInteraction::mouseMoved(const QPointF& point, const QRectF& drawingRect)
{
    // Over a handle just outside the overlay the cursor stays as it is.
    if (!PointInRect(point, drawingRect) && GMLayer::handlerForPoint(point, drawingRect) != -1)
        return;
    showHand();
}

void GMOverlayInteraction::showHand() const
{
    PointerCursor::show(m_isDragging ? PointerCursor::Shape::ClosedHand : PointerCursor::Shape::OpenHand);
}

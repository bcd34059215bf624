/*
 * Holds an overlay's placement and connects layer events to the shared drag code. Mouse and
 * tracking calls hand m_lastDrawingRect or m_lastInRect to m_interaction, so while the drawing
 * rectangle is empty the overlay cannot be hit and no drag starts. Drag results come back through
 * setScale and setPosition, which clamp them and announce the change.
 */
#include "GMOverlayLayer.h"

GMOverlayLayer::GMOverlayLayer(double minimumDragScale)
    : m_minimumDragScale(minimumDragScale)
{
}

// m_interaction is left out, so the copy starts with no drag, handle -1 and no entered view.
GMOverlayLayer::GMOverlayLayer(const GMOverlayLayer& other)
    : GMLayer(other)
    , m_position(other.m_position)
    , m_scale(other.m_scale)
    , m_opacity(other.m_opacity)
    , m_lastDrawingRect(other.m_lastDrawingRect)
    , m_lastInRect(other.m_lastInRect)
    , m_minimumDragScale(other.m_minimumDragScale)
{
}

void GMOverlayLayer::setPosition(const QPointF& position)
{
    // QPointF compares with a tolerance, so a minute difference counts as no change.
    if (position == m_position)
        return;
    const auto clamped = GMOverlayGeometry::clampedPosition(position);
    if (!clamped)
        return;
    m_position = *clamped;
    didChangeValueForKey(kPositionKey);
}

void GMOverlayLayer::setScale(double scale)
{
    if (scale == m_scale)
        return;
    const auto clamped = GMOverlayGeometry::clampedScale(scale);
    if (!clamped)
        return;
    m_scale = *clamped;
    didChangeValueForKey(kScaleKey);
}

// Unlike the two setters above, this stores the value as given and notifies even when it is
// unchanged; validateValue is where the range is applied.
void GMOverlayLayer::setOpacity(double opacity)
{
    m_opacity = opacity;
    didChangeValueForKey(kOpacityKey);
}

bool GMOverlayLayer::validateValue(QVariant& value, const QString& keyPath) const
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (!isNumber)
        return true;
    // Stays empty for other keys and for numbers that are not finite, and value is then left as it
    // came; a scale of 1.7 becomes 1.
    std::optional<double> valid;
    if (keyPath == kScaleKey)
        valid = GMOverlayGeometry::clampedScale(number);
    else if (keyPath == kOpacityKey)
        valid = GMOverlayGeometry::clampedOpacity(number);
    if (valid)
        value = *valid;
    return true;
}

void GMOverlayLayer::setIsSelected(bool selected)
{
    GMLayer::setIsSelected(selected);
    fireLayerChangedFastRedraw();
}

bool GMOverlayLayer::isHitAtPoint(const QPointF& point) const
{
    return GMOverlayInteraction::isHit(point, m_lastDrawingRect);
}

void GMOverlayLayer::mouseDownAtPoint(const QPointF& point, const GMMouseEvent&)
{
    m_interaction.mouseDown(point, m_lastDrawingRect, m_position, m_scale);
}

void GMOverlayLayer::mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent&)
{
    const QSizeF natural = proportionsForResize();
    // Without a height the aspect is 0: dragResult then refuses resizes, while moves, which do not
    // use it, still work.
    const double aspect = natural.height() > 0 ? natural.width() / natural.height() : 0.0;
    const auto result = m_interaction.mouseDragged(point, m_lastInRect, aspect, m_minimumDragScale);
    if (!result)
        return;
    // A move hands back the starting scale, so only a resize has a new one to set.
    if (m_interaction.currentHandle() != -1)
        setScale(result->scale);
    setPosition(result->position);
}

void GMOverlayLayer::mouseUpAtPoint(const QPointF& point, const GMMouseEvent&)
{
    m_interaction.mouseUp(point, m_lastDrawingRect);
}

void GMOverlayLayer::defineTrackingAreasInView(GMTrackingAreaHost& view)
{
    GMOverlayInteraction::defineTrackingAreas(*this, view, m_lastDrawingRect);
}

void GMOverlayLayer::mouseEnteredTrackingArea(const GMTrackingArea& area)
{
    m_interaction.mouseEntered(area);
}

void GMOverlayLayer::mouseExitedTrackingArea(const GMTrackingArea&)
{
    m_interaction.mouseExited();
}

void GMOverlayLayer::mouseMovedInTrackingArea(const GMTrackingArea&, const QPointF& point)
{
    m_interaction.mouseMoved(point, m_lastDrawingRect);
}

void GMOverlayLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMLayer::encodeWithCoder(coder);
    coder.encodeFloat(kScaleKey, m_scale);
    coder.encodePoint(kPositionKey, m_position);
    coder.encodeFloat(kOpacityKey, m_opacity);
}

void GMOverlayLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMLayer::initWithCoder(coder);
    // Going through the setters clamps the archived values, and one that is not finite leaves the
    // value already held in place.
    setScale(coder.decodeFloat(kScaleKey));
    setPosition(coder.decodePoint(kPositionKey));
}

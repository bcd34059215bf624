#pragma once

#include "GMLayer.h"

#include <QList>
#include <QPointF>

#include <optional>

// The hover regions of the canvas. Layers add areas (GMLayer::
// defineTrackingAreasInView); pointer moves without a button go to mouseMoved,
// which tells each area's owner when the pointer enters it, moves inside it and
// leaves it. Points are in the canvas's y-up coordinates; containment is
// half-open (minimum edges in, maximum edges out). Main thread only.
class GMTrackingAreas : public GMTrackingAreaHost {
public:
    void addTrackingArea(const GMTrackingArea& area) override;
    // Forgets every area.
    void removeAll();
    const QList<GMTrackingArea>& areas() const { return m_areas; }

    // Sends entered, moved and exited events for a pointer at the point.
    void mouseMoved(const QPointF& point);
    // The pointer left the canvas: exited for every area it was inside.
    void mouseLeft();

private:
    QList<GMTrackingArea> m_areas;
    QList<bool> m_inside;
    // Where the pointer was last seen: an area added under it counts as
    // entered already (areas are rebuilt after every draw; that is no move).
    std::optional<QPointF> m_lastPoint;
};

/*
 * Turns pointer positions into entered, moved and exited events for the owners of the areas. The
 * two lists run in parallel: the flag at an index tells whether the pointer is inside the area at
 * that index, so they must grow and empty together.
 */
#include "GMTrackingAreas.h"

#include "Rounding.h"

void GMTrackingAreas::addTrackingArea(const GMTrackingArea& area)
{
    m_areas.append(area);
    m_inside.append(m_lastPoint && PointInRect(*m_lastPoint, area.rect));
}

void GMTrackingAreas::removeAll()
{
    m_areas.clear();
    m_inside.clear();
}

void GMTrackingAreas::mouseMoved(const QPointF& point)
{
    m_lastPoint = point;
    // Owners may change the areas while they handle an event; walk a copy.
    const QList<GMTrackingArea> areas = m_areas;
    QList<bool> inside = m_inside;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const GMTrackingArea& area = areas[i];
        const bool now = PointInRect(point, area.rect);
        // Locking keeps the owner alive through its calls; for one that is gone the flag is still
        // updated, but nobody is told.
        const auto owner = area.owner.lock();
        if (now != inside[i]) {
            inside[i] = now;
            if (owner) {
                if (now)
                    owner->mouseEnteredTrackingArea(area);
                else
                    owner->mouseExitedTrackingArea(area);
            }
        }
        if (now && owner)
            owner->mouseMovedInTrackingArea(area, point);
    }
    // If a handler changed the number of areas, these flags no longer fit the list and are
    // dropped.
    if (m_areas.size() == areas.size())
        m_inside = inside;
}

void GMTrackingAreas::mouseLeft()
{
    // Cleared first, so that areas added by the handlers below start as not entered.
    m_lastPoint.reset();
    const QList<GMTrackingArea> areas = m_areas;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        if (i < m_inside.size() && m_inside[i]) {
            // Cleared before the owner is told, as its handler may change the lists.
            m_inside[i] = false;
            if (const auto owner = areas[i].owner.lock())
                owner->mouseExitedTrackingArea(areas[i]);
        }
    }
}

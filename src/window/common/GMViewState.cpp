/*
 * Holds a canvas's zoom and background colour; each setter emits its own signal first, then
 * viewStateChanged.
 */
#include "GMViewState.h"

#include <algorithm>
#include <cmath>

GMViewState::GMViewState(QObject* parent) : QObject(parent), m_backgroundColor(214, 214, 214) {}

void GMViewState::setZoom(double zoom)
{
    // std::clamp cannot order NaN, so it is kept out; 2.0 is stored as 1.0.
    if (!std::isnan(zoom))
        m_zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    emit zoomChanged(m_zoom);
    emit viewStateChanged(this);
}

void GMViewState::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    emit backgroundColorChanged(m_backgroundColor);
    emit viewStateChanged(this);
}

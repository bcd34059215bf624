/*
 * Keeps the palette controller through a guarded pointer, which turns null when that object is
 * destroyed, and flips the current overlay type.
 */
#include "GMOverlayControlsViewController.h"

#include "GMLayersPaletteController.h"

GMOverlayControlsViewController::GMOverlayControlsViewController(WindowController* windowController,
                                                                 QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}

void GMOverlayControlsViewController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

GMLayersPaletteController* GMOverlayControlsViewController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void GMOverlayControlsViewController::toggleView(QObject*)
{
    // 0 becomes 1, and any other value becomes 0. Going through the virtual setter lets a
    // subclass's override react to the switch.
    setCurrentOverlayType(m_currentOverlayType == ImageOverlay ? TextOverlay : ImageOverlay);
}

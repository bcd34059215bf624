/*
 * Keeps an inspector's layer and palette together, so that activating the inspector selects its
 * layer in the palette.
 */
#include "GMLayerPanelController.h"

#include "GMLayersPaletteController.h"

GMLayerPanelController::GMLayerPanelController(const QString& nibName, WindowController* windowController,
                                               GMLayerPtr layer, QObject* owner)
    : ViewController(nibName, windowController, owner), m_layer(std::move(layer))
{
}

GMLayersPaletteController* GMLayerPanelController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void GMLayerPanelController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

void GMLayerPanelController::activateViewController()
{
    // The palette is set after construction and may be destroyed earlier, so activation without
    // one does nothing.
    if (m_layersPaletteController && m_layer)
        m_layersPaletteController->selectLayer(m_layer);
}

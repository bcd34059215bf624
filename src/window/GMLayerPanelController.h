#pragma once

#include "GMLayer.h"
#include "ViewController.h"

#include <QPointer>

class GMLayersPaletteController;

// The base of the layer inspectors shown in the LAYER SETTINGS panel: it holds
// the inspected layer and the palette, and selects its layer in the palette
// when its panel opens. A plain one is an empty inspector.
class GMLayerPanelController : public ViewController {
    Q_OBJECT
public:
    GMLayerPanelController(const QString& nibName, WindowController* windowController, GMLayerPtr layer,
                           QObject* owner = nullptr);

    GMLayerPtr layer() const { return m_layer; }
    GMLayersPaletteController* layersPaletteController() const;
    void setLayersPaletteController(GMLayersPaletteController* controller);

    void activateViewController() override;

protected:
    GMLayerPtr m_layer;
    QPointer<GMLayersPaletteController> m_layersPaletteController;
};

#pragma once

#include "GMLayer.h"

#include <QObject>

#include <functional>
#include <typeindex>
#include <vector>

class GMLayerPanelController;
class GMDocumentWindowProtocol;

// Which panel shows the selected layer, decided by the layer's exact class (a
// subclass does not inherit its parent's row): the overlays go to OVERLAYS
// with their overlay type, the photo and the frames to LAYER SETTINGS with an
// inspector made for the layer.
//
// Adding an inspector is one row in GMLayerPanels.cpp.
class GMLayerPanels {
public:
    enum class Panel { Overlays, LayerSettings };
    using MakeInspector =
        std::function<GMLayerPanelController*(const GMLayerPtr& layer, GMDocumentWindowProtocol* window,
                                              QObject* owner)>;

    struct Row {
        std::type_index layerClass;
        Panel panel;
        int overlayType = -1;       // Overlays rows: 0 image, 1 text
        MakeInspector makeInspector; // LayerSettings rows
    };

    static const std::vector<Row>& rows();
    // The row for the layer's exact class; null when it has none.
    static const Row* rowForLayer(const GMLayer& layer);
};

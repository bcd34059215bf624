#pragma once

#include "GMLayer.h"

#include <QImage>

#include <memory>

// One entry of the layers palette: a separator, or a layer with its square icon.
class GMLayersPaletteItem {
public:
    enum Type { Separator = 0, Layer = 1 };

    static std::shared_ptr<GMLayersPaletteItem> separator();
    static std::shared_ptr<GMLayersPaletteItem> layerItem(GMLayerPtr layer, QImage icon);

    int type = Separator;
    QImage icon;                  // square; null until one is made
    GMLayerPtr representedObject; // the layer; null for a separator
};

using GMLayersPaletteItemPtr = std::shared_ptr<GMLayersPaletteItem>;

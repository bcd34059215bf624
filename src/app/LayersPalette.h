#pragma once

#include "GMLayer.h"

#include <memory>

class GMImageLayer;

// What a document asks of the layers palette of its window. The palette's
// controller lives with the window and implements this; the document keeps a
// pointer to it from the moment the window has been built.
class LayersPalette {
public:
    virtual ~LayersPalette() = default;

    // Removes every layer entry, leaving the empty palette (separators only).
    virtual void buildEmptyPalette() = 0;
    // Shows the photo layer in the palette's photo slot.
    virtual void setImageLayer(const std::shared_ptr<GMImageLayer>& layer) = 0;
    virtual void addFrameLayer(const GMLayerPtr& layer) = 0;
    virtual void addOverlayLayer(const GMLayerPtr& layer) = 0;
};

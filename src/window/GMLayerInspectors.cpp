/*
 * Looks up how a layer is inspected: which panel it belongs to, which overlay type it has, and how
 * its inspector is made. Here the layer settings rows share one maker, which gives an empty
 * inspector named after the layer's own control view.
 */
#include "GMLayerInspectors.h"

#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFullFrameLayer.h"
#include "GMImageLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMLayerPanelController.h"
#include "GMMoldingFrameLayer.h"
#include "GMOverlayControlsViewController.h"
#include "GMTextOverlayLayer.h"

namespace {

// An inspector with an empty view under the layer's control view name.
GMLayerPanelController* plainInspector(const GMLayerPtr& layer, WindowController* windowController, QObject* owner)
{
    // The layer is dereferenced for its view name, so it must not be null. The caller's owner
    // becomes responsible for the new inspector.
    return new GMLayerPanelController(layer->controlNibName(), windowController, layer, owner);
}

} // namespace

const std::vector<GMLayerInspectors::Row>& GMLayerInspectors::rows()
{
    using Panel = GMLayerInspectors::Panel;
    // Overlay rows carry an overlay type and no maker; the other rows carry a maker and -1 for the
    // type.
    static const std::vector<Row> table = {
        {typeid(GMImageOverlayLayer), Panel::Overlays, GMOverlayControlsViewController::ImageOverlay, {}},
        {typeid(GMTextOverlayLayer), Panel::Overlays, GMOverlayControlsViewController::TextOverlay, {}},
        {typeid(GMFullFrameLayer), Panel::LayerSettings, -1, plainInspector},
        {typeid(GMImageLayer), Panel::LayerSettings, -1, plainInspector},
        {typeid(GMColorMatLayer), Panel::LayerSettings, -1, plainInspector},
        {typeid(GMMoldingFrameLayer), Panel::LayerSettings, -1, plainInspector},
        {typeid(GMCornerFrameLayer), Panel::LayerSettings, -1, plainInspector}, // the moulding's inspector
    };
    return table;
}

const GMLayerInspectors::Row* GMLayerInspectors::rowForLayer(const GMLayer& layer)
{
    // typeid of a reference gives the object's run-time class, so a subclass without a row of its
    // own is not matched.
    const std::type_index type(typeid(layer));
    for (const Row& row : rows()) {
        if (row.layerClass == type)
            return &row;
    }
    return nullptr;
}

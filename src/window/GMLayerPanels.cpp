/*
 * Decides, from a layer's run-time class, which panel shows it and which inspector edits it.
 * rowForLayer() searches the table and returns the row; the caller reads the panel from it and,
 * for layer settings, calls its maker.
 */
#include "GMLayerPanels.h"

#include "GMColorMatFrameLayerPanelController.h"
#include "GMColorMatLayer.h"
#include "GMCornerFrameLayer.h"
#include "GMFullFrameLayer.h"
#include "GMFullFrameLayerPanelController.h"
#include "GMImageLayer.h"
#include "GMImageLayerPanelController.h"
#include "GMImageOverlayLayer.h"
#include "GMLayerPanelController.h"
#include "GMMoldingFrameLayer.h"
#include "GMMoldingFrameLayerPanelController.h"
#include "GMOverlayControlsViewController.h"
#include "GMTextOverlayLayer.h"

namespace {

// One maker for the different inspector classes; the table names the class as the template
// argument. The class must be constructible from window, layer and owner, in that order.
template <class Inspector>
GMLayerPanelController* inspector(const GMLayerPtr& layer, GMDocumentWindowProtocol* window, QObject* owner)
{
    return new Inspector(window, layer, owner);
}

} // namespace

const std::vector<GMLayerPanels::Row>& GMLayerPanels::rows()
{
    using Panel = GMLayerPanels::Panel;
    // The moulding and corner frames share an inspector class but need separate rows, since lookup
    // is by exact class.
    static const std::vector<Row> table = {
        {typeid(GMImageOverlayLayer), Panel::Overlays, GMOverlayControlsViewController::ImageOverlay, {}},
        {typeid(GMTextOverlayLayer), Panel::Overlays, GMOverlayControlsViewController::TextOverlay, {}},
        {typeid(GMFullFrameLayer), Panel::LayerSettings, -1, inspector<GMFullFrameLayerPanelController>},
        {typeid(GMImageLayer), Panel::LayerSettings, -1, inspector<GMImageLayerPanelController>},
        {typeid(GMColorMatLayer), Panel::LayerSettings, -1, inspector<GMColorMatFrameLayerPanelController>},
        {typeid(GMMoldingFrameLayer), Panel::LayerSettings, -1, inspector<GMMoldingFrameLayerPanelController>},
        {typeid(GMCornerFrameLayer), Panel::LayerSettings, -1, inspector<GMMoldingFrameLayerPanelController>},
    };
    return table;
}

const GMLayerPanels::Row* GMLayerPanels::rowForLayer(const GMLayer& layer)
{
    const std::type_index type(typeid(layer));
    for (const Row& row : rows()) {
        // The returned pointer refers to the static table, so callers may keep it and must not
        // delete it.
        if (row.layerClass == type)
            return &row;
    }
    return nullptr;
}

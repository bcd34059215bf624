/*
 * Carries the drop shadow choice between frame layers and one application setting, in both
 * directions. A cast decides whether a layer is a moulding; for other layers both sides stay
 * untouched.
 */
#include "MouldingShadowSetting.h"

#include "AppSettings.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"

namespace {

// Mouldings with and without corners; null for any other layer.
const GMMoldingFrameLayer* mouldingOf(const GMLayer& layer)
{
    return dynamic_cast<const GMMoldingFrameLayer*>(&layer);
}

} // namespace

void MouldingShadowSetting::startNewLayer(GMFrameLayer& layer, AppSettings& settings)
{
    const GMMoldingFrameLayer* moulding = mouldingOf(layer);
    if (!moulding)
        return;
    // The masking layer itself is not written; only the setting changes, so the next ordinary
    // moulding starts without a shadow.
    if (moulding->actAsMask())
        settings.setMouldingShadowEnabled(false);
    else
        layer.setDropShadow(settings.mouldingShadowEnabled());
}

void MouldingShadowSetting::shadowWasSet(const GMFrameLayer& layer, AppSettings& settings)
{
    if (mouldingOf(layer))
        settings.setMouldingShadowEnabled(layer.dropShadow());
}

void MouldingShadowSetting::designWasRead(const GMTemplate& design, AppSettings& settings)
{
    for (const GMLayerPtr& layer : design.layers()) {
        const GMMoldingFrameLayer* moulding = layer ? mouldingOf(*layer) : nullptr;
        // Null entries are skipped, and one masking moulding is enough.
        if (moulding && moulding->actAsMask())
            settings.setMouldingShadowEnabled(false);
    }
}

/*
 * Counts a design's layers by class name and returns the numbers under fixed report labels.
 */
#include "GMDesignAnalytics.h"

#include "GMTemplate.h"

#include <algorithm>

QVariantMap GMDesignAnalytics::dictionaryForAnalytics(const GMTemplate& design)
{
    // Exact classes: a corner frame is not counted as a moulding.
    static const std::pair<const char*, const char*> kinds[] = {
        {"Full frames", "GMFullFrameLayer"},       {"Molding frames", "GMMoldingFrameLayer"},
        {"Corner frames", "GMCornerFrameLayer"},   {"Color mats", "GMColorMatLayer"},
        {"Text Overlay", "GMTextOverlayLayer"},    {"Image Overlay", "GMImageOverlayLayer"},
    };
    const QList<GMLayerPtr>& layers = design.layers();
    QVariantMap counts;
    // One layer is taken off for the photo: 5 layers give 4. An empty design would give -1, so it
    // is held at 0.
    counts.insert(QStringLiteral("Total Layers"), uint(std::max<qsizetype>(layers.size() - 1, 0)));
    for (const auto& [key, className] : kinds) {
        uint count = 0;
        // A layer of a class outside the table adds to the total alone.
        for (const GMLayerPtr& layer : layers)
            count += layer->className() == QLatin1String(className) ? 1 : 0;
        counts.insert(QLatin1String(key), count);
    }
    return counts;
}

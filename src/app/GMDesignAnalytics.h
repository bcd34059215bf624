#pragma once

#include <QVariantMap>

class GMTemplate;

// The design's share of the save paths' usage report: how many layers of
// each kind it has.
class GMDesignAnalytics {
public:
    // "Total Layers" (the photo not counted) and the count of each kind of
    // layer by its exact class (a corner frame is not counted as a moulding).
    static QVariantMap dictionaryForAnalytics(const GMTemplate& design);
};

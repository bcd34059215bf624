// The design's layer counts for the save paths' usage report.
#include "GMDesignAnalytics.h"

#include "GMCornerFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "StubLayers.h"

#include <gtest/gtest.h>

namespace {

// An overlay stand-in answering one of the exact class names.
class NamedLayer : public GMLayer {
public:
    explicit NamedLayer(QString name) : m_name(std::move(name)) {}
    QString className() const override { return m_name; }
    // The copy carries the name alone; no other layer state is passed on.
    std::shared_ptr<GMLayer> copyForRender() const override { return std::make_shared<NamedLayer>(m_name); }

private:
    QString m_name;
};

} // namespace

TEST(GMDesignAnalytics, CountsLayersByExactClass)
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(40, 30), 0);
    design->insertLayer(std::make_shared<GMMoldingFrameLayer>(), 0);
    design->insertLayer(std::make_shared<GMCornerFrameLayer>(), 0); // a moulding subclass, counted apart
    design->insertLayer(std::make_shared<NamedLayer>("GMTextOverlayLayer"), 0);
    const QVariantMap counts = GMDesignAnalytics::dictionaryForAnalytics(*design);
    // Four layers go in but the total is 3: the photo is left out, and the two frames and the text
    // overlay are counted.
    EXPECT_EQ(counts.value("Total Layers").toUInt(), 3u);
    EXPECT_EQ(counts.value("Corner frames").toUInt(), 1u);
    EXPECT_EQ(counts.value("Molding frames").toUInt(), 1u);
    EXPECT_EQ(counts.value("Text Overlay").toUInt(), 1u);
    for (const char* key : {"Full frames", "Color mats", "Image Overlay"})
        EXPECT_EQ(counts.value(key).toUInt(), 0u) << key;
    // A missing key also reads as 0 in the checks above, so the size guards against a dropped one:
    // four keys with counts plus three zero keys make 7.
    EXPECT_EQ(counts.size(), 7);
    EXPECT_EQ(GMDesignAnalytics::dictionaryForAnalytics(*GMTemplate::create()).value("Total Layers").toUInt(), 0u);
}

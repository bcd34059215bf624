#include "MouldingShadowSetting.h"

#include "AppSettings.h"
#include "FakeLibraryFrame.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "TestSettings.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("MoldingFrameLayerShadowEnabled");

std::shared_ptr<FakeLibraryFrame> frameOf(const QString& type, bool mask)
{
    auto frame = std::make_shared<FakeLibraryFrame>(type);
    frame->addPicture(type == GMFrameTypeName::FullFrame ? GMFrameAttribute::PortraitImage : GMFrameAttribute::TopImage,
                      QSize(50, 10));
    frame->setFlag(GMFrameAttribute::ActAsMask, mask);
    return frame;
}

} // namespace

// A new frame layer made for the user: a moulding takes the remembered
// shadow, a masking moulding (which loads without one) makes "none" the
// choice, other frames are left as they are.
TEST(MouldingShadowSetting, ANewLayerStartsWithTheChoiceAndAMaskingMouldingClearsIt)
{
    const struct {
        const char* name;
        QString type;
        bool mask;
        bool remembered;
        bool shadowAfter;
        bool rememberedAfter;
    } cases[] = {
        {"moulding, shadow chosen", GMFrameTypeName::Moulding, false, true, true, true},
        {"moulding, no shadow chosen", GMFrameTypeName::Moulding, false, false, false, false},
        {"masking moulding", GMFrameTypeName::Moulding, true, true, false, false},
        {"full frame", GMFrameTypeName::FullFrame, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<AppSettings> settings = TestSettings::make();
        settings->setMouldingShadowEnabled(c.remembered);
        const auto layer = GMFrameLayer::frameLayerFromFrame(frameOf(c.type, c.mask));
        ASSERT_TRUE(layer);
        MouldingShadowSetting::startNewLayer(*layer, *settings);
        EXPECT_EQ(layer->dropShadow(), c.shadowAfter);
        EXPECT_EQ(settings->mouldingShadowEnabled(), c.rememberedAfter);
    }
}

// A stored design read back keeps its shadows; only a masking moulding in
// it (loaded without a shadow) changes the choice.
TEST(MouldingShadowSetting, AReadDesignChangesTheChoiceOnlyForAMaskingMoulding)
{
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask ? "masking" : "plain");
        const auto frame = frameOf(GMFrameTypeName::Moulding, mask);
        auto design = GMTemplate::create();
        const auto layer = GMFrameLayer::frameLayerFromFrame(frame);
        layer->setDropShadow(!mask);
        design->addTopmostFrameLayer(layer);
        const std::shared_ptr<AppSettings> settings = TestSettings::make();
        settings->setMouldingShadowEnabled(true);
        QString error;
        const auto read = GMTemplate::templateFromVariation(design->dataForArchiving(), &error,
                                                            [frame](const QString&) { return frame; });
        ASSERT_TRUE(read) << error.toStdString();
        MouldingShadowSetting::designWasRead(*read, *settings);
        const auto readLayer = std::dynamic_pointer_cast<GMFrameLayer>(read->topmostFrameLayer());
        ASSERT_TRUE(readLayer);
        EXPECT_EQ(readLayer->dropShadow(), !mask);
        EXPECT_EQ(settings->mouldingShadowEnabled(), !mask);
    }
}

/*
 * Checks what the shared analytics object hands to its sink, by putting a recording sink in place
 * of the network one. Calls go through the shared object, which adds the build type to the
 * properties and forwards the event, and the tests then read the recorded copy. Since that object
 * outlives each test, the fixture sets its build type and sink before and after every one.
 */
#include "QMRAnalytics.h"

#include "AnalyticsSink.h"
#include "NetworkAnalyticsSink.h"

#include <gtest/gtest.h>

namespace {

struct RecordingSink : AnalyticsSink {
    QStringList configuration;
    QList<std::pair<QString, QVariantMap>> events;
    void configure(const QString& apiKey, const QString& vendorId, const QString& productId) override
    {
        configuration = {apiKey, vendorId, productId};
    }
    void trackEvent(const QString& name, const QVariantMap& properties) override
    {
        events.append({name, properties});
    }
};

class QMRAnalyticsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        QMRAnalytics::sharedAnalytics().setSink(sink);
    }
    void TearDown() override
    {
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        QMRAnalytics::sharedAnalytics().setSink(std::make_shared<NetworkAnalyticsSink>());
    }
    // Shared with the analytics object, so a test can still read it after handing it over. The
    // test framework builds a new fixture for each test, so the record starts out empty.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

} // namespace

TEST_F(QMRAnalyticsTest, EventsCarryTheBuildTypeAndAreDroppedWithoutOne)
{
    QMRAnalytics& analytics = QMRAnalytics::sharedAnalytics();
    analytics.track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Open")}});
    EXPECT_TRUE(sink->events.isEmpty());

    analytics.setBuildType(kQMRAnalyticsDirectBuildType);
    analytics.track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Print")}});
    // The caller's own "Build type" of "Mine" gives way to the one that was set: the event arrives
    // with "Direct".
    analytics.track(QStringLiteral("Save"), {{QStringLiteral("Build type"), QStringLiteral("Mine")},
                                             {QStringLiteral("Format"), QStringLiteral("PNG")}});
    analytics.track(QStringLiteral("Help"), {});

    // Three of the four tracked events: the "Open" one, sent before a build type was set, is
    // dropped for good and not sent on later.
    ASSERT_EQ(sink->events.size(), 3);
    EXPECT_EQ(sink->events[0].first, QStringLiteral("Usage"));
    EXPECT_EQ(sink->events[0].second, (QVariantMap{{QStringLiteral("Action"), QStringLiteral("Print")},
                                                   {QStringLiteral("Build type"), QStringLiteral("Direct")}}));
    EXPECT_EQ(sink->events[1].second, (QVariantMap{{QStringLiteral("Format"), QStringLiteral("PNG")},
                                                   {QStringLiteral("Build type"), QStringLiteral("Direct")}}));
    EXPECT_EQ(sink->events[2].second, (QVariantMap{{QStringLiteral("Build type"), QStringLiteral("Direct")}}));
}

TEST_F(QMRAnalyticsTest, ConfigurationGoesToTheSinkInKeyVendorProductOrder)
{
    // The call takes vendor, product, key, while the sink takes the key first, so three different
    // values show up any mix-up.
    QMRAnalytics::configureWithVendorId(QStringLiteral("1234"), QStringLiteral("567890"), QStringLiteral("abc"));
    EXPECT_EQ(sink->configuration, QStringList({"abc", "1234", "567890"}));
}

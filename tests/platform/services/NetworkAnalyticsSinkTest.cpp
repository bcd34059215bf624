/*
 * Runs an analytics sink against a loopback HTTP server and judges it by the requests that server
 * recorded. The sink needs both an endpoint and its key and ids before an event goes out, and the
 * tests set these in either order. Events are tracked first and looked for afterwards, with the
 * event loop running in between. A test that expects a request waits up to 5 seconds for it, while
 * one that expects none lets a fixed time pass.
 */
#include "NetworkAnalyticsSink.h"

#include "LoopbackHTTPServer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

class NetworkAnalyticsSinkTest : public testing::Test {
protected:
    // Declared before the sink, so it outlives the sink when the fixture is torn down.
    LoopbackHTTPServer server;
    NetworkAnalyticsSink sink;
};

} // namespace

TEST_F(NetworkAnalyticsSinkTest, SendsNothingWithoutAnEndpoint)
{
    sink.configure(QStringLiteral("key"), QStringLiteral("1234"), QStringLiteral("567890"));
    sink.trackEvent(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Print")}});
    sink.setEndpoint(QStringLiteral("file:///tmp/events"));
    sink.trackEvent(QStringLiteral("Usage"), {});
    // One wait covers both events, the one without an endpoint and the one with a file address. A
    // request sent later than 150 ms would go unnoticed.
    QTest::qWait(150);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(NetworkAnalyticsSinkTest, PostsEachEventAsJsonToTheConfiguredEndpoint)
{
    sink.setEndpoint(server.url(QStringLiteral("/events")).toString());
    sink.configure(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("1234"),
                   QStringLiteral("567890"));
    sink.trackEvent(QStringLiteral("Added Layer"), {{QStringLiteral("Frame"), QStringLiteral("Oak")},
                                                    {QStringLiteral("Build type"), QStringLiteral("Test")}});
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !server.requests.isEmpty(); }, 5000));

    const LoopbackHTTPServer::Request& request = server.requests.first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/events"));
    EXPECT_EQ(request.header("X-API-Key"), QByteArray("0123456789abcdef0123456789abcdef"));
    // Half of the key is searched for, so a shortened key in the body fails too.
    EXPECT_FALSE(request.body.contains("0123456789abcdef")); // the key is not in the body
    const QJsonObject event = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("Added Layer"));
    EXPECT_EQ(event.value(QStringLiteral("vendor")).toString(), QStringLiteral("1234"));
    EXPECT_EQ(event.value(QStringLiteral("product")).toString(), QStringLiteral("567890"));
    const QJsonObject properties = event.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("Frame")).toString(), QStringLiteral("Oak"));
    EXPECT_EQ(properties.value(QStringLiteral("Build type")).toString(), QStringLiteral("Test"));
}

TEST_F(NetworkAnalyticsSinkTest, RedirectsNeverCarryTheKeyOrTheEventToAnotherHost)
{
    LoopbackHTTPServer elsewhere;
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // Without this the wait below would be met at once by the previous status's request. The
        // other server's list is not cleared, so the check after the loop covers all five
        // statuses.
        server.requests.clear();
        server.responseStatus = status;
        server.responseHeaders = {{"Location", elsewhere.url(QStringLiteral("/collect")).toEncoded()}};
        sink.setEndpoint(server.url(QStringLiteral("/events")).toString());
        sink.configure(QStringLiteral("secret-key"), QStringLiteral("1234"), QStringLiteral("567890"));
        sink.trackEvent(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Print")}});
        ASSERT_TRUE(QTest::qWaitFor([this]() { return !server.requests.isEmpty(); }, 5000));
        QTest::qWait(150); // time for a followed redirect to arrive
    }
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

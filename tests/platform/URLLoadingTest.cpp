#include "URLLoading.h"

#include "LoopbackHTTPServer.h"

#include <gtest/gtest.h>

#include <QTcpServer>

TEST(URLLoading, OnlyHttpAndHttpsAddressesAreLoaded)
{
    struct Case { const char* url; bool accepted; };
    const Case cases[] = {
        {"http://127.0.0.1:8080/x", true}, {"HTTPS://example.org/", true}, {"ftp://example.org/f", false},
        {"file:///etc/passwd", false},     {"http:///nohost", false},      {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(URLLoading::isHTTPURL(QUrl(QString::fromLatin1(c.url))), c.accepted);
    }
    const URLResult result = URLLoading::sendSynchronousRequest(QNetworkRequest(QUrl("file:///etc/passwd")));
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, URLLoading::UnsupportedURL);
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(URLLoading, HttpErrorStatusIsAnAnswerNotATransferError)
{
    LoopbackHTTPServer server;
    server.responseStatus = 404;
    server.responseBody = "missing";
    const URLResult result = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url("/nothing")));
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.response.statusCode, 404);
    EXPECT_EQ(result.data, QByteArray("missing"));
    EXPECT_EQ(result.response.header("content-type"), QByteArray("text/plain"));
}

TEST(URLLoading, TransfersFailOnTimeoutOversizeAndRefusedConnection)
{
    LoopbackHTTPServer server;
    server.answerRequests = false;
    QNetworkRequest slow(server.url());
    slow.setTransferTimeout(150);
    const URLResult timedOut = URLLoading::sendSynchronousRequest(slow);
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, URLLoading::TransferFailed);

    server.answerRequests = true;
    server.responseBody = QByteArray(5000, 'x');
    const URLResult tooLarge = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url()), "GET", {}, 1000);
    ASSERT_TRUE(tooLarge.error.has_value());
    EXPECT_EQ(tooLarge.error->code, URLLoading::ResponseTooLarge);
    EXPECT_TRUE(tooLarge.data.isEmpty());

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const URLResult refused = URLLoading::sendSynchronousRequest(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, URLLoading::TransferFailed);
    EXPECT_FALSE(refused.error->localizedDescription.isEmpty());
}

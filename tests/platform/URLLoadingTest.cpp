/*
 * Sends real requests through the blocking URLLoading call, mostly to small servers on the
 * loopback interface, and checks what comes back. A result carries either an error with a code and
 * a description, or a response with its status and body; the failing cases also expect no partial
 * data. Besides address checks, the cases cover the three limits a caller can set: idle time on
 * the request, body size, and total time. Redirects are judged from both ends, by the result and
 * by the requests the servers recorded.
 */
#include "URLLoading.h"

#include "LoopbackHTTPServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

TEST(URLLoading, OnlyHttpAndHttpsAddressesAreLoaded)
{
    struct Case { const char* url; bool accepted; };
    // QUrl lowers the case of the scheme, so HTTPS passes. An http address without a host is
    // refused just like a foreign scheme.
    const Case cases[] = {
        {"http://127.0.0.1:8080/x", true}, {"HTTPS://example.org/", true}, {"ftp://example.org/f", false},
        {"file:///etc/passwd", false},     {"http:///nohost", false},      {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(URLLoading::isHTTPURL(QUrl(QString::fromLatin1(c.url))), c.accepted);
    }
    // The send call applies the address rule too, so a caller that skipped isHTTPURL gets
    // UnsupportedURL and no file contents.
    const URLResult result = URLLoading::sendSynchronousRequest(QNetworkRequest(QUrl("file:///etc/passwd")));
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, URLLoading::UnsupportedURL);
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(URLLoading, HttpErrorStatusIsAnAnswerNotATransferError)
{
    LoopbackHTTPServer server;
    // Callers have to look at statusCode themselves: a 404 leaves error unset and still delivers
    // its body.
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
    // The server stays silent, so this idle limit of 150 ms is what ends the request.
    slow.setTransferTimeout(150);
    const URLResult timedOut = URLLoading::sendSynchronousRequest(slow);
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, URLLoading::TimedOut);
    EXPECT_TRUE(timedOut.error->localizedDescription.contains(QStringLiteral("did not answer in time")))
        << timedOut.error->localizedDescription.toStdString();

    server.answerRequests = true;
    server.responseBody = QByteArray(5000, 'x');
    // The body of 5000 bytes passes the limit of 1000, and the part that did arrive is not handed
    // out.
    const URLResult tooLarge = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url()), "GET", {}, 1000);
    ASSERT_TRUE(tooLarge.error.has_value());
    EXPECT_EQ(tooLarge.error->code, URLLoading::ResponseTooLarge);
    EXPECT_TRUE(tooLarge.data.isEmpty());

    // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
    // nothing listens there when the request is made and the connection is refused.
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

TEST(URLLoading, TrickledAnswerEndsAtTheTotalDeadline)
{
    LoopbackHTTPServer server;
    server.responseBody = QByteArray(200, 'x');
    server.trickleIntervalMs = 40; // about 9 s for the whole answer, never idle for long
    QNetworkRequest request(server.url());
    // This limit counts idle time only. With a piece arriving every 40 ms it never runs out, so
    // the total deadline of 600 ms, the last argument below, has to end the transfer.
    request.setTransferTimeout(1000);
    QElapsedTimer clock;
    clock.start();
    const URLResult result = URLLoading::sendSynchronousRequest(request, "GET", {}, URLLoading::kDefaultMaxBodyBytes, 600);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, URLLoading::TimedOut);
    EXPECT_TRUE(result.error->localizedDescription.contains(QStringLiteral("did not answer in time")));
    // Wide enough for a slow machine, yet far below the time the whole answer would take.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(URLLoading, RedirectsAreFollowedOnlyForReadsWithinTheSameOrigin)
{
    LoopbackHTTPServer server;
    LoopbackHTTPServer elsewhere;
    server.answersByPath.insert("/same", {302, "moved", {{"Location", "/target"}}});
    server.answersByPath.insert("/target", {200, "arrived", {}});
    // The second server shares the host but listens on another port, which already makes it a
    // different origin.
    server.answersByPath.insert("/other", {302, "moved", {{"Location", elsewhere.url(QStringLiteral("/x")).toEncoded()}}});
    server.answersByPath.insert("/other-scheme", {307, "moved", {{"Location", "ftp://127.0.0.1/x"}}});

    const URLResult same = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url(QStringLiteral("/same"))));
    EXPECT_FALSE(same.error.has_value());
    EXPECT_EQ(same.data, QByteArray("arrived"));

    struct Case { const char* path; QByteArray method; };
    // The path /same is followed for GET above but refused for POST, so the method alone can
    // decide. The scheme case fails even though its host is the same.
    const Case refused[] = {{"/other", "GET"}, {"/other-scheme", "GET"}, {"/same", "POST"}, {"/other", "POST"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.method.constData()) + " " + c.path);
        QNetworkRequest request(server.url(QString::fromLatin1(c.path)));
        request.setRawHeader("X-API-Key", "secret");
        const URLResult result = URLLoading::sendSynchronousRequest(request, c.method, "form");
        ASSERT_TRUE(result.error.has_value());
        EXPECT_TRUE(result.data.isEmpty());
    }
    // An empty list shows that the redirect was stopped before a request went out, so the key
    // header never reached the other origin.
    EXPECT_TRUE(elsewhere.requests.isEmpty());
    // Only the one followed read reached the target.
    int targets = 0;
    for (const auto& request : server.requests)
        targets += request.path == "/target";
    // The GET of /same accounts for the one hit; a second would mean the POST had been followed.
    EXPECT_EQ(targets, 1);
}

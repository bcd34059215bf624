// The request wrapper against a real local server that misbehaves on demand.
#include "QMConnectionWrapper.h"

#include "HTTPServer.h"
#include "LoopbackHTTPServer.h"
#include "URLLoading.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// What the wrapper told, in order.
struct Outcome {
    QStringList events; // "failure" and "success", in the order they came
    // A second failure would overwrite the first here, but the list of events would still show
    // both.
    std::optional<GMError> failure;
    std::optional<QByteArray> data;
    // The outer optional tells whether the success block was called, the inner one is what it was
    // given. A set outer value with an empty inner one means success without readable text.
    std::optional<std::optional<QString>> text;
    // A failure counts as an outcome even though a success may follow it, as with a 404 that has a
    // body. The extra wait in fetch() picks up such a later call.
    bool done() const { return !events.isEmpty() && (events.last() == "success" || failure.has_value()); }
};

class QMConnectionWrapperTest : public testing::Test {
protected:
    // A fatal failure in the set-up keeps the test body from running, so no test talks to a server
    // that does not listen.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Starts the request and serves events until the wrapper has told its
    // outcome (and a little longer, to catch calls that come too late).
    Outcome fetch(QMConnectionWrapper& wrapper, bool asText = false)
    {
        Outcome outcome;
        // Set before either call below starts the request, so that no failure can come before
        // there is a block to hear it.
        wrapper.setFailureBlock([&outcome](const GMError& error) {
            outcome.events.append(QStringLiteral("failure"));
            outcome.failure = error;
        });
        if (asText)
            wrapper.stringWithSuccessBlock([&outcome](const std::optional<QString>& text) {
                outcome.events.append(QStringLiteral("success"));
                outcome.text = text;
            });
        else
            wrapper.dataWithSuccessBlock([&outcome](const QByteArray& data) {
                outcome.events.append(QStringLiteral("success"));
                outcome.data = data;
            });
        // Holds for requests that are bound to fail as well, such as one with an unsupported URL:
        // their failure too has to come through the event loop, after the starting call has
        // returned.
        EXPECT_TRUE(outcome.events.isEmpty()); // never inside the start
        EXPECT_TRUE(QTest::qWaitFor([&outcome]() { return outcome.done(); }, 10000));
        QTest::qWait(30);
        return outcome;
    }

    // Echoing the path makes each body predictable: "/ok" gives "hello from /ok", which is 11 + 3
    // = 14 bytes.
    HTTPServer server{[](const HTTPServer::Request& request) {
        return HTTPServer::Response{200, "text/plain", "hello from " + request.path, {}};
    }};
};

} // namespace

TEST_F(QMConnectionWrapperTest, AnswersByStatusAndHeaders)
{
    struct Case {
        const char* name;
        HTTPServer::Fault fault;
        QStringList events;
        int status;
        // The length the server announced, not the one received. It is -1 when the header is
        // absent, although the body still arrives whole.
        qint64 contentLength;
        QByteArray body;
    };
    HTTPServer::Fault missing;
    missing.status = 404;
    HTTPServer::Fault noLength;
    noLength.omitContentLength = true;
    HTTPServer::Fault slowPieces;
    // Spreads the body over several reads, which the wrapper has to join in order before it
    // reports a single success.
    slowPieces.trickleIntervalMs = 1;
    const Case cases[] = {
        {"plain", {}, {"success"}, 200, 14, "hello from /ok"},
        {"404 with a body: failure, then the body", missing, {"failure", "success"}, 404, 14, "hello from /ok"},
        {"no Content-Length", noLength, {"success"}, 200, -1, "hello from /ok"},
        {"body in many pieces", slowPieces, {"success"}, 200, 14, "hello from /ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setFault("/ok", c.fault);
        QMConnectionWrapper wrapper(server.url(QStringLiteral("/ok")));
        const Outcome outcome = fetch(wrapper);
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(wrapper.statusCode(), c.status);
        EXPECT_EQ(wrapper.contentLength(), c.contentLength);
        EXPECT_EQ(outcome.data, c.body);
        // An HTTP error carries the status as its code, under the wrapper's own domain: 404 gives
        // code 404. Failures of the transfer itself use the URLLoading domain, as the next test
        // shows.
        if (c.status != 200) {
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.failure->domain, QMConnectionWrapper::kHTTPErrorDomain);
            EXPECT_EQ(outcome.failure->code, c.status);
        }
    }
}

TEST_F(QMConnectionWrapperTest, TransportFailuresCallOnlyTheFailureBlock)
{
    HTTPServer::Fault cut;
    cut.cutConnection = true;
    HTTPServer::Fault huge;
    // Three times the limit of 1 MiB set below, but finite. The endless body after it shows that
    // the limit acts while data is still coming in.
    huge.streamBytes = 3 * 1024 * 1024;
    HTTPServer::Fault endless;
    endless.endless = true;
    HTTPServer::Fault trickle;
    trickle.body = QByteArray(500, 'x');
    // The gaps of 20 ms stay well below the idle timeout of 300 ms, so only the total timeout of
    // 600 ms can stop this answer.
    trickle.trickleIntervalMs = 20;
    HTTPServer::Fault otherScheme;
    otherScheme.status = 302;
    // The redirect is refused for its scheme, so nothing needs to listen at the target.
    otherScheme.headers = {{"Location", "ftp://127.0.0.1/x"}};
    HTTPServer::Fault silent;
    // Outlasts both timeouts, 300 ms idle and 600 ms in total.
    silent.delayMs = 5000;
    struct Case {
        const char* name;
        QUrl url;
        HTTPServer::Fault fault;
        int code;
    };
    const Case cases[] = {
        {"refused port", LoopbackHTTPServer::refusingURL(), {}, URLLoading::TransferFailed},
        {"connection cut", server.url(QStringLiteral("/x")), cut, URLLoading::TransferFailed},
        {"body over the limit", server.url(QStringLiteral("/x")), huge, URLLoading::ResponseTooLarge},
        {"endless body", server.url(QStringLiteral("/x")), endless, URLLoading::ResponseTooLarge},
        {"trickle past the deadline", server.url(QStringLiteral("/x")), trickle, URLLoading::TimedOut},
        {"silent server", server.url(QStringLiteral("/x")), silent, URLLoading::TimedOut},
        {"redirect to another scheme", server.url(QStringLiteral("/x")), otherScheme, URLLoading::Redirected},
        {"not http", QUrl(QStringLiteral("file:///etc/passwd")), {}, URLLoading::UnsupportedURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases bring a URL of their own. Their requests do not reach this server, and
        // the fault set here stays unused.
        server.setFault("/x", c.fault);
        QMConnectionWrapper wrapper(c.url);
        // The limits have to be in place before fetch() starts the request. They are small so that
        // each case trips its limit quickly.
        wrapper.setMaxBodyBytes(1024 * 1024);
        wrapper.setIdleTimeout(300);
        wrapper.setTotalTimeout(600);
        const Outcome outcome = fetch(wrapper);
        // Exactly one failure and nothing after it: the part of a body that came before a cut or a
        // limit is not handed over as a success.
        EXPECT_EQ(outcome.events, QStringList{QStringLiteral("failure")});
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->domain, URLLoading::kErrorDomain);
        EXPECT_EQ(outcome.failure->code, c.code) << outcome.failure->localizedDescription.toStdString();
        EXPECT_FALSE(outcome.failure->localizedDescription.isEmpty());
    }
}

TEST_F(QMConnectionWrapperTest, TextIsNullWhenNotUtf8)
{
    {
        QMConnectionWrapper wrapper(server.url(QStringLiteral("/text")));
        const Outcome outcome = fetch(wrapper, true);
        ASSERT_TRUE(outcome.text);
        EXPECT_EQ(*outcome.text, QStringLiteral("hello from /text"));
    }
    HTTPServer::Fault bytes;
    bytes.notUTF8 = true;
    // Set only after the first request, which therefore got readable text from the same path.
    server.setFault("/text", bytes);
    QMConnectionWrapper wrapper(server.url(QStringLiteral("/text")));
    const Outcome outcome = fetch(wrapper, true);
    EXPECT_EQ(outcome.events, QStringList{QStringLiteral("success")});
    ASSERT_TRUE(outcome.text);
    // Bytes that are not UTF-8 do not count as a failure: the success block runs and is given no
    // text.
    EXPECT_FALSE(outcome.text->has_value());
}

TEST_F(QMConnectionWrapperTest, CancelBeforeTheAnswerCallsNothing)
{
    HTTPServer::Fault slow;
    // The 200 ms leave room to cancel between the arrival of the request and its answer. The wait
    // of 400 ms at the end goes past the moment the answer was due.
    slow.delayMs = 200;
    server.setFault("/slow", slow);
    bool called = false;
    QMConnectionWrapper wrapper(server.url(QStringLiteral("/slow")));
    wrapper.setFailureBlock([&called](const GMError&) { called = true; });
    wrapper.dataWithSuccessBlock([&called](const QByteArray&) { called = true; });
    // Once the server has logged the request, cancel() meets one that is under way and not one
    // still to be sent.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !server.requestLog().isEmpty(); }, 5000));
    wrapper.cancel();
    QTest::qWait(400);
    EXPECT_FALSE(called);
}

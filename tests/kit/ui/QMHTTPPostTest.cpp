/*
 * Sends form posts to a loopback HTTP server and compares what the server received with what the
 * delegate was told. A test sets the server's answer, adds fields to a post and calls
 * postAndWait(), which sets the delegate, starts the post and runs the event loop until an end is
 * reported. That end is either a finish or a failure, whatever the HTTP status, and the recording
 * delegate counts both so that a second report would show. Tests of refused or redirected posts
 * also look at the server's request list, because the delegate alone cannot prove that nothing
 * more was sent.
 */
#include "QMHTTPPost.h"

#include "LoopbackHTTPServer.h"
#include "QMKitUtils.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

struct RecordingDelegate : QMHTTPPostDelegate {
    int finished = 0;
    QList<GMError> failures;
    // Sampled inside the callback, because a check made after the wait could not tell whether the
    // connection was dropped before or after the delegate was told.
    bool connectionGoneWhenTold = false;
    void HTTPPostDidFinishLoading(QMHTTPPost* post) override
    {
        ++finished;
        connectionGoneWhenTold = post->connection() == nullptr;
    }
    void HTTPPost(QMHTTPPost*, const GMError& error) override { failures.append(error); }
    // Either kind of end stops the wait, so a test that expects one kind fails on its counts and
    // not by running into the time limit.
    bool told() const { return finished + failures.size() > 0; }
};

class QMHTTPPostTest : public testing::Test {
protected:
    // Posts and serves events until the delegate has been told.
    void postAndWait(QMHTTPPost& post)
    {
        // The delegate is set before posting so that no report can be missed.
        post.setDelegate(delegate);
        post.postForm();
        ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->told(); }, 10000));
    }
    LoopbackHTTPServer server;
    // Tests that loop over cases replace this with a new recorder, so each case starts with empty
    // counts.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace

TEST_F(QMHTTPPostTest, PostsTheExactMultipartBodyAndHeaders)
{
    server.responseBody = "thanks";
    QMHTTPPost post(server.url(QStringLiteral("/signup")));
    // The agent string is null until a post needs it. Sending fills in the default, which is read
    // back further down.
    EXPECT_TRUE(post.agentString().isNull());
    EXPECT_TRUE(post.addNewString(QStringLiteral("Ann"), QStringLiteral("fname")));
    EXPECT_TRUE(post.addNewString(QStringLiteral("Lee"), QStringLiteral("lname")));
    postAndWait(post);

    ASSERT_EQ(server.requests.size(), 1);
    const LoopbackHTTPServer::Request& request = server.requests.first();
    // Compared as a whole, because field order, the semicolon after each name and every CRLF are
    // part of what is expected. A part is the boundary line, its header, an empty line and the
    // value.
    const QByteArray expectedBody = "--0xKhTmLbOuNdArY\r\n"
                                    "Content-Disposition: form-data; name=\"fname\";\r\n"
                                    "\r\n"
                                    "Ann\r\n"
                                    "--0xKhTmLbOuNdArY\r\n"
                                    "Content-Disposition: form-data; name=\"lname\";\r\n"
                                    "\r\n"
                                    "Lee\r\n"
                                    "--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/signup"));
    EXPECT_EQ(request.body, expectedBody);
    // The header carries the bare boundary. The lines in the body put two dashes before it, and
    // the closing line two more after it.
    EXPECT_EQ(request.header("Content-Type"), QByteArray("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expectedBody.size()));
    const QString agent = QStringLiteral("Gildmark/%1 (%2)")
                              .arg(QMKitUtils::shortVersionString(), QMKitUtils::versionString());
    EXPECT_EQ(request.header("User-Agent"), agent.toUtf8());
    EXPECT_EQ(post.agentString(), agent);

    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->failures.isEmpty());
    EXPECT_TRUE(delegate->connectionGoneWhenTold);
    EXPECT_EQ(post.response().statusCode, 200);
    EXPECT_EQ(post.receivedData(), QByteArray("thanks"));
    EXPECT_EQ(post.receivedString(), QStringLiteral("thanks"));
}

TEST_F(QMHTTPPostTest, EmptyFormIsTheClosingLineAlone)
{
    QMHTTPPost post(server.url());
    post.setAgentString(QStringLiteral("Tester/1.0"));
    postAndWait(post);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, QByteArray("--0xKhTmLbOuNdArY--\r\n"));
    // The closing line is 2 dashes, 15 boundary characters, 2 dashes and CRLF: 2 + 15 + 2 + 2 = 21
    // bytes.
    EXPECT_EQ(server.requests[0].header("Content-Length"), QByteArray("21"));
    EXPECT_EQ(server.requests[0].header("User-Agent"), QByteArray("Tester/1.0"));
}

TEST_F(QMHTTPPostTest, AccentedValuesAreSentAsUtf8AndCountedInBytes)
{
    QMHTTPPost post(server.url());
    // The name has 12 characters, three of which take two bytes in UTF-8, making 15 bytes. A
    // length counted in characters would be 3 too small.
    post.addNewString(QStringLiteral("Zoë Ångström"), QStringLiteral("name"));
    postAndWait(post);
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray body = server.requests[0].body;
    EXPECT_TRUE(body.contains("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m\r\n"));
    EXPECT_EQ(server.requests[0].header("Content-Length").toInt(), body.size());
    EXPECT_EQ(body.size(), post.formData().size());
}

TEST_F(QMHTTPPostTest, AnyHttpStatusCountsAsFinished)
{
    server.responseStatus = 500;
    // The byte 0xff cannot occur in UTF-8, so the text form has no value although the post itself
    // has finished.
    server.responseBody = "\xff\xfe broken";
    QMHTTPPost post(server.url());
    postAndWait(post);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(post.response().statusCode, 500);
    EXPECT_FALSE(post.receivedString().has_value()); // not UTF-8
}

TEST_F(QMHTTPPostTest, RefusedFormsAreNeverSent)
{
    // An empty url stands for the test server. The first two cases are refused when the field is
    // added, the third only when the form is posted.
    struct Case { const char* name; QByteArray value; QString field; QString url; };
    const Case cases[] = {
        {"value containing the boundary", "a\r\n--0xKhTmLbOuNdArY--\r\n", QStringLiteral("note"), QString()},
        {"field name with a quote", "x", QStringLiteral("na\"me"), QString()},
        {"not http", "x", QStringLiteral("name"), QStringLiteral("ftp://127.0.0.1/upload")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        QMHTTPPost post(c.url.isEmpty() ? server.url() : QUrl(c.url));
        const bool accepted = post.addNewData(c.value, c.field);
        // Only the ftp case has a url of its own, and only there is the field acceptable.
        EXPECT_EQ(accepted, !c.url.isEmpty());
        post.setDelegate(delegate);
        // One refused field spoils the whole form: posting fails as well, instead of sending the
        // form without that field.
        EXPECT_FALSE(post.postForm());
        // The failure is reported from the event loop, so a caller can deal with the false result
        // before its delegate is called.
        EXPECT_FALSE(delegate->told()); // never inside postForm
        ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->told(); }, 5000));
        EXPECT_EQ(delegate->failures.size(), 1);
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_EQ(post.connection(), nullptr);
    }
    // Gives a request sent by mistake time to arrive. Without the wait an empty list would prove
    // little.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(QMHTTPPostTest, SilentServerTimesOutAsAFailure)
{
    server.answerRequests = false;
    QMHTTPPost post(server.url());
    // Counted in milliseconds: 200 seconds would outlast the ten-second wait in postAndWait().
    post.setTimeoutInterval(200);
    postAndWait(post);
    ASSERT_EQ(delegate->failures.size(), 1);
    EXPECT_TRUE(delegate->failures[0].localizedDescription.contains(QStringLiteral("did not answer in time")))
        << delegate->failures[0].localizedDescription.toStdString();
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(post.connection(), nullptr);
}

TEST_F(QMHTTPPostTest, DelegateWithoutMethodsStillEndsTheConnection)
{
    QMHTTPPost post(server.url());
    // The base class can be used as it is, its methods doing nothing. With no report to wait for,
    // the test watches the connection go away.
    post.setDelegate(std::make_shared<QMHTTPPostDelegate>());
    EXPECT_TRUE(post.postForm());
    // The connection exists from a successful postForm() until the end of the post.
    EXPECT_NE(post.connection(), nullptr);
    EXPECT_FALSE(post.postForm()); // posted once only
    ASSERT_TRUE(QTest::qWaitFor([&post]() { return post.connection() == nullptr; }, 5000));
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(QMHTTPPostTest, AnswerOverTheLimitFailsAsItArrivesAndIsNotKept)
{
    // The answer is six times the 4 MiB that may be kept. The last check is an upper bound, so it
    // does not fix how much arrived before the failure.
    server.responseBody = QByteArray(24 * 1024 * 1024, 'a');
    QMHTTPPost post(server.url());
    post.addNewString(QStringLiteral("Ann"), QStringLiteral("fname"));
    postAndWait(post);
    EXPECT_EQ(delegate->finished, 0);
    ASSERT_EQ(delegate->failures.size(), 1);
    EXPECT_EQ(delegate->failures[0].code, URLLoading::ResponseTooLarge);
    EXPECT_LE(post.receivedData().size(), 4 * 1024 * 1024);
}

TEST_F(QMHTTPPostTest, RedirectedPostIsAFailureAndIsNotResent)
{
    LoopbackHTTPServer elsewhere;
    struct Case { int status; QByteArray location; };
    // By HTTP convention a client may follow 302 and 303 with a GET and repeats the POST on 307,
    // so both ways of following are covered. The last case leads to another server.
    const Case cases[] = {{302, "/moved"}, {303, "/moved"}, {307, "/moved"},
                          {302, elsewhere.url(QStringLiteral("/moved")).toEncoded()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The server is shared by all four cases, so its list is emptied to make the count of 1
        // below hold for each.
        server.requests.clear();
        delegate = std::make_shared<RecordingDelegate>();
        server.answersByPath.insert("/signup", {c.status, "moved", {{"Location", c.location}}});
        // The target would answer with success, so a redirect that was followed would show as a
        // finish and a second request.
        server.answersByPath.insert("/moved", {200, "welcome", {}});
        QMHTTPPost post(server.url(QStringLiteral("/signup")));
        post.addNewString(QStringLiteral("Ann"), QStringLiteral("fname"));
        postAndWait(post);
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_EQ(delegate->failures.size(), 1);
        // A second request could come after the failure was reported, so it is given time to
        // arrive.
        QTest::qWait(50);
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].method, QByteArray("POST"));
    }
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

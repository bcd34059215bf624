/*
 * Checks HTTP loading against servers on the local machine: which addresses are accepted, what
 * counts as an error, and how time limits, size limits and redirects end a transfer. Most tests
 * make one blocking call and look at its result, which holds an optional error beside the response
 * and the data. The last test goes the asynchronous way: it starts a reply, runs the event loop
 * until the reply finishes, then asks for the error and takes the body. Its server floods from
 * another thread and reports its progress through atomics.
 */
#include "URLLoading.h"

#include "LoopbackHTTPServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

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
    // The request call applies the same rule itself, so a caller that skips the check gets an
    // error and no file contents.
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
    // With answers switched off, only the 150 ms transfer timeout can end the request.
    server.answerRequests = false;
    QNetworkRequest slow(server.url());
    slow.setTransferTimeout(150);
    const URLResult timedOut = URLLoading::sendSynchronousRequest(slow);
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, URLLoading::TimedOut);
    EXPECT_TRUE(timedOut.error->localizedDescription.contains(QStringLiteral("did not answer in time")))
        << timedOut.error->localizedDescription.toStdString();

    server.answerRequests = true;
    // The body is five times the limit of 1000 bytes passed below. The result then carries the
    // error alone, not the first 1000 bytes.
    server.responseBody = QByteArray(5000, 'x');
    const URLResult tooLarge = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url()), "GET", {}, 1000);
    ASSERT_TRUE(tooLarge.error.has_value());
    EXPECT_EQ(tooLarge.error->code, URLLoading::ResponseTooLarge);
    EXPECT_TRUE(tooLarge.data.isEmpty());

    const URLResult refused =
        URLLoading::sendSynchronousRequest(QNetworkRequest(LoopbackHTTPServer::refusingURL()));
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
    // This timeout restarts whenever bytes move, so gaps of 40 ms never set it off. Only the 600
    // ms total passed below can end the transfer.
    request.setTransferTimeout(1000);
    QElapsedTimer clock;
    clock.start();
    const URLResult result = URLLoading::sendSynchronousRequest(request, "GET", {}, URLLoading::kDefaultMaxBodyBytes, 600);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, URLLoading::TimedOut);
    EXPECT_TRUE(result.error->localizedDescription.contains(QStringLiteral("did not answer in time")));
    // The bound leaves slack for a slow machine but stays far below the time of the whole answer,
    // so passing it shows that the transfer was cut short.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(URLLoading, RedirectsAreFollowedOnlyForReadsWithinTheSameOrigin)
{
    LoopbackHTTPServer server;
    LoopbackHTTPServer elsewhere;
    server.answersByPath.insert("/same", {302, "moved", {{"Location", "/target"}}});
    server.answersByPath.insert("/target", {200, "arrived", {}});
    server.answersByPath.insert("/other", {302, "moved", {{"Location", elsewhere.url(QStringLiteral("/x")).toEncoded()}}});
    server.answersByPath.insert("/other-scheme", {307, "moved", {{"Location", "ftp://127.0.0.1/x"}}});

    const URLResult same = URLLoading::sendSynchronousRequest(QNetworkRequest(server.url(QStringLiteral("/same"))));
    EXPECT_FALSE(same.error.has_value());
    EXPECT_EQ(same.data, QByteArray("arrived"));

    struct Case { const char* path; QByteArray method; };
    // The first two rows are reads that leave the origin, by server and by scheme. The third stays
    // within the origin but is no read, and the last breaks both conditions.
    const Case refused[] = {{"/other", "GET"}, {"/other-scheme", "GET"}, {"/same", "POST"}, {"/other", "POST"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.method.constData()) + " " + c.path);
        QNetworkRequest request(server.url(QString::fromLatin1(c.path)));
        request.setRawHeader("X-API-Key", "secret");
        const URLResult result = URLLoading::sendSynchronousRequest(request, c.method, "form");
        ASSERT_TRUE(result.error.has_value());
        EXPECT_TRUE(result.data.isEmpty());
    }
    EXPECT_TRUE(elsewhere.requests.isEmpty());
    // Only the one followed read reached the target.
    int targets = 0;
    for (const auto& request : server.requests)
        targets += request.path == "/target";
    EXPECT_EQ(targets, 1);
}

namespace {

// A server that answers the first request with a head and then a body as fast
// as the client takes it (in chunks of 64 KiB when it says so), for as long as
// the connection stays open (up to kMostBytes). It runs on a thread of its own, so it keeps sending whatever
// the client's thread does, and it counts what it got out.
class FloodingServer {
public:
    // The cast comes before the shift because 4 << 30 does not fit in an int. The cap ends the
    // flood if the client never closes the connection.
    static constexpr qint64 kMostBytes = qint64(4) << 30;

    explicit FloodingServer(QByteArray head) : m_head(std::move(head))
    {
        m_chunk = QByteArray(64 * 1024, 'x');
        // The chunk size line is hexadecimal: 10000 is 65536, the 64 * 1024 bytes of data. The two
        // must change together or the framing breaks.
        if (m_head.contains("chunked"))
            m_chunk = "10000\r\n" + m_chunk + "\r\n";
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // Blocks until listen() has returned, so m_port is set before url() can read it from the
        // test's thread.
        QMetaObject::invokeMethod(&m_context, [this]() { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~FloodingServer()
    {
        // The server and the sockets it owns must be deleted on their own thread, and while its
        // event loop still runs, or this blocking call would never return. Hence it comes before
        // quit().
        QMetaObject::invokeMethod(&m_context, [this]() { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/flood").arg(m_port)); }
    qint64 bytesSent() const { return m_sent.load(); }
    bool connectionClosed() const { return m_closed.load(); }

private:
    void listen()
    {
        m_server = new QTcpServer;
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this]() {
            QTcpSocket* socket = m_server->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                socket->readAll();
                // The request may arrive in several reads, and the head must go out just once. The
                // flag belongs to the server, so a second connection gets no answer.
                if (!std::exchange(m_answered, true)) {
                    socket->write(m_head);
                    pump(socket);
                }
            });
            // Each write that leaves the socket's buffer makes room for more, so the flood keeps
            // the client's pace. The count includes the head and the chunk framing, and bytes the
            // client has not read yet.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
                m_sent += written;
                pump(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this]() { m_closed = true; });
            QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this]() { m_closed = true; });
        });
    }
    void pump(QTcpSocket* socket)
    {
        // Tops the queue up to about 256 KiB, four chunks when it starts empty, then returns to
        // the event loop. Without that bound the loop would fill memory, since write() only queues
        // the data.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024
               && m_sent.load() < kMostBytes)
            socket->write(m_chunk);
    }

    QByteArray m_head;
    QByteArray m_chunk;
    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr; // on the server's thread
    quint16 m_port = 0;
    bool m_answered = false;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_closed{false};
};

} // namespace

TEST(URLLoading, ABodyOverItsLimitIsCutOnTheWire)
{
    // Without a cut as the bytes arrive, such answers ran to hundreds of
    // megabytes, and some connections were never closed.
    constexpr qint64 kLimit = 1024 * 1024;
    constexpr qint64 kMostSent = 24 * kLimit; // a few read and socket buffers
    struct Case { const char* name; QByteArray head; };
    // The heads differ in what the client can know beforehand: nothing about the length, a length
    // of 1 GiB that is over the limit from the start, or only the size of each chunk.
    const Case cases[] = {
        {"until the connection closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
        {"with a length announced", "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"},
        {"in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloodingServer server(c.head);
        GMError error;
        // Declared after the server, so the reply is destroyed first in each round.
        std::unique_ptr<QNetworkReply> reply(
            URLLoading::start(QNetworkRequest(server.url()), "GET", {}, &error, kLimit, 60'000));
        ASSERT_TRUE(reply);
        int finished = 0;
        // Counted rather than flagged, so that a second signal, raised while the connection is
        // being closed, fails the last check.
        QObject::connect(reply.get(), &QNetworkReply::finished, [&finished]() { ++finished; });
        ASSERT_TRUE(TestEventLoop::waitFor([&]() { return finished > 0; }, 30'000));
        const std::optional<GMError> failure = URLLoading::transferErrorOf(reply.get());
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, URLLoading::ResponseTooLarge);
        EXPECT_TRUE(failure->localizedDescription.contains(QStringLiteral("1 MB"))) << failure->localizedDescription.toStdString();
        EXPECT_TRUE(URLLoading::takeBody(reply.get()).isEmpty());
        // The connection goes, and with it the flood.
        EXPECT_TRUE(TestEventLoop::waitFor([&]() { return server.connectionClosed(); }, 10'000));
        // Read only once the connection has closed, so the count covers the whole flood.
        EXPECT_LT(server.bytesSent(), kMostSent) << server.bytesSent();
        EXPECT_EQ(finished, 1);
    }
}

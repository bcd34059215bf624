// What an abusive client can take of the test and library server: bytes held,
// connections kept open, log entries.
#include "HTTPServer.h"

#include "TestEventLoop.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

namespace {

// The pipelining test spells this size out as "Content-Length: 1048576", so the two must change
// together.
constexpr qint64 kFileBytes = 1024 * 1024;

// A client on a raw connection that reads only when told to.
struct Client {
    explicit Client(const HTTPServer& server, qint64 readAhead = 0)
    {
        // Qt reads ahead of the program without end unless told not to.
        socket.setReadBufferSize(readAhead);
        // While reading is false the bytes stay in the socket's buffer. Once a limited buffer is
        // full Qt stops taking more from the system, and the unread data backs up towards the
        // server.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this]() {
            if (reading)
                take(socket.readAll());
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this]() {
            closedAfterMs = since.elapsed();
        });
        // The clock starts before the connection is made, so closedAfterMs includes the time to
        // connect.
        since.start();
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_TRUE(socket.waitForConnected(5000));
    }
    void take(const QByteArray& bytes)
    {
        receivedBytes += bytes.size();
        // Answer heads are counted across reads by keeping the tail of the last one.
        const QByteArray window = tail + bytes;
        // The marker is 9 bytes long and the tail keeps 8, so a marker split between two reads is
        // found once and one already counted is never counted again. For example, "HTTP/1."
        // followed by "1 200" adds one.
        answers += window.count("HTTP/1.1 ");
        tail = window.right(8);
        if (received.size() < 4096)
            received += bytes.left(4096 - received.size());
    }
    void startReading()
    {
        // Lifts the read limit and takes what is already buffered at once, since readyRead need
        // not be signalled again for bytes that arrived earlier.
        reading = true;
        socket.setReadBufferSize(0);
        take(socket.readAll());
    }
    bool closed() const { return closedAfterMs >= 0; }

    QTcpSocket socket;
    QElapsedTimer since;
    bool reading = true;
    QByteArray received; // the first bytes
    QByteArray tail;
    qint64 receivedBytes = 0;
    int answers = 0;
    // Stays at -1 until the disconnection; closed() relies on that.
    qint64 closedAfterMs = -1;
};

class HTTPServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = TestFiles::newFolder();
        filePath = QDir(folder).filePath(QStringLiteral("picture.bin"));
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A body of dots cannot contain the text that Client counts as the start of an answer.
        file.write(QByteArray(kFileBytes, '.'));
        file.close();
        ASSERT_TRUE(server.listen());
    }

    // Sends a request and waits for its whole answer (a short text).
    static bool ask(Client& client, const QByteArray& path)
    {
        // Success means one more answer head has arrived since the call. With a large body, the
        // rest could still be on its way.
        const int before = client.answers;
        client.socket.write("GET " + path + " HTTP/1.1\r\nHost: test\r\n\r\n");
        return TestEventLoop::waitFor([&client, before]() { return client.answers > before; }, 5000);
    }

    QString filePath;
    // The handler reads filePath at each request. The member is declared before the server and is
    // therefore destroyed after it. Each picture request opens its own QFile, kept alive by the
    // response's shared pointer; other paths get the short text.
    HTTPServer server{[this](const HTTPServer::Request& request) {
        if (request.path == "/picture") {
            auto file = std::make_shared<QFile>(filePath);
            file->open(QIODevice::ReadOnly);
            return HTTPServer::Response{200, "image/png", {}, {}, file};
        }
        return HTTPServer::Response{200, "text/plain", "hello\n", {}, {}};
    }};
};

} // namespace

TEST_F(HTTPServerTest, AClientThatPipelinesAndDoesNotReadIsHeldToAFewPieces)
{
    HTTPServer::Fault endless;
    endless.endless = true;
    server.setFault("/endless", endless);
    struct Case {
        const char* path;
        int requests;
    };
    // Forty pictures come to 40 MiB, which is what would pile up if every answer were prepared at
    // once.
    const Case cases[] = {{"/picture", 40}, {"/endless", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const qint64 before = server.requestCount();
        Client greedy(server, 1024);
        greedy.reading = false;
        QByteArray requests;
        for (int i = 0; i < c.requests; ++i)
            requests += "GET " + QByteArray(c.path) + " HTTP/1.1\r\nHost: test\r\n\r\n";
        greedy.socket.write(requests);
        // At least one request must have been taken up first, or the limits below would also hold
        // for a server that had done nothing yet.
        ASSERT_TRUE(TestEventLoop::waitFor([&]() { return server.requestCount() > before; }, 5000));
        // Another client is answered meanwhile, many times over.
        Client other(server);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(ask(other, "/text"));
        EXPECT_LE(server.peakHeldBytesPerConnection(), HTTPServer::kMaxHeldBytesPerConnection);
        EXPECT_LE(server.heldBytes(), HTTPServer::kMaxHeldBytesPerConnection);
        // The endless case stops here, as its answers have no end to wait for.
        if (c.requests > 1 && QByteArray(c.path) != "/endless") {
            // Once read, every answer arrives whole and in turn.
            greedy.startReading();
            ASSERT_TRUE(TestEventLoop::waitFor([&]() { return greedy.answers == c.requests; }, 60000));
            ASSERT_TRUE(TestEventLoop::waitFor([&]() { return server.heldBytes() == 0; }, 5000));
            // The last answer's head comes before its body: the body is waited for too.
            const qsizetype head = greedy.received.indexOf("\r\n\r\n") + 4;
            // Every answer is taken to have a head as long as the first one, so the total is 40
            // times the head plus 1048576 bytes.
            const qint64 expected = c.requests * (head + kFileBytes);
            EXPECT_TRUE(TestEventLoop::waitFor([&]() { return greedy.receivedBytes >= expected; }, 5000));
            // The wait above accepts too many bytes; this comparison does not.
            EXPECT_EQ(greedy.receivedBytes, expected);
            EXPECT_TRUE(greedy.received.startsWith("HTTP/1.1 200 OK\r\n"));
            EXPECT_TRUE(greedy.received.contains("Content-Length: 1048576\r\n"));
            EXPECT_LE(server.peakHeldBytesPerConnection(), HTTPServer::kMaxHeldBytesPerConnection);
        }
    }
}

TEST_F(HTTPServerTest, SlowAndIdleConnectionsAreClosedAfterTheirTimeout)
{
    HTTPServer::Limits limits;
    // The two timeouts differ so that the closing time shows which one applied.
    limits.requestTimeoutMs = 300;
    limits.idleTimeoutMs = 150;
    server.setLimits(limits);
    HTTPServer::Fault slow;
    slow.delayMs = 600; // longer than both timeouts: an answer being made is never cut
    server.setFault("/slow", slow);
    const QByteArray filler = "X-Filler: " + QByteArray(100, 'f') + "\r\n";
    QByteArray oversized = "GET /text HTTP/1.1\r\n";
    // Each filler line is 112 bytes. The loop stops before passing the target, and 1 to 112
    // further letters then bring the block to exactly kMaxHeaderBytes + 4. No blank line ends it,
    // so it is never a complete request.
    while (oversized.size() + filler.size() < HTTPServer::kMaxHeaderBytes + 4)
        oversized += filler;
    oversized += QByteArray(HTTPServer::kMaxHeaderBytes + 4 - oversized.size(), 'f');
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArray answered; // the start of what the client receives
        int answers;
        int closedNotBeforeMs;
    };
    const Case cases[] = {
        {"silent connection", "", "", 0, 150},
        {"half-sent request", "GET /text HTTP/1.1\r\nHost: te", "HTTP/1.1 408 Request Timeout\r\n", 1, 300},
        {"half-sent body", "POST /text HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 408", 1, 300},
        {"idle after an answer", "GET /text HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", 1, 150},
        {"slow answer, then idle", "GET /slow HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", 1, 600 + 150},
        {"header block too large", oversized, "HTTP/1.1 431 ", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server);
        client.socket.write(c.sent);
        ASSERT_TRUE(TestEventLoop::waitFor([&client]() { return client.closed(); }, 10000));
        EXPECT_TRUE(client.received.startsWith(c.answered)) << client.received.left(200).toStdString();
        EXPECT_EQ(client.answers, c.answers);
        // Timers may fire a little early; never by a third.
        EXPECT_GE(client.closedAfterMs, c.closedNotBeforeMs * 2 / 3);
    }
    EXPECT_TRUE(TestEventLoop::waitFor([this]() { return server.connectionCount() == 0; }, 5000));
}

TEST_F(HTTPServerTest, PastTheConnectionCapNewConnectionsAreClosedAndOpenOnesServed)
{
    HTTPServer::Limits limits;
    limits.maxConnections = 2;
    server.setLimits(limits);
    auto first = std::make_unique<Client>(server);
    Client second(server);
    // A client can count as connected while the server has yet to accept it, so both places must
    // be seen as taken before the third client comes.
    ASSERT_TRUE(TestEventLoop::waitFor([this]() { return server.connectionCount() == 2; }, 5000));

    Client refused(server);
    ASSERT_TRUE(TestEventLoop::waitFor([&refused]() { return refused.closed(); }, 5000));
    EXPECT_TRUE(refused.received.startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_TRUE(refused.received.endsWith("Too many connections\n"));
    EXPECT_TRUE(ask(*first, "/text"));
    EXPECT_TRUE(ask(second, "/text"));
    EXPECT_EQ(server.connectionCount(), 2);

    // A place that comes free is taken by the next connection.
    first.reset();
    // The server must have noticed the departure first, or the next client could still meet a full
    // house.
    ASSERT_TRUE(TestEventLoop::waitFor([this]() { return server.connectionCount() == 1; }, 5000));
    Client next(server);
    EXPECT_TRUE(ask(next, "/text"));
    EXPECT_FALSE(next.closed());
    EXPECT_TRUE(ask(second, "/text"));
}

TEST_F(HTTPServerTest, TheRequestLogKeepsOnlyTheLatestRequests)
{
    // With room for three, the five requests leave /3, /4 and /5, while requestCount goes on
    // counting all of them.
    server.setRequestLogCapacity(3);
    Client client(server);
    for (const QByteArray path : {"/1", "/2", "/3", "/4", "/5"})
        ASSERT_TRUE(ask(client, path));
    EXPECT_EQ(server.requestedPaths(), QList<QByteArray>({"/3", "/4", "/5"}));
    EXPECT_EQ(server.requestCount(), 5);
    // With no capacity even the earlier entries are gone, yet the count still rises to 6.
    server.setRequestLogCapacity(0);
    ASSERT_TRUE(ask(client, "/6"));
    EXPECT_TRUE(server.requestLog().isEmpty());
    EXPECT_EQ(server.requestCount(), 6);
}

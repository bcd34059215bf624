// The library server program (build/bin/gildmark-libraryserver) against
// clients on raw sockets: clients that never read, end their side early, come
// past the cap, frame requests in ways that cannot be read, and a published
// root with folders linked out of it, a catalogue that changes, and a process
// out of file descriptors.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A picture far larger than what the server and the system hold for a
// connection that does not read: the kernel's buffers and the server's own.
constexpr qint64 kLargePictureBytes = 24 * 1024 * 1024;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The program, started on a published root with extra flags.
class ServerProgram {
public:
    bool start(const QString& root, const QStringList& flags = {})
    {
        m_process.start(QStringLiteral(GILDMARK_BINARY_DIR "/bin/gildmark-libraryserver"),
                        QStringList{QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0")}
                            + flags);
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            return false;
        // "Serving the frame library at http://127.0.0.1:<port>/"
        const QByteArray banner = m_process.readLine().trimmed();
        const QByteArray url = banner.mid(banner.lastIndexOf(' ') + 1);
        m_port = quint16(url.mid(url.lastIndexOf(':') + 1).chopped(1).toUInt());
        return m_port != 0;
    }
    ~ServerProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    QByteArray errors()
    {
        m_process.waitForReadyRead(0);
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    // The processor time the program has used, user and system, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // After the command's name in parentheses: utime and stime are fields 14 and 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QByteArray m_errors;
    quint16 m_port = 0;
};

// The answers in a stream of answers: status and body length as declared
// and as received (the last one may be cut short).
struct Answer {
    int status = 0;
    qint64 declaredBytes = -1;
    qint64 bodyBytes = 0;
    QByteArray body; // its start
    bool whole() const { return declaredBytes == bodyBytes; }
};

QList<Answer> answersIn(QByteArray bytes)
{
    QList<Answer> answers;
    while (bytes.startsWith("HTTP/1.1 ")) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QByteArray head = bytes.left(headEnd);
        Answer answer;
        answer.status = head.mid(9, 3).toInt();
        const qsizetype at = head.indexOf("Content-Length: ");
        if (at >= 0)
            answer.declaredBytes = head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
        bytes.remove(0, headEnd + 4);
        const qint64 body = answer.declaredBytes < 0 ? bytes.size() : std::min<qint64>(answer.declaredBytes, bytes.size());
        answer.bodyBytes = body;
        answer.body = bytes.left(std::min<qint64>(body, 4096));
        bytes.remove(0, body);
        answers.append(answer);
    }
    return answers;
}

// A client on a plain socket; receiveBuffer > 0 makes the system's buffer that small.
class RawClient {
public:
    explicit RawClient(quint16 port, int receiveBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { closeNow(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    void endSending() { shutdown(m_fd, SHUT_WR); }
    void closeNow()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    // Reads until the server ends the connection, at most bytes, or the time is up.
    struct Reply {
        QByteArray bytes;
        bool ended = false; // the server ended the connection in order
        bool reset = false; // the connection was reset
    };
    Reply read(int timeoutMs = 10000, qint64 most = -1)
    {
        Reply reply;
        QElapsedTimer clock;
        clock.start();
        char chunk[64 * 1024];
        while ((most < 0 || reply.bytes.size() < most) && clock.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed()))) <= 0)
                continue;
            const size_t room = most < 0 ? sizeof chunk : size_t(std::min<qint64>(sizeof chunk, most - reply.bytes.size()));
            const ssize_t n = recv(m_fd, chunk, room, 0);
            if (n > 0) {
                reply.bytes.append(chunk, n);
                continue;
            }
            if (n == 0)
                reply.ended = true;
            else if (errno == ECONNRESET)
                reply.reset = true;
            break;
        }
        return reply;
    }

    // Reads until an answer has come whole; it, or an answer with status 0.
    Answer readAnswer(int timeoutMs = 5000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const Reply reply = read(int(timeoutMs - clock.elapsed()), 1);
            bytes += reply.bytes;
            if (reply.bytes.isEmpty())
                break;
            const QList<Answer> answers = answersIn(bytes);
            if (!answers.isEmpty() && answers.first().whole())
                return answers.first();
        }
        return {};
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

QByteArray get(const QByteArray& path, const QByteArray& extraHeaders = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// Waits for the condition, asking again every few milliseconds.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The status a new client gets for a request, or 0 when it gets no answer.
int statusFor(quint16 port, const QByteArray& path)
{
    RawClient client(port);
    if (!client.connected() || !client.send(get(path, "Connection: close\r\n")))
        return 0;
    return client.readAnswer().status;
}

class LibraryServerProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = TestFiles::newFolder(QStringLiteral("served"));
        const QDir dir(root);
        writeFile(dir.filePath("standard/Collections/20130101-000000-C1"), "<plist>C1</plist>");
        writeFile(dir.filePath("standard/Frames/20150101-000001-F1"), "<plist>F1</plist>");
        writeFile(dir.filePath("graphics/IMG-1.png"), "small picture");
    }
    void addLargePicture()
    {
        QByteArray bytes(kLargePictureBytes, '\0');
        for (qint64 i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + (i * 7 + i / 4099) % 26);
        writeFile(QDir(root).filePath("graphics/BIG-1.png"), bytes);
    }

    QString root;
    ServerProgram server;
};

} // namespace

TEST_F(LibraryServerProgramTest, AClientThatTakesNothingOfItsAnswerIsClosedAfterTheSendTimeout)
{
    addLargePicture();
    ASSERT_TRUE(server.start(root, {"--max-connections", "3", "--send-timeout", "1", "--idle-timeout", "60",
                                    "--request-timeout", "60"}));
    // Every place is taken by a client that asks for the large picture, reads
    // a few bytes and no more.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(std::make_unique<RawClient>(server.port(), 4096));
        ASSERT_TRUE(stalled.back()->send(get("/graphics/BIG-1.png")));
        EXPECT_EQ(stalled.back()->read(5000, 64).bytes.size(), 64);
    }
    EXPECT_EQ(statusFor(server.port(), "/check_version/1"), 503);

    // Their places come free, and they see their connections end.
    EXPECT_TRUE(eventually([this]() { return statusFor(server.port(), "/check_version/1") == 200; }));
    for (const auto& client : stalled) {
        const RawClient::Reply rest = client->read(10000);
        EXPECT_TRUE(rest.ended || rest.reset);
        EXPECT_LT(rest.bytes.size(), kLargePictureBytes);
    }
    // A client that reads slowly but reads is served whole.
    RawClient slow(server.port(), 4096);
    ASSERT_TRUE(slow.send(get("/graphics/BIG-1.png", "Connection: close\r\n")));
    const QList<Answer> answers = answersIn(slow.read(60000).bytes);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].bodyBytes, kLargePictureBytes);
}

TEST_F(LibraryServerProgramTest, AClientThatEndsItsSideAfterItsRequestsGetsEveryAnswerWhole)
{
    addLargePicture();
    ASSERT_TRUE(server.start(root));
    struct Case {
        const char* name;
        QByteArray requests;
        bool endAfterFirstBytes; // else at once, with the requests
        QList<qint64> bodies;
    };
    const Case cases[] = {
        {"one request", get("/graphics/BIG-1.png"), false, {kLargePictureBytes}},
        {"two requests", get("/graphics/BIG-1.png") + get("/graphics/IMG-1.png"), false,
         {kLargePictureBytes, 13}},
        {"ended while answered", get("/graphics/BIG-1.png"), true, {kLargePictureBytes}},
        {"a small answer", get("/collections_since/00010101-000000"), false, {18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.port());
        ASSERT_TRUE(client.send(c.requests));
        QByteArray received;
        if (c.endAfterFirstBytes)
            received = client.read(5000, 1000).bytes;
        client.endSending();
        const RawClient::Reply reply = client.read(60000);
        received += reply.bytes;
        EXPECT_TRUE(reply.ended);
        EXPECT_FALSE(reply.reset);
        const QList<Answer> answers = answersIn(received);
        ASSERT_EQ(answers.size(), c.bodies.size());
        for (qsizetype i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(answers[i].status, 200);
            EXPECT_EQ(answers[i].bodyBytes, c.bodies[i]);
            EXPECT_EQ(answers[i].declaredBytes, c.bodies[i]);
        }
    }
}

TEST_F(LibraryServerProgramTest, PastTheCapEveryClientReadsThe503)
{
    ASSERT_TRUE(server.start(root, {"--max-connections", "1"}));
    RawClient served(server.port());
    ASSERT_TRUE(served.send(get("/check_version/1")));
    ASSERT_EQ(served.readAnswer().status, 200);

    // A crowd connects; each sends its request once the server has answered
    // the first of them, and reads its answer.
    constexpr int kCrowd = 100;
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        crowd.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(crowd.back()->connected());
    }
    const QByteArray first = crowd.front()->read(5000, 20).bytes;
    EXPECT_TRUE(first.startsWith("HTTP/1.1 503")) << first.toStdString();
    for (const auto& client : crowd)
        client->send(get("/check_version/1"));
    int whole = 0;
    for (int i = 0; i < kCrowd; ++i) {
        const RawClient::Reply reply = crowd[i]->read(5000);
        const QByteArray bytes = (i == 0 ? first : QByteArray()) + reply.bytes;
        whole += bytes.startsWith("HTTP/1.1 503 Service Unavailable\r\n") && bytes.endsWith("Too many connections\n")
            && reply.ended && !reply.reset;
    }
    EXPECT_EQ(whole, kCrowd);
    // The served client is served on.
    ASSERT_TRUE(served.send(get("/check_version/2")));
    EXPECT_EQ(served.readAnswer().status, 200);
}

TEST_F(LibraryServerProgramTest, ARequestWhoseBodyCannotBeFramedIsRefusedAndTheConnectionClosed)
{
    ASSERT_TRUE(server.start(root, {"--request-timeout", "60"}));
    // After each request comes a second one: it must never be taken from a body.
    const QByteArray next = get("/count_updates/00010101-000000");
    struct Case {
        const char* name;
        QByteArray request;
        int status; // of the only answer
        bool closed;
    };
    const Case cases[] = {
        {"a length past 64 bits", get("/check_version/1", "Content-Length: 99999999999999999999\r\n") + next, 413, true},
        {"a length of 2^64", get("/check_version/1", "Content-Length: 18446744073709551616\r\n") + next, 413, true},
        {"letters", get("/check_version/1", "Content-Length: abc\r\n") + next, 400, true},
        {"hexadecimal", get("/check_version/1", "Content-Length: 0x10\r\n") + next, 400, true},
        {"a sign", get("/check_version/1", "Content-Length: -1\r\n") + next, 400, true},
        {"empty", get("/check_version/1", "Content-Length:\r\n") + next, 400, true},
        {"two lengths", get("/check_version/1", "Content-Length: 0\r\nContent-Length: 40\r\n") + next, 400, true},
        {"chunked", get("/check_version/1", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n" + next, 501,
         true},
        {"chunked with a length", get("/check_version/1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n")
             + "0\r\n\r\n" + next, 501, true},
        // What can be read is read.
        {"the same length twice", get("/check_version/1", "Content-Length: 3\r\nContent-Length: 3\r\nConnection: close\r\n")
             + "abc", 200, true},
        {"lines ended by LF alone", "GET /check_version/1 HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n", 200,
         true},
        {"mixed line ends", "GET /check_version/1 HTTP/1.1\r\nHost: 127.0.0.1\nConnection: close\n\r\n", 200, true},
        {"blank lines first", "\r\n\r\nGET /check_version/1 HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.port());
        ASSERT_TRUE(client.send(c.request));
        const RawClient::Reply reply = client.read(10000);
        const QList<Answer> answers = answersIn(reply.bytes);
        ASSERT_EQ(answers.size(), 1) << reply.bytes.toStdString();
        EXPECT_EQ(answers[0].status, c.status);
        EXPECT_EQ(reply.ended, c.closed);
    }
}

TEST_F(LibraryServerProgramTest, NothingIsServedFromFoldersLinkedOutOfTheRoot)
{
    // Beside the root, records and pictures that are not published.
    const QDir outside(TestFiles::newFolder(QStringLiteral("outside")));
    writeFile(outside.filePath("Collections/20120101-000000-V9"), "<plist>outside</plist>");
    writeFile(outside.filePath("Sets/20120101-000000-S9"), "<plist>outside</plist>");
    writeFile(outside.filePath("FrameImages/IMG-9.png"), "<plist>outside</plist>");
    writeFile(outside.filePath("pictures/IMG-9.png"), "outside");
    writeFile(outside.filePath("pictures/IMG-1.png"), "outside");
    const QDir dir(root);
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("vantor")));
    ASSERT_TRUE(QFile::link(outside.filePath("Sets"), dir.filePath("standard/Sets")));
    ASSERT_TRUE(QFile::link(outside.filePath("FrameImages"), dir.filePath("standard/FrameImages")));
    ASSERT_TRUE(QDir(dir.filePath("graphics")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.filePath("pictures"), dir.filePath("graphics")));
    // A link between records inside a folder is served.
    ASSERT_TRUE(QFile::link(dir.filePath("standard/Frames/20150101-000001-F1"),
                            dir.filePath("standard/Frames/20160101-000000-F2")));
    ASSERT_TRUE(server.start(root));

    struct Case {
        const char* path;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"/vantor_collections_since/00010101-000000", 200, ""},
        {"/vantor_sets_since/00010101-000000", 200, ""},
        {"/vantor_collection_with_id/V9", 404, {}},
        {"/vantor/Collections/20120101-000000-V9", 404, {}},
        {"/sets_since/00010101-000000", 200, ""},
        {"/set_with_id/S9", 404, {}},
        {"/standard/Sets/20120101-000000-S9", 404, {}},
        {"/graphics/FrameImages/IMG-9.png", 404, {}},
        {"/graphics/IMG-9.png", 404, {}},
        {"/graphics/IMG-1.png", 404, {}},
        {"/count_updates/00010101-000000", 200, "3 0"},
        {"/frames_since/00010101-000000", 200, "20150101-000001-F1\n20160101-000000-F2"},
        {"/standard/Frames/20160101-000000-F2", 200, "<plist>F1</plist>"},
    };
    RawClient client(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(client.send(get(c.path)));
        const Answer answer = client.readAnswer();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_FALSE(answer.body.contains("outside"));
        if (c.status == 200)
            EXPECT_EQ(answer.body, c.body);
    }
}

TEST_F(LibraryServerProgramTest, TheListingFollowsItsFolder)
{
    // A small folder is listed anew at every change; a large one within a second.
    const QDir dir(root);
    for (int i = 0; i < 1500; ++i)
        writeFile(dir.filePath(QStringLiteral("standard/Sets/20100101-000000-S%1").arg(i, 4, 10, QLatin1Char('0'))),
                  "<plist/>");
    ASSERT_TRUE(server.start(root));
    RawClient client(server.port());
    auto answer = [&client](const QByteArray& path) {
        if (!client.send(get(path)))
            return QByteArray("not sent");
        const Answer answer = client.readAnswer();
        return answer.status == 200 ? answer.body : QByteArray("no answer");
    };
    EXPECT_EQ(answer("/frames_since/00010101-000000"), "20150101-000001-F1");
    EXPECT_EQ(answer("/count_updates/00010101-000000"), "1502 0");

    writeFile(dir.filePath("standard/Frames/20170101-000000-F3"), "<plist/>");
    EXPECT_EQ(answer("/frames_since/20150101-000001"), "20170101-000000-F3");
    ASSERT_TRUE(QFile::remove(dir.filePath("standard/Frames/20150101-000001-F1")));
    EXPECT_EQ(answer("/frames_since/00010101-000000"), "20170101-000000-F3");
    // A folder put in place of another.
    ASSERT_TRUE(QDir(dir.filePath("standard")).rename("Frames", "Frames-old"));
    writeFile(dir.filePath("standard/Frames/20180101-000000-F4"), "<plist/>");
    EXPECT_EQ(answer("/frames_since/00010101-000000"), "20180101-000000-F4");
    EXPECT_EQ(answer("/count_updates/20170101-000000"), "1 0");

    writeFile(dir.filePath("standard/Sets/20190101-000000-S9"), "<plist/>");
    EXPECT_TRUE(eventually([&answer]() { return answer("/sets_since/20180101-000000") == "20190101-000000-S9"; }, 5000));
    EXPECT_EQ(answer("/set_with_id/S9"), "20190101-000000-S9");
    EXPECT_EQ(answer("/count_updates/00010101-000000"), "1503 0");
}

TEST_F(LibraryServerProgramTest, OutOfFileDescriptorsTheServerWaitsForOneToComeFree)
{
    ASSERT_TRUE(server.start(root, {"--idle-timeout", "60", "--request-timeout", "60"}));
    // A client served before, and a record published since, in a folder that
    // looks unchanged from then on.
    RawClient served(server.port());
    ASSERT_TRUE(served.send(get("/frames_since/00010101-000000")));
    ASSERT_EQ(served.readAnswer().body, "20150101-000001-F1");
    const QDir dir(root);
    writeFile(dir.filePath("standard/Frames/20170101-000000-F3"), "<plist/>");
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(dir.filePath("standard/Frames")).constData(), anHourAgo, 0), 0);

    // The process may open 40 files: fewer than the clients that come.
    const rlimit few{40, 40};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 60; ++i)
        clients.push_back(std::make_unique<RawClient>(server.port()));
    // It says so.
    EXPECT_TRUE(eventually([this]() { return server.errors().contains("out of file descriptors"); }))
        << server.errors().toStdString();

    // The waiting connections cost nothing meanwhile.
    const double before = server.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(1000);
    EXPECT_LT((server.cpuSeconds() - before) / (clock.elapsed() / 1000.0), 0.2);

    // What cannot be opened meanwhile is answered for what it is: a listing
    // holds what it held before, never less, and a record is not "not found".
    ASSERT_TRUE(served.send(get("/frames_since/00010101-000000")));
    EXPECT_EQ(served.readAnswer().body, "20150101-000001-F1");
    // A folder never listed and a record file cannot be read: the client is told to come again.
    for (const char* path : {"/count_updates/00010101-000000", "/standard/Frames/20150101-000001-F1"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(served.send(get(path)));
        const Answer answer = served.readAnswer();
        EXPECT_EQ(answer.status, 503);
        EXPECT_TRUE(answer.body.contains("out of file descriptors")) << answer.body.toStdString();
    }

    // As the clients go, the ones that waited are accepted, and so are new ones.
    clients.clear();
    EXPECT_TRUE(eventually([this]() { return statusFor(server.port(), "/check_version/1") == 200; }));
    // The published record is listed.
    ASSERT_TRUE(served.send(get("/frames_since/00010101-000000")));
    EXPECT_EQ(served.readAnswer().body, "20150101-000001-F1\n20170101-000000-F3");
}

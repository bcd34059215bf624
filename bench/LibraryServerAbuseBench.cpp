// The library server program (build/bin/gildmark-libraryserver) on
// 127.0.0.1, serving the starter library's update tree, against well-behaved
// and abusive clients:
//  - Throughput: requests per second for the tree's records and for its
//    pictures with 1, 50 and 200 keep-alive clients (target: no lower than the
//    server before the limits).
//  - Abuse, each on a fresh server: (a) 150 pipelined requests for the largest
//    picture on a connection that never reads; (b) 1,000 requests with a
//    60 KB header; (c) 1,000 half-sent requests held open for 30 s; (d) 500
//    connections that send nothing. Reported: the server's peak memory above
//    its idle size (target: under 100 MB) and its size afterwards (target:
//    back to idle), the connections the server closed within 30 s and when,
//    and the answer time of a fresh client while the abuse runs (target:
//    under 50 ms).
//  - Stalled readers: 1,024 connections (the default cap) each ask for the
//    largest picture with a 4 KB receive buffer, read 64 bytes and are held
//    for 30 s. Reported: when the server closed them (target: after the send
//    timeout, 10 s), its memory, and a fresh client's answers meanwhile
//    (target: answered under 50 ms at the median; refused with a 503, never
//    reset, while the stalled ones hold every place).
//  - Listing: /count_updates and /frames_since with 500 and 50,000 frame
//    records, from one client and from 8 at once with a fresh client asking
//    meanwhile (target: the same cost a request at 50,000 records as at 500).
// Set GILDMARK_BASELINE_SERVER to another build of the program (the one
// before the limits, say) to run every case against it too, side by side.
#include "BenchMain.h"
#include "LibraryUpdateProtocol.h"
#include "StarterLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace Protocol = LibraryUpdateProtocol;

// The starter library's update tree and the request paths it answers.
struct StarterTree {
    QTemporaryDir folder;
    QList<QByteArray> records;  // record files of every kind
    QList<QByteArray> pictures; // the image files
    QByteArray largestPicture;
    qint64 largestPictureBytes = 0;
    bool ok = false;
};

StarterTree& starterTree()
{
    static StarterTree tree;
    static bool made = false;
    if (made)
        return tree;
    made = true;
    const QDir root(tree.folder.path());
    const QString standard = root.filePath(Protocol::kStandardFolder);
    const QString graphics = root.filePath(Protocol::kGraphicsFolder);
    const QString error = StarterLibrary::writeUpdateTree(StarterLibrary::catalogue(), standard, graphics);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "cannot write the starter tree: %s\n", qPrintable(error));
        return tree;
    }
    for (const QString& kind : {Protocol::kCollectionsFolder, Protocol::kSetsFolder, Protocol::kFramesFolder})
        for (const QString& name : QDir(QDir(standard).filePath(kind)).entryList(QDir::Files))
            tree.records.append(("/" + Protocol::kStandardFolder + "/" + kind + "/" + name).toUtf8());
    for (const QString& name : QDir(QDir(standard).filePath(Protocol::kFrameImagesFolder)).entryList(QDir::Files))
        tree.records.append(("/" + Protocol::kGraphicsFolder + "/" + Protocol::kFrameImagesFolder + "/" + name).toUtf8());
    for (const QFileInfo& info : QDir(graphics).entryInfoList(QDir::Files)) {
        const QByteArray path = ("/" + Protocol::kGraphicsFolder + "/" + info.fileName()).toUtf8();
        tree.pictures.append(path);
        if (info.size() > tree.largestPictureBytes) {
            tree.largestPictureBytes = info.size();
            tree.largestPicture = path;
        }
    }
    tree.ok = !tree.records.isEmpty() && !tree.pictures.isEmpty();
    return tree;
}

// ---- A running server program ----

class ServerProcess {
public:
    bool start(const QString& program, const QString& root)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0")});
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            return false;
        // "Serving the frame library at http://127.0.0.1:<port>/"
        const QByteArray banner = m_process.readLine().trimmed();
        const QByteArray url = banner.mid(banner.lastIndexOf(' ') + 1);
        m_port = quint16(url.mid(url.lastIndexOf(':') + 1).chopped(1).toUInt());
        return m_port != 0;
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // From /proc: "VmRSS" (now) or "VmHWM" (the peak), in bytes.
    qint64 memory(const char* field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qsizetype(strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        return 0;
    }
    // The processor time the server has used, user and system, in seconds.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // After the command's name in parentheses: fields 3 on; utime and stime are 14 and 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    // The peak starts again from the present size.
    void resetPeak() const
    {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(m_process.processId()));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// ---- Plain blocking sockets ----

// receiveBuffer > 0: the system's receive buffer that small.
int connectTo(quint16 port, int timeoutMs = 10000, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads one whole answer; its status, or -1. Bytes read beyond it stay in carry.
int readAnswer(int fd, QByteArray& carry)
{
    char chunk[64 * 1024];
    qsizetype headEnd = -1;
    while ((headEnd = carry.indexOf("\r\n\r\n")) < 0) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return -1;
        carry.append(chunk, n);
    }
    const QByteArray head = carry.left(headEnd);
    const int status = head.mid(9, 3).toInt();
    const qsizetype at = head.indexOf("Content-Length: ");
    if (at < 0)
        return -1;
    const qint64 length = head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
    qint64 missing = headEnd + 4 + length - carry.size();
    if (missing <= 0) {
        carry.remove(0, headEnd + 4 + length);
        return status;
    }
    carry.clear();
    while (missing > 0) {
        const ssize_t n = recv(fd, chunk, size_t(std::min<qint64>(missing, sizeof chunk)), 0);
        if (n <= 0)
            return -1;
        missing -= n;
    }
    return status;
}

QByteArray get(const QByteArray& path, const QByteArray& extraHeaders = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// A fresh client now and then while something else goes on: the time from
// connecting to having its whole answer.
class FreshClientProbe {
public:
    FreshClientProbe(quint16 port, const QByteArray& path)
        : m_thread([this, port, path]() {
              QElapsedTimer since;
              since.start();
              while (!m_stop) {
                  QElapsedTimer clock;
                  clock.start();
                  const int fd = connectTo(port, 5000);
                  QByteArray carry;
                  const int status = fd >= 0 && sendAll(fd, get(path)) ? readAnswer(fd, carry) : -1;
                  const bool ok = status == 200;
                  const double ms = clock.nsecsElapsed() / 1e6;
                  if (fd >= 0)
                      close(fd);
                  {
                      std::lock_guard lock(m_mutex);
                      (ok ? m_times : m_failures).push_back(ms);
                      m_refused += status == 503;
                      if (ok && m_firstAnswerAtS < 0)
                          m_firstAnswerAtS = since.elapsed() / 1000.0;
                      if (ok && ms > m_worst) {
                          m_worst = ms;
                          m_worstAtS = since.elapsed() / 1000.0;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~FreshClientProbe() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void report(benchmark::State& state)
    {
        stop();
        std::vector<double> times = m_times;
        std::sort(times.begin(), times.end());
        state.counters["fresh_answers"] = double(times.size());
        state.counters["fresh_failed"] = double(m_failures.size());
        // Of the failed, those answered 503 (the others were reset or timed out).
        state.counters["fresh_refused_503"] = double(m_refused);
        state.counters["fresh_first_answer_s"] = m_firstAnswerAtS;
        state.counters["fresh_median_ms"] = times.empty() ? -1 : times[times.size() / 2];
        state.counters["fresh_p99_ms"] = times.empty() ? -1 : times[times.size() * 99 / 100];
        state.counters["fresh_max_ms"] = times.empty() ? -1 : times.back();
        state.counters["fresh_max_at_s"] = m_worstAtS;
    }

private:
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<double> m_times;
    std::vector<double> m_failures;
    double m_worst = 0;
    double m_worstAtS = 0;
    int m_refused = 0;
    double m_firstAnswerAtS = -1;
    std::thread m_thread;
};

// The highest size of the server while the work runs, sampled and from the
// kernel's own peak.
qint64 peakDuring(const ServerProcess& server, const std::function<bool()>& stillRunning)
{
    server.resetPeak();
    qint64 peak = 0;
    while (stillRunning()) {
        peak = std::max(peak, server.memory("VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::max(peak, server.memory("VmHWM:"));
}

// ---- The programs compared ----

QString currentProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gildmark-libraryserver"));
}

QString programFor(int which)
{
    return which == 0 ? QString::fromLocal8Bit(qgetenv("GILDMARK_BASELINE_SERVER")) : currentProgram();
}

const char* nameOf(int which)
{
    return which == 0 ? "baseline" : "current";
}

bool startServer(benchmark::State& state, ServerProcess& server, int which, const QString& root = {})
{
    if (root.isEmpty() && !starterTree().ok) {
        state.SkipWithError("no starter tree");
        return false;
    }
    if (!server.start(programFor(which), root.isEmpty() ? starterTree().folder.path() : root)) {
        state.SkipWithError("the server program did not start");
        return false;
    }
    return true;
}

std::map<std::string, double> g_results; // for the closing comparison

// ---- Throughput ----

// range(0): 0 records, 1 pictures; range(1): clients; range(2): 0 baseline, 1 current.
void BM_Throughput(benchmark::State& state)
{
    const bool pictures = state.range(0) == 1;
    const int clients = int(state.range(1));
    const int which = int(state.range(2));
    ServerProcess server;
    if (!startServer(state, server, which))
        return;
    const QList<QByteArray>& paths = pictures ? starterTree().pictures : starterTree().records;
    constexpr int kMilliseconds = 3000;
    std::atomic<qint64> answered = 0, failed = 0;
    for (auto _ : state) {
        // Every client connects first; the clock runs from when all may ask.
        std::atomic<int> connected = 0;
        std::atomic<bool> go = false, stop = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t)
            threads.emplace_back([&, t]() {
                int fd = connectTo(server.port());
                ++connected;
                while (!go)
                    std::this_thread::yield();
                QByteArray carry;
                for (qsizetype i = t * 7; !stop; ++i) {
                    const QByteArray& path = paths[i % paths.size()];
                    if (fd < 0 || !sendAll(fd, get(path)) || readAnswer(fd, carry) != 200) {
                        ++failed;
                        if (fd >= 0)
                            close(fd);
                        carry.clear();
                        fd = connectTo(server.port());
                        continue;
                    }
                    ++answered;
                }
                if (fd >= 0)
                    close(fd);
            });
        while (connected < clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = server.cpuSeconds();
        go = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kMilliseconds));
        stop = true;
        const double seconds = clock.nsecsElapsed() / 1e9;
        const qint64 count = answered;
        const double cpu = server.cpuSeconds() - cpuBefore;
        for (std::thread& thread : threads)
            thread.join();
        state.SetIterationTime(seconds);
        const double perSecond = count / seconds;
        state.counters["requests_per_s"] = perSecond;
        // Less at the mercy of other work on the machine than the rate.
        state.counters["server_cpu_us_per_request"] = count > 0 ? cpu * 1e6 / count : 0;
        g_results[std::string("cpu ") + (pictures ? "pictures" : "records") + " clients " + std::to_string(clients)
                  + " " + nameOf(which)] = count > 0 ? cpu * 1e6 / count : 0;
        g_results[std::string("throughput ") + (pictures ? "pictures" : "records") + " clients "
                  + std::to_string(clients) + " " + nameOf(which)] = perSecond;
    }
    state.counters["failed"] = double(failed);
    state.SetLabel(std::string(pictures ? "pictures" : "records") + ", " + std::to_string(clients) + " clients, "
                   + nameOf(which));
}

// ---- Abuse ----

struct Sizes {
    qint64 idle = 0;
    qint64 peak = 0;
    qint64 after = 0;
};

void reportSizes(benchmark::State& state, const Sizes& sizes, const std::string& key)
{
    constexpr double MB = 1024.0 * 1024.0;
    state.counters["idle_MB"] = sizes.idle / MB;
    state.counters["peak_above_idle_MB"] = (sizes.peak - sizes.idle) / MB;
    state.counters["after_above_idle_MB"] = (sizes.after - sizes.idle) / MB;
    g_results[key + " peak above idle MB"] = (sizes.peak - sizes.idle) / MB;
    g_results[key + " after above idle MB"] = (sizes.after - sizes.idle) / MB;
}

// A few answers of each kind, then the size at rest.
qint64 warmAndMeasureIdle(const ServerProcess& server)
{
    const int fd = connectTo(server.port());
    QByteArray carry;
    for (int i = 0; i < 20 && fd >= 0; ++i) {
        sendAll(fd, get(starterTree().records[i % starterTree().records.size()]));
        readAnswer(fd, carry);
        sendAll(fd, get(starterTree().pictures[i % starterTree().pictures.size()]));
        readAnswer(fd, carry);
    }
    if (fd >= 0)
        close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return server.memory("VmRSS:");
}

qint64 sizeAfterRest(const ServerProcess& server)
{
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return server.memory("VmRSS:");
}

// (a) One connection pipelines 150 requests for the largest picture and never reads.
void BM_AbusePipelinedUnread(benchmark::State& state)
{
    const int which = int(state.range(0));
    ServerProcess server;
    if (!startServer(state, server, which))
        return;
    for (auto _ : state) {
        Sizes sizes;
        sizes.idle = warmAndMeasureIdle(server);
        const int fd = connectTo(server.port());
        QByteArray requests;
        for (int i = 0; i < 150; ++i)
            requests += get(starterTree().largestPicture);
        sendAll(fd, requests);
        FreshClientProbe probe(server.port(), starterTree().records.first());
        QElapsedTimer clock;
        clock.start();
        sizes.peak = peakDuring(server, [&clock]() { return clock.elapsed() < 5000; });
        probe.report(state);
        close(fd);
        sizes.after = sizeAfterRest(server);
        reportSizes(state, sizes, std::string("(a) pipelined ") + nameOf(which));
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetLabel(std::string("150 x ") + std::to_string(starterTree().largestPictureBytes / 1024) + " KB, "
                   + nameOf(which));
}

// (b) 1,000 requests with a 60 KB header, from 10 keep-alive clients.
void BM_AbuseLargeHeaders(benchmark::State& state)
{
    const int which = int(state.range(0));
    ServerProcess server;
    if (!startServer(state, server, which))
        return;
    const QByteArray padding = "X-Padding: " + QByteArray(60 * 1024, 'p') + "\r\n";
    for (auto _ : state) {
        Sizes sizes;
        sizes.idle = warmAndMeasureIdle(server);
        FreshClientProbe probe(server.port(), starterTree().records.first());
        std::atomic<int> answered = 0, running = 10;
        std::vector<std::thread> threads;
        QElapsedTimer clock;
        clock.start();
        for (int t = 0; t < 10; ++t)
            threads.emplace_back([&, t]() {
                int fd = connectTo(server.port());
                QByteArray carry;
                for (int i = 0; i < 100; ++i) {
                    const QByteArray& path = starterTree().records[(t * 100 + i) % starterTree().records.size()];
                    if (fd < 0 || !sendAll(fd, get(path, padding)) || readAnswer(fd, carry) < 0) {
                        if (fd >= 0)
                            close(fd);
                        carry.clear();
                        fd = connectTo(server.port());
                        continue;
                    }
                    ++answered;
                }
                if (fd >= 0)
                    close(fd);
                --running;
            });
        sizes.peak = peakDuring(server, [&running]() { return running > 0; });
        for (std::thread& thread : threads)
            thread.join();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        probe.report(state);
        state.counters["answered"] = double(answered);
        sizes.after = sizeAfterRest(server);
        reportSizes(state, sizes, std::string("(b) 60 KB headers ") + nameOf(which));
    }
    state.SetLabel(nameOf(which));
}

// (c) and (d): connections that send a part of a request, or nothing, and
// wait; for 30 s the server's closing of them is watched.
void abuseHeldConnections(benchmark::State& state, int count, const QByteArray& sent, const std::string& key)
{
    const int which = int(state.range(0));
    ServerProcess server;
    if (!startServer(state, server, which))
        return;
    for (auto _ : state) {
        Sizes sizes;
        sizes.idle = warmAndMeasureIdle(server);
        server.resetPeak();
        QElapsedTimer clock;
        clock.start();
        std::vector<pollfd> fds;
        std::vector<double> openedS;
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(server.port());
            if (fd < 0 || !sendAll(fd, sent)) {
                if (fd >= 0)
                    close(fd);
                continue;
            }
            fds.push_back({fd, POLLIN, 0});
            openedS.push_back(clock.nsecsElapsed() / 1e9);
        }
        const double openedAfterS = clock.nsecsElapsed() / 1e9;
        const int opened = int(fds.size());
        FreshClientProbe probe(server.port(), starterTree().records.first());
        int closed = 0, answered408 = 0;
        double longestHeldS = 0;
        qint64 peak = 0;
        std::vector<bool> done(fds.size(), false);
        while (clock.elapsed() < 30000 + openedAfterS * 1000) {
            peak = std::max(peak, server.memory("VmRSS:"));
            if (poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (done[i] || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    answered408 += QByteArray(buffer, n).startsWith("HTTP/1.1 408");
                    continue;
                }
                done[i] = true;
                fds[i].events = 0;
                ++closed;
                longestHeldS = std::max(longestHeldS, clock.nsecsElapsed() / 1e9 - openedS[i]);
            }
        }
        probe.report(state);
        sizes.peak = std::max(peak, server.memory("VmHWM:"));
        for (const pollfd& p : fds)
            close(p.fd);
        sizes.after = sizeAfterRest(server);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["opened"] = opened;
        state.counters["closed_within_30s"] = closed;
        state.counters["answered_408"] = answered408;
        state.counters["opening_s"] = openedAfterS;
        state.counters["longest_held_s"] = longestHeldS;
        reportSizes(state, sizes, key + nameOf(which));
        g_results[key + nameOf(which) + " closed within 30 s"] = closed;
    }
    state.SetLabel(nameOf(which));
}

void BM_AbuseHalfSentHeld(benchmark::State& state)
{
    abuseHeldConnections(state, 1000, "GET /check_version/3.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n", "(c) half-sent ");
}

void BM_AbuseSilentHeld(benchmark::State& state)
{
    abuseHeldConnections(state, 500, {}, "(d) silent ");
}

// (e) 1,024 connections ask for the largest picture with a 4 KB receive
// buffer, read 64 bytes and never more; they are held for 30 s.
void BM_AbuseStalledReaders(benchmark::State& state)
{
    const int which = int(state.range(0));
    ServerProcess server;
    if (!startServer(state, server, which))
        return;
    constexpr int kStalled = 1024;
    constexpr int kHeldMs = 30000;
    for (auto _ : state) {
        Sizes sizes;
        sizes.idle = warmAndMeasureIdle(server);
        server.resetPeak();
        QElapsedTimer clock;
        clock.start();
        // All ask first and then read their 64 bytes, so that they stall
        // together.
        std::vector<int> asked;
        for (int i = 0; i < kStalled; ++i) {
            const int fd = connectTo(server.port(), 5000, 4096);
            if (fd >= 0 && sendAll(fd, get(starterTree().largestPicture)))
                asked.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
        std::vector<pollfd> fds;
        for (const int fd : asked) {
            char start[64];
            if (recv(fd, start, sizeof start, MSG_WAITALL) == sizeof start)
                fds.push_back({fd, POLLRDHUP, 0}); // told when the server ends the connection, whatever waits unread
            else
                close(fd);
        }
        const double openedAfterS = clock.nsecsElapsed() / 1e9;
        const int opened = int(fds.size());
        clock.start();
        FreshClientProbe probe(server.port(), starterTree().records.first());
        int closed = 0;
        double firstClosedS = -1, lastClosedS = -1;
        qint64 peak = 0;
        while (clock.elapsed() < kHeldMs) {
            peak = std::max(peak, server.memory("VmRSS:"));
            if (poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
                continue;
            for (pollfd& p : fds) {
                if (p.fd < 0 || (p.revents & (POLLRDHUP | POLLERR | POLLHUP)) == 0)
                    continue;
                // A reset connection is told of at every poll: it is watched no more.
                p.fd = ~p.fd;
                ++closed;
                lastClosedS = clock.nsecsElapsed() / 1e9;
                if (firstClosedS < 0)
                    firstClosedS = lastClosedS;
            }
        }
        probe.report(state);
        sizes.peak = std::max(peak, server.memory("VmHWM:"));
        for (const pollfd& p : fds)
            close(p.fd < 0 ? ~p.fd : p.fd);
        sizes.after = sizeAfterRest(server);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["stalled_opened"] = opened;
        state.counters["opening_s"] = openedAfterS;
        state.counters["closed_by_server"] = closed;
        state.counters["first_closed_s"] = firstClosedS;
        state.counters["last_closed_s"] = lastClosedS;
        reportSizes(state, sizes, std::string("(e) stalled readers ") + nameOf(which));
        g_results[std::string("(e) stalled readers ") + nameOf(which) + " closed within 30 s"] = closed;
    }
    state.SetLabel(std::to_string(kStalled) + " x " + std::to_string(starterTree().largestPictureBytes / 1024)
                   + " KB, " + nameOf(which));
}

// ---- Listing ----

// A published root with this many frame records, one a minute from 2010 on,
// and a few collections and sets; made once for each size.
QString listingRoot(int frames)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> roots;
    std::unique_ptr<QTemporaryDir>& folder = roots[frames];
    if (folder)
        return folder->path();
    folder = std::make_unique<QTemporaryDir>();
    const QDir root(folder->path());
    const QDateTime start(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    const std::pair<QString, int> kinds[] = {
        {Protocol::kCollectionsFolder, 10}, {Protocol::kSetsFolder, 50}, {Protocol::kFramesFolder, frames}};
    for (const auto& [kind, count] : kinds) {
        const QDir folder(root.filePath(Protocol::kStandardFolder + '/' + kind));
        folder.mkpath(QStringLiteral("."));
        for (int i = 0; i < count; ++i) {
            QFile record(folder.filePath(
                Protocol::filenameWithDate(start.addSecs(60LL * i), QStringLiteral("%1-%2").arg(kind).arg(i))));
            if (record.open(QIODevice::WriteOnly))
                record.write("<plist/>");
        }
    }
    root.mkpath(Protocol::kGraphicsFolder);
    return folder->path();
}

// The stamp of the tenth newest frame record: a list since it holds nine names.
QByteArray recentStamp(int frames)
{
    const QDateTime start(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    return Protocol::stampForDate(start.addSecs(60LL * (frames - 10))).toUtf8();
}

// range(0): frame records; range(1): 0 baseline, 1 current. One client asks
// /count_updates and /frames_since in turn; then 8 clients ask /count_updates
// over and over while a fresh client asks now and then.
void BM_Listing(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const int which = int(state.range(1));
    ServerProcess server;
    if (!startServer(state, server, which, listingRoot(frames)))
        return;
    const QByteArray count = "/count_updates/00010101-000000";
    const QByteArray since = "/frames_since/" + recentStamp(frames);
    const std::string key = "listing " + std::to_string(frames) + " records ";
    constexpr int kMilliseconds = 3000;
    for (auto _ : state) {
        // One client, after a first answer (the first listing).
        int fd = connectTo(server.port());
        QByteArray carry;
        if (fd >= 0 && sendAll(fd, get(count)))
            readAnswer(fd, carry);
        qint64 answered = 0, failed = 0;
        QElapsedTimer clock;
        clock.start();
        double cpuBefore = server.cpuSeconds();
        while (clock.elapsed() < kMilliseconds) {
            if (fd < 0 || !sendAll(fd, get(answered % 2 ? since : count)) || readAnswer(fd, carry) != 200) {
                ++failed;
                if (fd >= 0)
                    close(fd);
                carry.clear();
                fd = connectTo(server.port());
                continue;
            }
            ++answered;
        }
        if (fd >= 0)
            close(fd);
        double seconds = clock.nsecsElapsed() / 1e9;
        double cpu = server.cpuSeconds() - cpuBefore;
        state.counters["one_client_requests_per_s"] = answered / seconds;
        state.counters["one_client_server_cpu_us_per_request"] = answered > 0 ? cpu * 1e6 / answered : 0;
        g_results["throughput " + key + "1 client " + nameOf(which)] = answered / seconds;
        g_results["cpu " + key + "1 client " + nameOf(which)] = answered > 0 ? cpu * 1e6 / answered : 0;

        // Eight clients and a fresh one.
        std::atomic<bool> stop = false;
        std::atomic<qint64> crowdAnswered = 0;
        std::vector<std::thread> threads;
        cpuBefore = server.cpuSeconds();
        clock.start();
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&]() {
                int fd = connectTo(server.port());
                QByteArray carry;
                while (!stop) {
                    if (fd < 0 || !sendAll(fd, get(count)) || readAnswer(fd, carry) != 200) {
                        if (fd >= 0)
                            close(fd);
                        carry.clear();
                        fd = connectTo(server.port());
                        continue;
                    }
                    ++crowdAnswered;
                }
                if (fd >= 0)
                    close(fd);
            });
        FreshClientProbe probe(server.port(), "/check_version/3.0");
        std::this_thread::sleep_for(std::chrono::milliseconds(kMilliseconds));
        probe.report(state);
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        seconds = clock.nsecsElapsed() / 1e9;
        cpu = server.cpuSeconds() - cpuBefore;
        state.counters["eight_clients_requests_per_s"] = crowdAnswered / seconds;
        state.counters["failed"] = double(failed);
        g_results["throughput " + key + "8 clients " + nameOf(which)] = crowdAnswered / seconds;
        state.SetIterationTime(seconds);
    }
    state.SetLabel(std::to_string(frames) + " frame records, " + nameOf(which));
}

void registerAll()
{
    const bool baseline = !qEnvironmentVariableIsEmpty("GILDMARK_BASELINE_SERVER");
    std::vector<int> servers = baseline ? std::vector<int>{0, 1} : std::vector<int>{1};
    for (int kind : {0, 1})
        for (int clients : {1, 50, 200})
            for (int which : servers)
                benchmark::RegisterBenchmark("BM_Throughput", BM_Throughput)
                    ->Args({kind, clients, which})
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> abuses[] = {{"BM_AbusePipelinedUnread", BM_AbusePipelinedUnread},
                                                       {"BM_AbuseLargeHeaders", BM_AbuseLargeHeaders},
                                                       {"BM_AbuseHalfSentHeld", BM_AbuseHalfSentHeld},
                                                       {"BM_AbuseSilentHeld", BM_AbuseSilentHeld},
                                                       {"BM_AbuseStalledReaders", BM_AbuseStalledReaders}};
    for (const auto& [name, function] : abuses)
        for (int which : servers)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(which)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    for (int frames : {500, 50'000})
        for (int which : servers)
            benchmark::RegisterBenchmark("BM_Listing", BM_Listing)
                ->Args({frames, which})
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

} // namespace

const BenchMain preparation(
    [] {
        // The held connections and the clients need more descriptors than a shell may give.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096 && files.rlim_max >= 4096) {
            files.rlim_cur = 4096;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        QElapsedTimer clock;
        clock.start();
        const StarterTree& tree = starterTree();
        std::fprintf(stderr, "Starter tree: %lld records, %lld pictures (largest %lld KB), written in %.1f s\n",
                     qlonglong(tree.records.size()), qlonglong(tree.pictures.size()),
                     qlonglong(tree.largestPictureBytes / 1024), clock.elapsed() / 1000.0);
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::fprintf(stderr, "Load average at the start: %.1f %.1f %.1f on %d cores\n", load[0], load[1], load[2],
                         QThread::idealThreadCount());
        registerAll();
    },
    [] {
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::fprintf(stderr, "Load average at the end: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
        // Side by side, when a baseline ran.
        for (const auto& [key, value] : g_results) {
            const std::string::size_type at = key.rfind(" current");
            const bool rate = key.compare(0, 10, "throughput") == 0;
            if (at == std::string::npos || (!rate && key.compare(0, 3, "cpu") != 0))
                continue;
            const auto base = g_results.find(key.substr(0, at) + " baseline");
            if (base != g_results.end() && base->second > 0)
                std::fprintf(stderr,
                             rate ? "%s: %.0f/s, %.2f x the baseline\n" : "%s: %.1f us a request, %.2f x the baseline\n",
                             key.substr(0, at).c_str(), value, value / base->second);
        }
    });

#include "HTTPServer.h"

#include "HTTPRequestHead.h"
#include "TCPStream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

// An answer is written a piece of this size at a time, the next piece once
// less than this waits in the socket: at most two pieces are queued.
constexpr qint64 kPieceBytes = 64 * 1024;
// What the socket reads ahead of the server from the network.
constexpr qint64 kSocketReadBytes = 16 * 1024;
// The most of a request read before its header block must have ended.
constexpr qsizetype kHeaderReadBytes = HTTPServer::kMaxHeaderBytes + 4;
static_assert(kSocketReadBytes + kHeaderReadBytes + 2 * kPieceBytes + 16 * 1024
              <= HTTPServer::kMaxHeldBytesPerConnection);
// Once a closed connection's answer has gone, what the client still sends is
// read and dropped for this long: closed with unread bytes, the connection
// would be reset, and the client might lose the answer.
constexpr int kLingerMs = 2'000;
// At most this many closed connections wait so; more are closed at once.
// Each holds a file descriptor.
constexpr int kMostLingering = 128;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

struct HTTPServer::Connection {
    TCPStream* stream = nullptr;
    QElapsedTimer waitingSince;  // since the connection or the previous answer
    bool requestBegun = false;   // bytes of the next request have arrived
    QByteArray buffer;           // the start of the next request, as read
    qsizetype scanned = 0;       // of the buffer, searched for the header block's end
    qint64 bodyToSkip = 0;       // of the request read, still to arrive
    std::optional<QPair<Request, bool>> pending; // a request (and keep-alive) waiting for its body
    bool busy = false;           // a request is being answered

    // The answer being written.
    struct Answer {
        bool active = false;
        QByteArray head;             // not yet written
        QByteArray body;             // in memory,
        std::shared_ptr<QFile> file; // or read from a file,
        bool generated = false;      // or made up ("x" bytes)
        qint64 sent = 0;             // body bytes written
        qint64 end = 0;              // body bytes to write
        bool endless = false;
        int trickleIntervalMs = 0;
        bool trickleWaiting = false;
        bool cut = false;            // close once the body bytes are written
        bool keepAlive = false;
    } out;
};

QByteArray HTTPServer::Request::header(const QByteArray& name) const
{
    return HTTPRequestHead::value(headers, name);
}

QString HTTPServer::Request::decodedPath() const
{
    return QUrl::fromPercentEncoding(path);
}

HTTPServer::HTTPServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
    // One timer for every connection's timeouts keeps a request's cost free
    // of timer bookkeeping; it looks often enough to close a connection
    // within a tenth of its timeout.
    connect(&m_timeouts, &QTimer::timeout, this, &HTTPServer::closeLateConnections);
    setLimits(m_limits);
    connect(&m_listener, &TCPListener::accepted, this, &HTTPServer::accept);
    connect(&m_listener, &TCPListener::outOfDescriptors, this, [this]() {
        // Said once in a while, not at every try.
        if (m_outOfDescriptorsTold.isValid() && m_outOfDescriptorsTold.elapsed() < 60'000)
            return;
        m_outOfDescriptorsTold.start();
        qWarning("The process is out of file descriptors: new connections wait until one comes free "
                 "(%d connections open)",
                 int(m_connections.size()));
    });
}

HTTPServer::~HTTPServer()
{
    close();
}

void HTTPServer::setLimits(const Limits& limits)
{
    m_limits = limits;
    m_timeouts.setInterval(
        std::max(5, std::min({limits.idleTimeoutMs, limits.requestTimeoutMs, limits.sendTimeoutMs}) / 10));
}

HTTPServer::Limits HTTPServer::limits() const
{
    return m_limits;
}

bool HTTPServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    // Connections that come in a burst wait for their turn with the system
    // rather than being dropped and tried again a second later.
    if (m_listener.listen(address, port, std::clamp(m_limits.maxConnections, 50, 4096), error)) {
        m_timeouts.start();
        return true;
    }
    return false;
}

void HTTPServer::close()
{
    m_timeouts.stop();
    m_listener.close();
    for (Connection* c : std::as_const(m_connections))
        delete c->stream;
    qDeleteAll(m_connections);
    m_connections.clear();
    for (auto it = m_closing.constBegin(); it != m_closing.constEnd(); ++it)
        delete it.key();
    m_closing.clear();
}

quint16 HTTPServer::port() const
{
    return m_listener.port();
}

QHostAddress HTTPServer::address() const
{
    return m_listener.address();
}

QUrl HTTPServer::url(const QString& path) const
{
    QHostAddress host = address();
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4)
        host = QHostAddress::LocalHost;
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(host.toString())
        : host.toString();
    return QUrl(QStringLiteral("http://%1:%2%3").arg(name).arg(port()).arg(path));
}

void HTTPServer::setFault(const QByteArray& path, const Fault& fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.insert(path, fault);
}

void HTTPServer::removeFault(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_faults.remove(path);
}

void HTTPServer::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

void HTTPServer::setRequestLogCapacity(int entries)
{
    QMutexLocker lock(&m_mutex);
    m_logCapacity = std::max(0, entries);
    if (m_log.size() > m_logCapacity)
        m_log.remove(0, m_log.size() - m_logCapacity);
}

QList<HTTPServer::Request> HTTPServer::requestLog() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

QList<QByteArray> HTTPServer::requestedPaths() const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> paths;
    paths.reserve(m_log.size());
    for (const Request& request : m_log)
        paths.append(request.path);
    return paths;
}

void HTTPServer::clearRequestLog()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
}

qint64 HTTPServer::requestCount() const
{
    return m_requestCount.loadRelaxed();
}

int HTTPServer::connectionCount() const
{
    return int(m_connections.size());
}

qint64 HTTPServer::heldBytes() const
{
    qint64 held = 0;
    for (const Connection* c : m_connections)
        held += c->buffer.size() + c->stream->bytesAvailable() + c->stream->bytesToWrite();
    return held;
}

qint64 HTTPServer::peakHeldBytesPerConnection() const
{
    return m_peakHeld;
}

void HTTPServer::noteHeld(const Connection* c)
{
    m_peakHeld = std::max(m_peakHeld, c->buffer.size() + c->stream->bytesAvailable() + c->stream->bytesToWrite());
}

std::optional<HTTPServer::Fault> HTTPServer::faultFor(const QByteArray& path) const
{
    QMutexLocker lock(&m_mutex);
    if (const auto exact = m_faults.constFind(path); exact != m_faults.constEnd())
        return *exact;
    qsizetype best = -1;
    std::optional<Fault> found;
    for (auto it = m_faults.constBegin(); it != m_faults.constEnd(); ++it) {
        const QByteArray& key = it.key();
        if (!key.endsWith('*'))
            continue;
        const QByteArray prefix = key.chopped(1);
        if (path.startsWith(prefix) && prefix.size() > best) {
            best = prefix.size();
            found = it.value();
        }
    }
    return found;
}

void HTTPServer::accept(int descriptor)
{
    auto* stream = new TCPStream(descriptor, kSocketReadBytes, this);
    if (m_connections.size() >= m_limits.maxConnections) {
        refuse(stream);
        return;
    }
    auto* c = new Connection;
    c->stream = stream;
    m_connections.insert(stream, c);
    connect(stream, &TCPStream::readable, this, [this, stream]() {
        if (Connection* c = m_connections.value(stream))
            readFrom(c);
    });
    connect(stream, &TCPStream::written, this, [this, stream]() {
        if (Connection* c = m_connections.value(stream))
            pump(c);
    });
    connect(stream, &TCPStream::failed, this, [this, stream]() {
        if (Connection* c = m_connections.value(stream))
            dropConnection(c);
    });
    waitForRequest(c);
}

void HTTPServer::refuse(TCPStream* stream)
{
    static const QByteArray text = "Too many connections\n";
    static const QByteArray answer = "HTTP/1.1 503 " + reasonPhrase(503)
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
        + "\r\nConnection: close\r\n\r\n" + text;
    stream->write(answer);
    // The request the client sends is read and dropped: it reads the answer, not a reset.
    closeStream(stream);
}

void HTTPServer::waitForRequest(Connection* c)
{
    c->waitingSince.start();
    c->requestBegun = false;
}

void HTTPServer::closeLateConnections()
{
    // A crowd of connections that ran out of time together is closed a few
    // at a time, other clients being served in between.
    constexpr int kBatch = 32;
    int closed = 0;
    // Closing a connection takes it out of the table.
    const QList<Connection*> connections = m_connections.values();
    for (Connection* c : connections) {
        // A client that takes nothing of its answer is not coming for it; its
        // place goes to another.
        if (c->stream->stalledMs() >= m_limits.sendTimeoutMs) {
            dropConnection(c);
            continue;
        }
        if (c->busy)
            continue;
        const qint64 waited = c->waitingSince.elapsed();
        const bool idle = !c->requestBegun && waited >= m_limits.idleTimeoutMs;
        const bool late = c->requestBegun && waited >= m_limits.requestTimeoutMs;
        if (!idle && !late)
            continue;
        if (++closed > kBatch) {
            QMetaObject::invokeMethod(this, &HTTPServer::closeLateConnections, Qt::QueuedConnection);
            return;
        }
        if (idle)
            closeConnection(c); // nothing to answer
        else
            writeError(c, 408, "The request did not arrive in time\n");
    }
    const QList<TCPStream*> closing = m_closing.keys();
    for (TCPStream* stream : closing) {
        const bool stalled = stream->stalledMs() >= m_limits.sendTimeoutMs;
        if (stalled || (stream->bytesToWrite() == 0 && m_closing.value(stream).elapsed() >= kLingerMs))
            dropStream(stream, stalled);
    }
}

void HTTPServer::readFrom(Connection* c)
{
    if (c->busy)
        return; // the bytes wait in the socket until the answer has gone out
    TCPStream* stream = c->stream;
    if (c->bodyToSkip > 0 && !skipBody(c)) {
        if (stream->inputEnded())
            closeConnection(c); // the body will not come whole: nothing to answer
        return;
    }
    if (!c->pending) {
        if (const qint64 room = std::min<qint64>(kHeaderReadBytes - c->buffer.size(), stream->bytesAvailable());
            room > 0)
            c->buffer += stream->read(room);
        noteHeld(c);
        if (c->scanned == 0) {
            // Line ends before a request line are passed over.
            qsizetype blank = 0;
            while (blank < c->buffer.size() && (c->buffer[blank] == '\r' || c->buffer[blank] == '\n'))
                ++blank;
            c->buffer.remove(0, blank);
        }
        if (c->buffer.isEmpty()) {
            if (stream->inputEnded())
                closeConnection(c);
            return;
        }
        c->requestBegun = true;
        const qsizetype headSize = HTTPRequestHead::size(c->buffer, c->scanned);
        if (headSize < 0) {
            c->scanned = c->buffer.size();
            if (c->buffer.size() >= kHeaderReadBytes)
                writeError(c, 431, "Request headers too large\n");
            else if (stream->inputEnded())
                closeConnection(c); // a request cut short: nothing to answer
            return;
        }
        c->scanned = 0;

        const HTTPRequestHead head = HTTPRequestHead::parse(c->buffer.left(headSize));
        // Where the body ends must be known, or its bytes would be read as
        // the next request.
        using Framing = HTTPRequestHead::Framing;
        if (head.framing == Framing::TransferCoding) {
            writeError(c, 501, "A request body is taken only with a Content-Length\n");
            return;
        }
        if (head.framing == Framing::BadLength) {
            writeError(c, 400, "The Content-Length is not one decimal number\n");
            return;
        }
        if (head.contentLength > kMaxRequestBodyBytes) {
            writeError(c, 413, "Request too large\n");
            return;
        }
        Request request;
        request.time = QDateTime::currentDateTimeUtc();
        request.method = head.method;
        QByteArray target = head.target;
        if (const qsizetype q = target.indexOf('?'); q >= 0) {
            request.query = target.mid(q + 1);
            target.truncate(q);
        }
        request.path = target;
        request.headers = head.headers;
        c->buffer.remove(0, headSize);
        bool keepAlive = head.version == "HTTP/1.1";
        const QByteArray connection = request.header("Connection").toLower();
        if (connection.contains("close"))
            keepAlive = false;
        else if (connection.contains("keep-alive"))
            keepAlive = true;
        c->pending = {request, keepAlive};
        c->bodyToSkip = head.contentLength;
        if (!skipBody(c)) {
            if (stream->inputEnded())
                closeConnection(c);
            return;
        }
    }

    // The request has arrived whole.
    const auto [request, keepAlive] = *std::exchange(c->pending, std::nullopt);
    m_requestCount.fetchAndAddRelaxed(1);
    {
        QMutexLocker lock(&m_mutex);
        if (m_logCapacity > 0) {
            if (m_log.size() >= m_logCapacity)
                m_log.removeFirst();
            m_log.append(request);
        }
    }
    c->busy = true;
    emit requestReceived(request.path);
    answer(c, request, keepAlive);
}

bool HTTPServer::skipBody(Connection* c)
{
    // Bodies are not used: they are dropped as they arrive.
    const qint64 fromBuffer = std::min<qint64>(c->bodyToSkip, c->buffer.size());
    c->buffer.remove(0, fromBuffer);
    c->bodyToSkip -= fromBuffer;
    if (c->bodyToSkip > 0)
        c->bodyToSkip -= c->stream->skip(c->bodyToSkip);
    return c->bodyToSkip == 0;
}

void HTTPServer::answer(Connection* c, const Request& request, bool keepAlive)
{
    Response response;
    if (request.method != "GET" && request.method != "HEAD")
        response = Response{405, "text/plain", "Only GET and HEAD are answered\n", {{"Allow", "GET, HEAD"}}, {}};
    else if (!request.path.startsWith('/'))
        response = Response{400, "text/plain", "Bad request\n", {}, {}};
    else
        response = m_handler ? m_handler(request) : Response{404, "text/plain", "Not found\n", {}, {}};
    const Fault fault = faultFor(request.path).value_or(Fault{});
    if (fault.delayMs > 0) {
        TCPStream* stream = c->stream;
        // The timer goes with the stream.
        QTimer::singleShot(fault.delayMs, stream, [this, stream, request, response, fault, keepAlive]() {
            if (Connection* c = m_connections.value(stream); c && !stream->isBroken())
                writeAnswer(c, request, response, fault, keepAlive);
        });
        return;
    }
    writeAnswer(c, request, response, fault, keepAlive);
}

void HTTPServer::writeError(Connection* c, int status, const QByteArray& text)
{
    c->busy = true;
    c->pending.reset();
    c->bodyToSkip = 0;
    // What the client sent beyond is never answered; it is dropped while the
    // connection closes.
    c->buffer.clear();
    writeAnswer(c, {}, Response{status, "text/plain", text, {}, {}}, {}, false);
}

void HTTPServer::writeAnswer(Connection* c, const Request& request, Response response, const Fault& fault,
                             bool keepAlive)
{
    if (fault.status)
        response.status = *fault.status;
    if (fault.body)
        response.body = *fault.body;
    if (fault.notUTF8)
        response.body = QByteArray("caf\xe9 \xff\xfe \xc3\x28 not UTF-8\n");
    if (fault.body || fault.notUTF8)
        response.file.reset();
    const bool streamed = fault.streamBytes > 0 || fault.endless;
    const bool withLength = !fault.omitContentLength && !fault.endless;
    if (!withLength || fault.cutConnection || streamed)
        keepAlive = false;
    if (response.file && !response.file->seek(0)) {
        // The file went away between the handler and here.
        response = Response{404, "text/plain", "Not found\n", {}, {}};
    }
    const qint64 bodySize = streamed ? fault.streamBytes : response.file ? response.file->size() : response.body.size();

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    for (const auto& [key, value] : response.headers + fault.headers)
        head += key + ": " + value + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

    Connection::Answer& out = c->out;
    out = {};
    out.active = true;
    out.head = head;
    out.keepAlive = keepAlive;
    if (request.method != "HEAD") {
        out.generated = streamed;
        out.endless = fault.endless;
        out.file = streamed ? nullptr : response.file;
        out.body = streamed || response.file ? QByteArray() : response.body;
        out.end = fault.cutConnection ? bodySize / 2 : bodySize;
        out.cut = fault.cutConnection;
        out.trickleIntervalMs = fault.trickleIntervalMs;
    }
    pump(c);
}

void HTTPServer::pump(Connection* c)
{
    Connection::Answer& out = c->out;
    if (!out.active || out.trickleWaiting)
        return;
    TCPStream* stream = c->stream;
    // A piece at a time, the next once the client has taken most of the last.
    while (!stream->isBroken() && stream->bytesToWrite() < kPieceBytes
           && (!out.head.isEmpty() || out.endless || out.sent < out.end)) {
        const qint64 left = out.endless ? kPieceBytes : out.end - out.sent;
        const qint64 n = std::min(left, out.trickleIntervalMs > 0 ? qint64(1) : kPieceBytes);
        QByteArray piece = std::exchange(out.head, QByteArray());
        if (n > 0) {
            if (out.file) {
                const QByteArray read = out.file->read(n);
                if (read.size() != n) {
                    // The file shrank under the answer: its length is already promised.
                    out.active = false;
                    dropConnection(c);
                    return;
                }
                piece += read;
            } else if (out.generated) {
                piece += QByteArray(n, 'x');
            } else {
                piece += out.body.mid(out.sent, n);
            }
            out.sent += n;
        }
        stream->write(piece);
        noteHeld(c);
        if (out.trickleIntervalMs > 0 && out.sent < out.end) {
            out.trickleWaiting = true;
            QTimer::singleShot(out.trickleIntervalMs, stream, [this, stream]() {
                if (Connection* c = m_connections.value(stream)) {
                    c->out.trickleWaiting = false;
                    pump(c);
                }
            });
            return;
        }
    }
    if (stream->isBroken())
        return; // the connection goes with failed()
    if (out.endless || out.sent < out.end)
        return; // more once the socket has written some
    if (out.cut) {
        out.active = false;
        closeConnection(c);
        return;
    }
    // The next request is read only once this answer has gone out.
    if (stream->bytesToWrite() == 0)
        finishAnswer(c);
}

void HTTPServer::finishAnswer(Connection* c)
{
    const bool keepAlive = c->out.keepAlive;
    c->out = {};
    if (!keepAlive) {
        closeConnection(c);
        return;
    }
    c->busy = false;
    waitForRequest(c);
    TCPStream* stream = c->stream;
    if (c->buffer.isEmpty() && stream->bytesAvailable() == 0 && !stream->inputEnded())
        return; // the next request comes with readable()
    // The next request is here already, in part or whole, or none will come.
    QTimer::singleShot(0, stream, [this, stream]() {
        if (Connection* c = m_connections.value(stream))
            readFrom(c);
    });
}

void HTTPServer::closeConnection(Connection* c)
{
    TCPStream* stream = c->stream;
    m_connections.remove(stream);
    delete c;
    closeStream(stream);
}

void HTTPServer::closeStream(TCPStream* stream)
{
    stream->disconnect(this);
    stream->finishOutput();
    stream->skip(stream->bytesAvailable());
    const bool done = stream->inputEnded() && stream->bytesToWrite() == 0;
    if (stream->isBroken() || done || m_closing.size() >= kMostLingering) {
        dropStream(stream, false);
        return;
    }
    QElapsedTimer since;
    since.start();
    m_closing.insert(stream, since);
    // Closed once the client has seen the end and ended its side too, or
    // after the linger time (closeLateConnections).
    auto closeWhenDone = [this, stream]() {
        stream->skip(stream->bytesAvailable());
        if (stream->inputEnded() && stream->bytesToWrite() == 0)
            dropStream(stream, false);
    };
    connect(stream, &TCPStream::readable, this, closeWhenDone);
    connect(stream, &TCPStream::written, this, closeWhenDone);
    connect(stream, &TCPStream::failed, this, [this, stream]() { dropStream(stream, false); });
}

void HTTPServer::dropConnection(Connection* c)
{
    TCPStream* stream = c->stream;
    m_connections.remove(stream);
    delete c;
    dropStream(stream, true);
}

void HTTPServer::dropStream(TCPStream* stream, bool reset)
{
    m_closing.remove(stream);
    stream->disconnect(this);
    if (reset)
        stream->abort();
    else
        stream->close();
    // This may run from one of the stream's own signals.
    stream->deleteLater();
    m_listener.descriptorFreed();
}

#include "HTTPServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxRequestBodyBytes = 1024 * 1024;
constexpr qint64 kStreamChunk = 64 * 1024;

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
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

struct HTTPServer::Connection {
    QByteArray buffer;
    bool busy = false;      // an answer is being written
    qint64 streamLeft = 0;  // bytes of a streamed body still to write
    bool streamEndless = false;
};

QByteArray HTTPServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString HTTPServer::Request::decodedPath() const
{
    return QUrl::fromPercentEncoding(path);
}

HTTPServer::HTTPServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Answers go out whole at once; no waiting for acknowledgements.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_connections.insert(socket, new Connection);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket]() {
                Connection* c = m_connections.value(socket);
                if (c && (c->streamLeft > 0 || c->streamEndless))
                    stream(socket, c->streamLeft, c->streamEndless);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                delete m_connections.take(socket);
                socket->deleteLater();
            });
        }
    });
}

HTTPServer::~HTTPServer()
{
    close();
}

bool HTTPServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server.listen(address, port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void HTTPServer::close()
{
    m_server.close();
    // Open sockets are children of the listening server; part them from this
    // object before it goes away.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        delete socket;
    }
    qDeleteAll(m_connections);
    m_connections.clear();
}

quint16 HTTPServer::port() const
{
    return m_server.serverPort();
}

QHostAddress HTTPServer::address() const
{
    return m_server.serverAddress();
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

void HTTPServer::readFrom(QTcpSocket* socket)
{
    Connection* c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    if (!c->busy)
        process(socket);
}

void HTTPServer::process(QTcpSocket* socket)
{
    Connection* c = m_connections.value(socket);
    if (!c || c->busy)
        return;
    const qsizetype headerEnd = c->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (c->buffer.size() > kMaxHeaderBytes) {
            c->buffer.clear();
            c->busy = true;
            writeAnswer(socket, {}, Response{431, "text/plain", "Request headers too large\n", {}}, {}, false);
        }
        return;
    }
    Request request;
    request.time = QDateTime::currentDateTimeUtc();
    const QList<QByteArray> lines = c->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    QByteArray target = requestLine.value(1);
    if (const qsizetype q = target.indexOf('?'); q >= 0) {
        request.query = target.mid(q + 1);
        target.truncate(q);
    }
    request.path = target;
    const QByteArray version = requestLine.value(2);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({key, value});
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    if (contentLength < 0 || contentLength > kMaxRequestBodyBytes) {
        c->buffer.clear();
        c->busy = true;
        writeAnswer(socket, request, Response{413, "text/plain", "Request too large\n", {}}, {}, false);
        return;
    }
    const qsizetype total = headerEnd + 4 + contentLength;
    if (c->buffer.size() < total)
        return;
    c->buffer.remove(0, total);

    bool keepAlive = version == "HTTP/1.1";
    const QByteArray connection = request.header("Connection").toLower();
    if (connection.contains("close"))
        keepAlive = false;
    else if (connection.contains("keep-alive"))
        keepAlive = true;
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(request);
    }
    emit requestReceived(request.path);
    c->busy = true;
    answer(socket, request, keepAlive);
}

void HTTPServer::answer(QTcpSocket* socket, const Request& request, bool keepAlive)
{
    Response response;
    if (request.method != "GET" && request.method != "HEAD")
        response = Response{405, "text/plain", "Only GET and HEAD are answered\n", {{"Allow", "GET, HEAD"}}};
    else if (!request.path.startsWith('/'))
        response = Response{400, "text/plain", "Bad request\n", {}};
    else
        response = m_handler ? m_handler(request) : Response{404, "text/plain", "Not found\n", {}};
    const Fault fault = faultFor(request.path).value_or(Fault{});
    if (fault.delayMs > 0) {
        QPointer<QTcpSocket> alive(socket);
        QTimer::singleShot(fault.delayMs, this, [this, alive, request, response, fault, keepAlive]() {
            if (alive && alive->state() == QAbstractSocket::ConnectedState)
                writeAnswer(alive, request, response, fault, keepAlive);
        });
        return;
    }
    writeAnswer(socket, request, response, fault, keepAlive);
}

void HTTPServer::writeAnswer(QTcpSocket* socket, const Request& request, Response response, const Fault& fault,
                             bool keepAlive)
{
    if (fault.status)
        response.status = *fault.status;
    if (fault.body)
        response.body = *fault.body;
    if (fault.notUTF8)
        response.body = QByteArray("caf\xe9 \xff\xfe \xc3\x28 not UTF-8\n");
    const bool streamed = fault.streamBytes > 0 || fault.endless;
    const bool withLength = !fault.omitContentLength && !fault.endless;
    if (!withLength || fault.cutConnection)
        keepAlive = false;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    const qint64 bodySize = fault.streamBytes > 0 ? fault.streamBytes : response.body.size();
    if (withLength)
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    for (const auto& [key, value] : response.headers + fault.headers)
        head += key + ": " + value + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!streamed && !fault.cutConnection && fault.trickleIntervalMs <= 0 && request.method != "HEAD") {
        socket->write(head + response.body);
        finishAnswer(socket, keepAlive);
        return;
    }
    socket->write(head);
    if (request.method == "HEAD") {
        finishAnswer(socket, keepAlive);
        return;
    }
    if (streamed) {
        stream(socket, fault.streamBytes, fault.endless);
        return;
    }
    if (fault.cutConnection) {
        socket->write(response.body.left(response.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (fault.trickleIntervalMs > 0) {
        trickle(socket, response.body, fault.trickleIntervalMs, keepAlive);
        return;
    }
    socket->write(response.body);
    finishAnswer(socket, keepAlive);
}

void HTTPServer::trickle(QTcpSocket* socket, QByteArray rest, int intervalMs, bool keepAlive)
{
    if (rest.isEmpty()) {
        finishAnswer(socket, keepAlive);
        return;
    }
    socket->write(rest.left(1));
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(intervalMs, this, [this, alive, rest = rest.mid(1), intervalMs, keepAlive]() {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            trickle(alive, rest, intervalMs, keepAlive);
    });
}

void HTTPServer::stream(QTcpSocket* socket, qint64 remaining, bool endless)
{
    Connection* c = m_connections.value(socket);
    if (!c)
        return;
    // Written a chunk at a time as the client takes them, so an endless or
    // huge body never sits in memory here.
    if (socket->bytesToWrite() > kStreamChunk) {
        c->streamLeft = remaining;
        c->streamEndless = endless;
        return;
    }
    const qint64 chunk = endless ? kStreamChunk : std::min(remaining, kStreamChunk);
    socket->write(QByteArray(chunk, 'x'));
    c->streamLeft = endless ? 0 : remaining - chunk;
    c->streamEndless = endless;
    if (!endless && c->streamLeft == 0) {
        finishAnswer(socket, false);
    }
}

void HTTPServer::finishAnswer(QTcpSocket* socket, bool keepAlive)
{
    Connection* c = m_connections.value(socket);
    if (!keepAlive || !c) {
        socket->disconnectFromHost();
        return;
    }
    c->busy = false;
    // The next request may already be waiting.
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(0, this, [this, alive]() {
        if (alive)
            process(alive);
    });
}

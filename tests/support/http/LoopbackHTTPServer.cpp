/*
 * Gathers the bytes of each connection in a buffer of its own until a whole request is there, then
 * records it, signals it and answers. The constructor wires every socket to readFrom and to the
 * removal of its buffer. Everything runs in the event loop of the owning thread, so a test must
 * let events run before it looks at the requests.
 */
#include "LoopbackHTTPServer.h"

#include "HTTPRequestHead.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray LoopbackHTTPServer::Request::header(const QByteArray& name) const
{
    return HTTPRequestHead::value(headers, name);
}

LoopbackHTTPServer::LoopbackHTTPServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                // Buffers are keyed by pointer, so a later socket at the same address must not
                // find old bytes.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    // Open sockets are children of the listening server; part them from this
    // object before its members go away.
    m_server.close();
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        delete socket;
    }
}

QUrl LoopbackHTTPServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QUrl LoopbackHTTPServer::refusingURL(const QString& path)
{
    // A port the system just handed out and took back stays free for a while.
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

quint16 LoopbackHTTPServer::port() const
{
    return m_server.serverPort();
}

void LoopbackHTTPServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A head may arrive in pieces. What came so far stays in the buffer for the next readyRead.
    const qsizetype headerEnd = buffer.indexOf(HTTPRequestHead::kEnd);
    if (headerEnd < 0)
        return;

    const HTTPRequestHead head = HTTPRequestHead::parse(buffer.left(headerEnd));
    Request request;
    request.method = head.method;
    request.path = head.target;
    request.headers = head.headers;
    const qsizetype contentLength = head.contentLength;
    // The 4 is the length of the end mark. With the mark at 100 and a body of 20 bytes, the
    // request is whole at 124.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (buffer.size() < total)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    request.raw = buffer.left(total);
    buffer.remove(0, total);
    requests.append(request);
    // Sent before the answer settings are read, so a directly connected slot can still change this
    // answer.
    emit requestReceived();

    if (!answerRequests)
        return;
    int status = responseStatus;
    QByteArray body = responseBody;
    QList<QPair<QByteArray, QByteArray>> headers = responseHeaders;
    // A path's own answer also replaces the common extra headers, even with an empty list, but the
    // content type stays the common one.
    if (const auto found = answersByPath.constFind(request.path); found != answersByPath.constEnd()) {
        status = found->status;
        body = found->body;
        headers = found->headers;
    }
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    answer += "Content-Type: " + responseContentType + "\r\n";
    // The full length is announced even when the body trickles, so the client knows that more is
    // to come.
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [key, value] : headers)
        answer += key + ": " + value + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (trickleIntervalMs > 0) {
        socket->write(answer);
        trickle(socket, body);
        return;
    }
    socket->write(answer + body);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

void LoopbackHTTPServer::trickle(QTcpSocket* socket, QByteArray rest)
{
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest.left(1));
    QPointer<QTcpSocket> alive(socket);
    // The socket is the timer's context, so its deletion cancels the next step. With "OK" and 10
    // ms, O goes at once, K after 10 ms, and the close follows at 20 ms.
    QTimer::singleShot(trickleIntervalMs, socket, [this, alive, rest = rest.mid(1)]() {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            trickle(alive, rest);
    });
}

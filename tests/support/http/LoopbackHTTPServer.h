#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests:
// records every complete request it receives, raw bytes included, and answers
// each with the configured status and body, then closes the connection.
// Lives on the thread that creates it, which must serve its events.
class LoopbackHTTPServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // in arrival order
        QByteArray body;
        QByteArray raw; // request line, headers and body as received

        QByteArray header(const QByteArray& name) const; // case-insensitive
    };

    LoopbackHTTPServer();
    ~LoopbackHTTPServer() override;

    // The address of a path on this server ("/form" -> http://127.0.0.1:<port>/form).
    QUrl url(const QString& path = QStringLiteral("/")) const;
    quint16 port() const;

    // An address on 127.0.0.1 where nothing listens: connections are refused.
    static QUrl refusingURL(const QString& path = QStringLiteral("/"));

    // The answer to every following request.
    int responseStatus = 200;
    QByteArray responseBody = "OK";
    QByteArray responseContentType = "text/plain";
    // Extra header lines of every answer (for example a "Location").
    QList<QPair<QByteArray, QByteArray>> responseHeaders;
    // When false, requests are recorded but never answered (for timeouts).
    bool answerRequests = true;
    // When above zero, the body of every answer goes out one byte per interval.
    int trickleIntervalMs = 0;

    // Answers for single paths, in place of the common answer above.
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    QHash<QByteArray, Answer> answersByPath;

    QList<Request> requests;

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, QByteArray rest);
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

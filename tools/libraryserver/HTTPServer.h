#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

// A small HTTP/1.1 server: reads requests (GET and HEAD with keep-alive, one
// at a time per connection), asks its handler for each answer and writes it.
// For trying clients against a misbehaving server, single paths can be told
// to answer wrongly (faults), and every request is logged. Lives on the thread
// that creates it (or is moved to), which must serve its events.
class HTTPServer : public QObject {
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request {
        QByteArray method;
        QByteArray path;  // as sent, percent-encoded, without the query
        QByteArray query; // after "?", without it
        QList<Header> headers;
        QDateTime time;   // arrival, UTC

        QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
        QString decodedPath() const;                     // percent-decoded
    };

    struct Response {
        int status = 200;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
        QList<Header> headers;
    };

    // How one path answers instead of its normal answer.
    struct Fault {
        std::optional<int> status;      // this status, with the normal body
        std::optional<QByteArray> body; // this body
        QList<Header> headers;          // extra header lines (a "Location", say)
        int delayMs = 0;                // wait this long before answering
        int trickleIntervalMs = 0;      // then send the body one byte per interval
        bool cutConnection = false;     // close the connection half-way through the body
        bool omitContentLength = false; // no "Content-Length": the body ends with the connection
        bool notUTF8 = false;           // bytes that are not UTF-8 in place of the body
        qint64 streamBytes = 0;         // a body of this many bytes, streamed
        bool endless = false;           // a body that never ends (no "Content-Length")
    };

    using Handler = std::function<Response(const Request& request)>;

    explicit HTTPServer(Handler handler, QObject* parent = nullptr);
    ~HTTPServer() override;

    // Listens on the address and port (0: one chosen by the system).
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
                QString* error = nullptr);
    void close();
    quint16 port() const;
    QHostAddress address() const;
    // "http://<address>:<port>" + path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // A path answers with the fault from now on: an exact path, or a prefix
    // ending in "*" ("/graphics/*"). The exact path wins over a prefix, a
    // longer prefix over a shorter one. Callable from any thread.
    void setFault(const QByteArray& path, const Fault& fault);
    void removeFault(const QByteArray& path);
    void clearFaults();

    // Every request received, in order. Callable from any thread.
    QList<Request> requestLog() const;
    QList<QByteArray> requestedPaths() const;
    void clearRequestLog();

signals:
    void requestReceived(const QByteArray& path);

private:
    struct Connection;
    void readFrom(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request, bool keepAlive);
    void writeAnswer(QTcpSocket* socket, const Request& request, Response response, const Fault& fault,
                     bool keepAlive);
    void trickle(QTcpSocket* socket, QByteArray rest, int intervalMs, bool keepAlive);
    void stream(QTcpSocket* socket, qint64 remaining, bool endless);
    void finishAnswer(QTcpSocket* socket, bool keepAlive);
    std::optional<Fault> faultFor(const QByteArray& path) const;

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket*, Connection*> m_connections;
    mutable QMutex m_mutex; // guards the faults and the log
    QHash<QByteArray, Fault> m_faults;
    QList<Request> m_log;
};

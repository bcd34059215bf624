#pragma once

#include "TCPListener.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class TCPStream;

// A small HTTP/1.1 server: reads requests (GET and HEAD with keep-alive, one
// at a time per connection), asks its handler for each answer and writes it.
// It holds little for any client: the next request of a connection is read
// only once the previous answer has gone out, answers are written a piece at a
// time as the client takes them, slow, idle and stalled connections are
// closed, and the number of open connections has a cap (Limits). A client
// that ends its side after its requests still gets their answers; a
// connection is closed once its answer has gone, and what the client sends
// meanwhile is read and dropped for a moment, so that it reads the answer
// rather than a reset. A body is read only when its length is given plainly.
// For trying clients against a misbehaving server, single paths can be told
// to answer wrongly (faults), and the latest requests are logged. Lives on the
// thread that creates it (or is moved to), which must serve its events.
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
        // When set, the body is this open file, from its start to the size it
        // has when the answer begins, read as the client takes it.
        std::shared_ptr<QFile> file;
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

    // What a client may take of the server. The defaults suit a server other
    // machines can reach; tests shorten the times.
    struct Limits {
        int maxConnections = 1024;     // more are answered 503 and closed at once
        int requestTimeoutMs = 10'000; // a request must arrive whole within this of the
                                       // connection or the previous answer, else 408 and close
        int idleTimeoutMs = 5'000;     // a connection with no request begun is closed after this
        int sendTimeoutMs = 10'000;    // a connection whose answer the client takes nothing of
                                       // for this long is closed
    };

    // A larger request header block is answered 431 and the connection closed.
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    // The most a request may declare as its body (else 413); the body is read
    // and dropped. A body must be declared with one "Content-Length" of
    // decimal digits: an unreadable length, or two that differ, is answered
    // 400 and a "Transfer-Encoding" 501, and the connection closed, since
    // where the next request would begin is not known.
    static constexpr qint64 kMaxRequestBodyBytes = 1024 * 1024;
    // The most the server holds for one connection at any time: the unread
    // start of its next request and the unsent part of its answer (headers
    // set by faults aside).
    static constexpr qint64 kMaxHeldBytesPerConnection = 256 * 1024;

    using Handler = std::function<Response(const Request& request)>;

    explicit HTTPServer(Handler handler, QObject* parent = nullptr);
    ~HTTPServer() override;

    // Takes effect for connections accepted and requests begun afterwards.
    void setLimits(const Limits& limits);
    Limits limits() const;

    // Listens on the address and port (0: one chosen by the system). Up to
    // maxConnections connections may wait with the system to be accepted.
    // When the process runs out of file descriptors, new connections wait
    // there until one comes free.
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

    // The latest requests received, oldest first: at most the log's capacity
    // (1,000 unless set; 0 keeps none). Callable from any thread.
    void setRequestLogCapacity(int entries);
    QList<Request> requestLog() const;
    QList<QByteArray> requestedPaths() const;
    void clearRequestLog();
    // Every request received since the server was made. Callable from any thread.
    qint64 requestCount() const;

    // On the server's thread: the connections open now (those being closed
    // aside), and the bytes held for them (unread request bytes and unsent
    // answers), now and at most for one connection at any moment since the
    // server was made.
    int connectionCount() const;
    qint64 heldBytes() const;
    qint64 peakHeldBytesPerConnection() const;

signals:
    void requestReceived(const QByteArray& path);

private:
    struct Connection;
    void accept(int descriptor);
    void refuse(TCPStream* stream);
    void readFrom(Connection* c);
    bool skipBody(Connection* c);
    void waitForRequest(Connection* c);
    void closeLateConnections();
    void answer(Connection* c, const Request& request, bool keepAlive);
    void writeAnswer(Connection* c, const Request& request, Response response, const Fault& fault, bool keepAlive);
    void writeError(Connection* c, int status, const QByteArray& text);
    void pump(Connection* c);
    void finishAnswer(Connection* c);
    // Closes the connection once its answer has gone, dropping what the client sends meanwhile.
    void closeConnection(Connection* c);
    void closeStream(TCPStream* stream);
    // Closes the connection at once.
    void dropConnection(Connection* c);
    void dropStream(TCPStream* stream, bool reset);
    void noteHeld(const Connection* c);
    std::optional<Fault> faultFor(const QByteArray& path) const;

    Handler m_handler;
    Limits m_limits;
    TCPListener m_listener;
    QTimer m_timeouts;
    QHash<TCPStream*, Connection*> m_connections;
    // Streams being closed: their answer is going out, then what comes is dropped for a moment.
    QHash<TCPStream*, QElapsedTimer> m_closing;
    QElapsedTimer m_outOfDescriptorsTold;
    qint64 m_peakHeld = 0;
    mutable QMutex m_mutex; // guards the faults and the log
    QHash<QByteArray, Fault> m_faults;
    QList<Request> m_log;
    int m_logCapacity = 1000;
    QAtomicInteger<qint64> m_requestCount = 0;
};

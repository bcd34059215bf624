#pragma once

#include "GMError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;

// One HTTP GET with callbacks, on the thread that starts it (which must keep
// its event loop running). A status other than 200 is a failure of domain
// "HTTP domain" with the status as code, told as soon as the response arrives;
// the body still loads and the success block gets it afterwards, so a caller
// tells the two apart by its own record of the failure. A transport failure
// (no connection, timeout, body over the limit, a redirect off the origin)
// and an answer without HTTP status call only the failure block. Each block
// is called at most once; after cancel() none is called.
//
// Only http and https addresses are fetched; any other address fails on a
// later pass of the event loop. Caches are ignored; the request gives up
// after kTimeoutMs without a byte and after setTotalTimeout() in all.
class QMConnectionWrapper : public QObject {
    Q_OBJECT
public:
    static inline const QString kHTTPErrorDomain = QStringLiteral("HTTP domain");
    static constexpr int kTimeoutMs = 30'000;

    using FailureBlock = std::function<void(const GMError& error)>;
    using DataBlock = std::function<void(const QByteArray& data)>;
    // The body as UTF-8 text; nullopt when the bytes are not UTF-8.
    using StringBlock = std::function<void(const std::optional<QString>& text)>;

    explicit QMConnectionWrapper(const QUrl& url, QObject* parent = nullptr);
    ~QMConnectionWrapper() override;

    QUrl url() const { return m_url; }

    // Set before starting.
    void setFailureBlock(FailureBlock block) { m_failureBlock = std::move(block); }
    void setProgressBlock(DataBlock block) { m_progressBlock = std::move(block); }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    void setTotalTimeout(int milliseconds) { m_totalTimeoutMs = milliseconds; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; } // kTimeoutMs unless set

    // Start the request (once per wrapper).
    void dataWithSuccessBlock(DataBlock block);
    void stringWithSuccessBlock(StringBlock block);
    void cancel();

    // The response's status; 0 until a response with a status has arrived.
    int statusCode() const { return m_statusCode; }
    // The response's "Content-Length", -1 when absent.
    qint64 contentLength() const { return m_contentLength; }

private:
    void fail(const GMError& error);
    void responseArrived();
    void loadingFinished();

    QUrl m_url;
    QPointer<QNetworkReply> m_connection;
    QByteArray m_loadedData;
    FailureBlock m_failureBlock;
    DataBlock m_successDataBlock;
    DataBlock m_progressBlock;
    qint64 m_maxBodyBytes;
    int m_totalTimeoutMs;
    int m_idleTimeoutMs = kTimeoutMs;
    int m_statusCode = 0;
    qint64 m_contentLength = -1;
    bool m_started = false;
    bool m_cancelled = false;
};

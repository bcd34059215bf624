/*
 * Runs a single HTTP GET through URLLoading and turns the reply's signals into the caller's
 * blocks. metaDataChanged leads to responseArrived(), which records the status and reports a bad
 * one early; finished leads to loadingFinished(), which takes the body and settles the outcome.
 * Failures pass through fail(), and text requests are data requests with a decoding step on top.
 * Blocks are moved out of their members before failure or success is told, so neither can be told
 * twice.
 */
#include "QMConnectionWrapper.h"

#include "URLLoading.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <QtDebug>

namespace {

bool isRedirectStatus(int status)
{
    // 300 and 304 are not listed, so they count as final answers and are reported as failures.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QMConnectionWrapper::QMConnectionWrapper(const QUrl& url, QObject* parent)
    : QObject(parent), m_url(url), m_maxBodyBytes(URLLoading::kDefaultMaxBodyBytes),
      m_totalTimeoutMs(kTimeoutMs * URLLoading::kDefaultDeadlineFactor)
{
}

QMConnectionWrapper::~QMConnectionWrapper()
{
    // Disconnected before the cancel, so a signal it may cause cannot reach a wrapper that is
    // being destroyed.
    if (QNetworkReply* reply = m_connection) {
        reply->disconnect(this);
        URLLoading::cancel(reply);
        reply->deleteLater();
    }
}

void QMConnectionWrapper::dataWithSuccessBlock(DataBlock block)
{
    Q_ASSERT_X(!m_started, "QMConnectionWrapper", "Connection should be nil");
    // Where asserts are compiled out, a second start returns here and its block is never called.
    // Neither a failure nor cancel() resets m_started.
    if (m_started)
        return;
    m_started = true;
    m_loadedData.clear();
    m_successDataBlock = std::move(block);

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(m_idleTimeoutMs);
    GMError error;
    QNetworkReply* reply = URLLoading::start(request, "GET", {}, &error, m_maxBodyBytes, m_totalTimeoutMs);
    if (!reply) {
        qWarning().noquote() << QStringLiteral("Can't establish connection for request %1 (URL %1)")
                                    .arg(m_url.toDisplayString());
        // Told on a later pass, as any other failure would be.
        QTimer::singleShot(0, this, [this, error]() {
            // The timer has this object as its context, so it does not fire once the wrapper is
            // gone; the flag covers a cancel() made in between.
            if (!m_cancelled)
                fail(error);
        });
        return;
    }
    m_connection = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &QMConnectionWrapper::responseArrived);
    // The body is collected, and held to its limit, by URLLoading.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        // Once the reply is finished, the body is left to loadingFinished().
        if (m_progressBlock && !reply->isFinished())
            m_progressBlock(URLLoading::bodySoFar(reply));
    });
    connect(reply, &QNetworkReply::finished, this, &QMConnectionWrapper::loadingFinished);
}

void QMConnectionWrapper::stringWithSuccessBlock(StringBlock block)
{
    QPointer<QMConnectionWrapper> self(this);
    dataWithSuccessBlock([self, block = std::move(block)](const QByteArray& data) {
        if (!self || !block)
            return;
        QStringDecoder decoder(QStringDecoder::Utf8);
        // decode() works lazily: the conversion to QString runs it, so hasError() means something
        // only after this line. An empty body gives an empty text, not nullopt.
        const QString text = decoder.decode(data);
        block(decoder.hasError() ? std::nullopt : std::optional<QString>(text));
    });
}

void QMConnectionWrapper::cancel()
{
    m_cancelled = true;
    m_failureBlock = nullptr;
    m_successDataBlock = nullptr;
    m_progressBlock = nullptr;
    if (QNetworkReply* reply = m_connection) {
        reply->disconnect(this);
        URLLoading::cancel(reply);
        reply->deleteLater();
    }
    m_connection = nullptr;
}

void QMConnectionWrapper::fail(const GMError& error)
{
    // Cleared before the call, so the block is called once even when it
    // cancels or starts waiting.
    if (FailureBlock block = std::exchange(m_failureBlock, nullptr))
        block(error);
}

void QMConnectionWrapper::responseArrived()
{
    QNetworkReply* reply = m_connection;
    if (!reply)
        return;
    // A missing attribute converts to 0, which the next test treats as no status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status <= 0 || isRedirectStatus(status))
        return; // a redirect being followed, or not an HTTP answer (decided at the end)
    m_statusCode = status;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // A length that does not parse, such as "12x", also gives -1.
    m_contentLength = ok && reply->hasRawHeader("Content-Length") ? length : -1;
    if (status != 200) {
        const QString reason = QString::fromLatin1(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        // Told last, because the block may call cancel(), which clears m_connection. The success
        // block is kept: with a 404 it later receives the error page.
        fail(GMError{kHTTPErrorDomain, status,
                     QCoreApplication::translate("QMConnectionWrapper", "The server answered %1 %2.")
                         .arg(status)
                         .arg(reason)
                         .trimmed(),
                     {}});
    }
}

void QMConnectionWrapper::loadingFinished()
{
    QNetworkReply* reply = m_connection;
    if (!reply || m_cancelled)
        return;
    m_loadedData = URLLoading::takeBody(reply);
    const std::optional<GMError> transferError = URLLoading::transferErrorOf(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status already recorded means the answer was handled when it arrived, so this does not
    // handle it again.
    if (!transferError && status > 0 && m_statusCode == 0)
        responseArrived(); // metadata that came with the end only
    reply->disconnect(this);
    reply->deleteLater();
    // Cleared before any block below runs, so a cancel() from inside one finds no reply to stop.
    m_connection = nullptr;

    if (transferError) {
        // A partial body is never handed out. If a status such as 500 was already reported, fail()
        // finds its block gone and the caller hears nothing more.
        m_loadedData.clear();
        m_successDataBlock = nullptr;
        fail(*transferError);
        return;
    }
    if (status <= 0) {
        m_successDataBlock = nullptr;
        fail(GMError{URLLoading::kErrorDomain, URLLoading::TransferFailed,
                     QCoreApplication::translate("QMConnectionWrapper", "The server's answer is not an HTTP answer."),
                     {}});
        return;
    }
    if (DataBlock block = std::exchange(m_successDataBlock, nullptr))
        block(m_loadedData);
}

/*
 * Collects form fields into one in-memory multipart body and sends it a single time through
 * URLLoading. Fields must be added before postForm(), which writes the closing boundary and fixes
 * the headers. From there the outcome reaches the delegate by one of two paths: the reply's
 * finished handler, or failLater() when nothing could be started. A refused field is remembered in
 * m_refusal and stops the whole form, not just that part.
 */
#include "QMHTTPPost.h"

#include "QMKitUtils.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>

namespace {

constexpr qint64 kMaxAnswerBytes = 4LL * 1024 * 1024;

GMError postError(int code, const QString& text)
{
    GMError error;
    error.domain = QMHTTPPost::kErrorDomain;
    error.code = code;
    error.localizedDescription = text;
    return error;
}

} // namespace

QMHTTPPost::QMHTTPPost(const QUrl& url, QObject* parent)
    : QObject(parent)
    , m_request(url)
{
    m_receivedData.reserve(100);
    m_request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + kBoundary);
}

QMHTTPPost::~QMHTTPPost()
{
    // The disconnect must come before abort(), which makes the reply emit finished: the handler
    // would otherwise run on a poster that is being destroyed.
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->abort();
        m_connection->deleteLater();
    }
}

bool QMHTTPPost::addNewData(const QByteArray& data, const QString& forFieldName)
{
    const QByteArray name = forFieldName.toUtf8();
    if (data.contains(kBoundary) || name.contains('"') || name.contains('\r') || name.contains('\n')) {
        // Only the first refusal is kept, so the delegate hears about the earliest bad field.
        if (!m_refusal)
            m_refusal = postError(InvalidField,
                                  QCoreApplication::translate("QMHTTPPost", "The form field \"%1\" cannot be sent.")
                                      .arg(forFieldName));
        return false;
    }
    m_formData += "--" + kBoundary + "\r\n";
    m_formData += "Content-Disposition: form-data; name=\"" + name + "\";\r\n\r\n";
    m_formData += data;
    m_formData += "\r\n";
    return true;
}

bool QMHTTPPost::addNewString(const QString& string, const QString& forFieldName)
{
    return addNewData(string.toUtf8(), forFieldName);
}

bool QMHTTPPost::postForm()
{
    if (m_posted)
        return false;
    m_posted = true;

    if (m_agentString.isNull())
        m_agentString = QStringLiteral("%1/%2 (%3)")
                            .arg(QMKitUtils::applicationName(), QMKitUtils::shortVersionString(),
                                 QMKitUtils::versionString());
    // The length header below is taken from the body's size, so the closing boundary has to be in
    // place first.
    m_formData += "--" + kBoundary + "--\r\n";
    m_request.setRawHeader("User-Agent", m_agentString.toUtf8());
    m_request.setRawHeader("Content-Length", QByteArray::number(m_formData.size()));
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_request.setTransferTimeout(m_timeoutMs);

    // Tested only after the body and headers are complete, so postRequest() and formData() can be
    // read even for a refused form.
    if (m_refusal) {
        failLater(*m_refusal);
        return false;
    }
    GMError error;
    QNetworkReply* reply = URLLoading::start(m_request, "POST", m_formData, &error, kMaxAnswerBytes);
    if (!reply) {
        failLater(error);
        return false;
    }
    m_connection = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this, reply]() { m_response = URLLoading::responseOf(reply); });
    // The answer limit holds as bytes arrive (URLLoading stops an answer at
    // it); nothing of a failed answer is kept.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        m_response = URLLoading::responseOf(reply);
        const std::optional<GMError> error = URLLoading::transferErrorOf(reply);
        m_receivedData = error ? QByteArray() : URLLoading::takeBody(reply);
        // The local copy keeps the delegate alive through its call, even if it replaces itself or
        // deletes the poster, which drops m_delegate.
        const std::shared_ptr<QMHTTPPostDelegate> delegate = m_delegate;
        // Dropped before the delegate hears, so a delegate may delete the poster.
        finishConnection();
        if (delegate) {
            if (error)
                delegate->HTTPPost(this, *error);
            else
                delegate->HTTPPostDidFinishLoading(this);
        }
    });
    return true;
}

std::optional<QString> QMHTTPPost::receivedString() const
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(m_receivedData);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The error is captured by value because the caller's copy is gone by then. With the poster as the
// timer's context, destroying it first cancels the call. The delegate is read when the timer
// fires, so one set after postForm() returns is still told.
void QMHTTPPost::failLater(const GMError& error)
{
    // Told on a later pass, as a failed transfer would be, never inside postForm().
    QTimer::singleShot(0, this, [this, error]() {
        if (const std::shared_ptr<QMHTTPPostDelegate> delegate = m_delegate)
            delegate->HTTPPost(this, error);
    });
}

void QMHTTPPost::finishConnection()
{
    if (QNetworkReply* reply = m_connection) {
        // This runs inside the reply's own finished signal, so the reply may not be deleted
        // directly.
        reply->disconnect(this);
        reply->deleteLater();
    }
    m_connection = nullptr;
}

#pragma once

#include "GMError.h"
#include "URLLoading.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QMHTTPPost;
class QNetworkReply;

// Told how a post ended; both calls are optional (the defaults do nothing) and
// arrive on the thread that posted.
class QMHTTPPostDelegate {
public:
    virtual ~QMHTTPPostDelegate() = default;
    virtual void HTTPPostDidFinishLoading(QMHTTPPost* post) { Q_UNUSED(post); }
    virtual void HTTPPost(QMHTTPPost* post, const GMError& didFailWithError)
    {
        Q_UNUSED(post);
        Q_UNUSED(didFailWithError);
    }
};

// Sends one HTML-form style POST with a multipart/form-data body and tells its
// delegate the outcome. Built, filled with fields, posted once, then only read.
// Any HTTP status other than a redirect counts as finished; the caller reads
// response(). A redirected post fails (it is never sent on), as does an answer
// over 4 MB or one that does not arrive in time.
class QMHTTPPost : public QObject {
    Q_OBJECT
public:
    static inline const QByteArray kBoundary = QByteArrayLiteral("0xKhTmLbOuNdArY");
    static inline const QString kErrorDomain = QStringLiteral("QMHTTPPost Domain");
    enum ErrorCode { InvalidField = 1, AlreadyPosted = 2 };

    explicit QMHTTPPost(const QUrl& url, QObject* parent = nullptr);
    ~QMHTTPPost() override;

    // Appends one part. Refuses (answers false, and the form will not be sent)
    // a value containing the boundary or a field name containing a quote or a
    // line break, either of which would corrupt the body.
    bool addNewData(const QByteArray& data, const QString& forFieldName);
    bool addNewString(const QString& string, const QString& forFieldName); // as UTF-8

    // Closes the body, sets the remaining headers and starts the request on
    // this thread, which must keep its event loop running; returns at once.
    // Answers false when the post cannot start; the delegate is then told the
    // error on a later pass of the event loop. A second call does nothing.
    bool postForm();

    // The request as it stands ("POST" to the URL); complete after postForm().
    const QNetworkRequest& postRequest() const { return m_request; }
    const QByteArray& formData() const { return m_formData; }

    // The User-Agent value; null until set, or until postForm() sets
    // "<application>/<short version> (<version>)".
    QString agentString() const { return m_agentString; }
    void setAgentString(const QString& agent) { m_agentString = agent; }

    // Transfer timeout in milliseconds (60 s unless set).
    int timeoutInterval() const { return m_timeoutMs; }
    void setTimeoutInterval(int milliseconds) { m_timeoutMs = milliseconds; }

    // The running request; nullptr before posting and after it ends.
    QNetworkReply* connection() const { return m_connection; }
    const URLResponse& response() const { return m_response; }
    const QByteArray& receivedData() const { return m_receivedData; }
    // The received data as UTF-8; nullopt when it is not valid UTF-8.
    std::optional<QString> receivedString() const;

    std::shared_ptr<QMHTTPPostDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<QMHTTPPostDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    void failLater(const GMError& error);
    void finishConnection();

    QNetworkRequest m_request;
    QByteArray m_formData;
    QString m_agentString;
    int m_timeoutMs = URLLoading::kDefaultTimeoutMs;
    QPointer<QNetworkReply> m_connection;
    URLResponse m_response;
    QByteArray m_receivedData;
    std::shared_ptr<QMHTTPPostDelegate> m_delegate;
    std::optional<GMError> m_refusal; // set when a field was refused
    bool m_posted = false;
};

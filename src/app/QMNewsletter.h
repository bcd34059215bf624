#pragma once

#include "GMError.h"
#include "QMHTTPPost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QMNewsletter;

// Told how a sign-up ended, on the main thread.
class QMNewsletterDelegate {
public:
    virtual ~QMNewsletterDelegate() = default;
    virtual void newsletterDidSubscribe(QMNewsletter* newsletter) = 0;
    // The finished post (null when nothing was sent) and the transfer error,
    // or none when the server answered with a status other than 200.
    virtual void newsletterFailedSubscribe(QMNewsletter* newsletter, QMHTTPPost* post,
                                           const std::optional<GMError>& error) = 0;
};

// Signs an address up for the newsletter: one multipart form post of "lid",
// "email", "fname" and "lname" to the sign-up address (the setting
// "NewsletterSubscribeURL", https by default), with a time-out. Status 200 is
// success. A field that is empty or holds a line break or any other control
// character is refused before anything is sent.
class QMNewsletter : public QObject {
    Q_OBJECT
public:
    static inline const QString kErrorDomain = QStringLiteral("QMNewsletter Domain");
    static constexpr int kTimeoutMilliseconds = 30'000;
    enum ErrorCode { InvalidField = 1 };

    // Posts to `subscribeURL` (the application's setting).
    explicit QMNewsletter(const QUrl& subscribeURL, QObject* parent = nullptr);
    QUrl subscribeURL() const { return m_subscribeURL; }
    ~QMNewsletter() override;

    QMNewsletterDelegate* delegate() const { return m_delegate; }
    void setDelegate(QMNewsletterDelegate* delegate) { m_delegate = delegate; }

    // Starts the post and returns at once; the delegate hears the outcome on a
    // later pass of the event loop, also when the post could not start.
    // Answers false when it could not.
    bool subscribeToList(const QString& listId, const QString& email, const QString& firstName,
                         const QString& lastName);

    // Non-empty and free of control characters (line breaks included).
    static bool isAcceptableField(const QString& value);

    QMHTTPPost* post() const { return m_post; }

    // The post's outcomes.
    void HTTPPostDidFinishLoading(QMHTTPPost* post);
    void HTTPPostDidFail(QMHTTPPost* post, const GMError& error);
    void failWithHTTPPost(QMHTTPPost* post, const std::optional<GMError>& error);

private:
    QUrl m_subscribeURL;
    QMNewsletterDelegate* m_delegate = nullptr;
    QPointer<QMHTTPPost> m_post;
};

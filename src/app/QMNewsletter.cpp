/*
 * Checks four text fields, posts them as a form and turns the post's result into one of two
 * delegate calls. The post reports to a small forwarder, which passes the outcome back to the
 * newsletter; all failures, whether from checking, transfer or server status, meet in
 * failWithHTTPPost().
 */
#include "QMNewsletter.h"

#include "QMHTTPPost.h"

#include <QCoreApplication>
#include <QTimer>


namespace {

// Forwards the post's outcome to the newsletter while it lives.
class PostForwarder : public QMHTTPPostDelegate {
public:
    explicit PostForwarder(QMNewsletter* newsletter) : m_newsletter(newsletter) {}
    void HTTPPostDidFinishLoading(QMHTTPPost* post) override
    {
        if (m_newsletter)
            m_newsletter->HTTPPostDidFinishLoading(post);
    }
    void HTTPPost(QMHTTPPost* post, const GMError& error) override
    {
        if (m_newsletter)
            m_newsletter->HTTPPostDidFail(post, error);
    }

private:
    // Becomes null when the newsletter is destroyed, so a late outcome is dropped.
    QPointer<QMNewsletter> m_newsletter;
};

} // namespace

QMNewsletter::QMNewsletter(const QUrl& subscribeURL, QObject* parent) : QObject(parent), m_subscribeURL(subscribeURL) {}

QMNewsletter::~QMNewsletter() = default;

bool QMNewsletter::isAcceptableField(const QString& value)
{
    // Trimming serves this test only: "  " is refused, while " a " passes with its spaces.
    if (value.trimmed().isEmpty())
        return false;
    // Tabs count as control characters too. The two Unicode separators are named because they have
    // categories of their own.
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

bool QMNewsletter::subscribeToList(const QString& listId, const QString& email, const QString& firstName,
                                   const QString& lastName)
{
    const struct {
        const QString& value;
        const char* name;
    } fields[] = {{listId, "list id"}, {email, "email"}, {firstName, "first name"}, {lastName, "last name"}};
    // Stops at the first bad field: with email and first name both empty, only the email is
    // reported.
    for (const auto& field : fields) {
        if (!isAcceptableField(field.value)) {
            GMError error;
            error.domain = kErrorDomain;
            error.code = InvalidField;
            error.localizedDescription =
                QCoreApplication::translate("QMNewsletter", "The %1 is empty or holds a character that cannot be sent.")
                    .arg(QCoreApplication::translate("QMNewsletter", field.name));
            // Deferred so that the caller gets its return value before the delegate is called.
            // With `this` as context, the call is dropped if the newsletter is destroyed first.
            QTimer::singleShot(0, this, [this, error] { failWithHTTPPost(nullptr, error); });
            return false;
        }
    }
    // Only one post exists at a time; starting another ends the earlier one. Deleting null is
    // harmless on the first run.
    delete m_post;
    auto* post = new QMHTTPPost(m_subscribeURL, this);
    m_post = post;
    post->setDelegate(std::make_shared<PostForwarder>(this));
    post->setTimeoutInterval(kTimeoutMilliseconds);
    post->addNewString(listId, QStringLiteral("lid"));
    post->addNewString(email, QStringLiteral("email"));
    post->addNewString(firstName, QStringLiteral("fname"));
    post->addNewString(lastName, QStringLiteral("lname"));
    return post->postForm();
}

void QMNewsletter::HTTPPostDidFinishLoading(QMHTTPPost* post)
{
    if (post->response().statusCode == 200) {
        if (m_delegate)
            m_delegate->newsletterDidSubscribe(this);
    } else {
        // An answer such as 404 arrives as a finished post, so it is passed on without a transfer
        // error.
        failWithHTTPPost(post, std::nullopt);
    }
}

void QMNewsletter::HTTPPostDidFail(QMHTTPPost* post, const GMError& error)
{
    failWithHTTPPost(post, error);
}

void QMNewsletter::failWithHTTPPost(QMHTTPPost* post, const std::optional<GMError>& error)
{
    if (m_delegate)
        m_delegate->newsletterFailedSubscribe(this, post, error);
}

#include "AppSettings.h"
#include "LoopbackHTTPServer.h"
#include "QMNewsletter.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

using Window = QMNewsletterSubscribeWindowController;

struct RecordingDelegate : QMNewsletterDelegate {
    int subscribed = 0;
    int failed = 0;
    std::optional<GMError> error;
    bool hadPost = false;
    void newsletterDidSubscribe(QMNewsletter*) override { ++subscribed; }
    void newsletterFailedSubscribe(QMNewsletter*, QMHTTPPost* post, const std::optional<GMError>& e) override
    {
        ++failed;
        error = e;
        hadPost = post != nullptr;
    }
    bool told() const { return subscribed + failed > 0; }
};

class QMNewsletterTest : public testing::Test {
protected:
    void SetUp() override { setSubscribeURL(server.url(QStringLiteral("/subscribe")).toString()); }
    void setSubscribeURL(const QString& address)
    {
        settings.store().setValue(address, QStringLiteral("NewsletterSubscribeURL"));
    }

    // A filled window, sent, with events served until it has heard back.
    void subscribeAndWait(Window& window)
    {
        window.setListId(QStringLiteral("0123456789"));
        window.email()->setText(QStringLiteral("zoe@example.com"));
        ASSERT_TRUE(window.subscribeButton()->isEnabled());
        QTest::mouseClick(window.subscribeButton(), Qt::LeftButton);
        EXPECT_TRUE(window.isSending());
        EXPECT_FALSE(window.spinner()->isHidden());
        EXPECT_FALSE(window.subscribeButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isSending(); }, 10000));
        EXPECT_TRUE(window.spinner()->isHidden());
    }

    LoopbackHTTPServer server;
    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
    // The account the windows are filled from.
    const Window::UserCardProvider card = [] {
        return std::optional<Window::UserCard>(Window::UserCard{QStringLiteral("Zoë"), QStringLiteral("Brontë"), {}});
    };
};

bool tinted(const Window& window, QLineEdit* field)
{
    return field->palette().color(QPalette::Base) == window.unfilledColor();
}

} // namespace

TEST_F(QMNewsletterTest, PostsTheFourFieldsInOrderAsUTF8)
{
    auto delegate = std::make_unique<RecordingDelegate>();
    QMNewsletter newsletter(QUrl(settings.newsletterSubscribeURL()));
    newsletter.setDelegate(delegate.get());
    EXPECT_TRUE(newsletter.subscribeToList(QStringLiteral("0123456789"), QStringLiteral("zoe@example.com"),
                                           QStringLiteral("Zoë"), QStringLiteral("Brontë")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->told(); }, 10000));
    EXPECT_EQ(delegate->subscribed, 1);

    ASSERT_EQ(server.requests.size(), 1);
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/subscribe"));
    const QByteArray expected = "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"lid\";\r\n\r\n0123456789\r\n"
                                "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"email\";\r\n\r\nzoe@example.com\r\n"
                                "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"fname\";\r\n\r\nZo\xc3\xab\r\n"
                                "--0xKhTmLbOuNdArY\r\n"
                                "Content-Disposition: form-data; name=\"lname\";\r\n\r\nBront\xc3\xab\r\n"
                                "--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    EXPECT_EQ(newsletter.post()->timeoutInterval(), QMNewsletter::kTimeoutMilliseconds);
}

TEST_F(QMNewsletterTest, RefusesEmptyFieldsAndControlCharactersWithoutSending)
{
    const QString good = QStringLiteral("x");
    const struct {
        const char* what;
        QString list, email, first, last;
    } cases[] = {
        {"empty list id", {}, good, good, good},
        {"empty email", good, QString(), good, good},
        {"blank first name", good, good, QStringLiteral("  "), good},
        {"line break in the email", good, QStringLiteral("a@b.c\r\nlid: 999"), good, good},
        {"line feed in a name", good, good, QStringLiteral("Ann\nLee"), good},
        {"tab", good, good, good, QStringLiteral("Lee\t")},
        {"NUL", good, good, good, QStringLiteral("Le") + QChar(0) + QStringLiteral("e")},
        {"unicode line separator", good, good, QStringLiteral("Ann") + QChar(0x2028), good},
    };
    for (const auto& c : cases) {
        RecordingDelegate delegate;
        QMNewsletter newsletter(QUrl(settings.newsletterSubscribeURL()));
        newsletter.setDelegate(&delegate);
        EXPECT_FALSE(newsletter.subscribeToList(c.list, c.email, c.first, c.last)) << c.what;
        EXPECT_FALSE(delegate.told()) << c.what << ": told later, never inside the call";
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.told(); }, 2000)) << c.what;
        EXPECT_EQ(delegate.failed, 1) << c.what;
        ASSERT_TRUE(delegate.error) << c.what;
        EXPECT_EQ(delegate.error->domain, QMNewsletter::kErrorDomain) << c.what;
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(QMNewsletterTest, TheFormIsFilledFromTheAccountAndValidatedAsItIsTyped)
{
    Window window(settings, scriptedAlerts(), card);
    EXPECT_EQ(window.firstName()->text(), QStringLiteral("Zoë"));
    EXPECT_EQ(window.lastName()->text(), QStringLiteral("Brontë"));
    EXPECT_TRUE(window.email()->text().isEmpty()) << "the account has no address";
    EXPECT_TRUE(tinted(window, window.email()));
    EXPECT_FALSE(tinted(window, window.firstName()));
    EXPECT_FALSE(window.subscribeButton()->isEnabled());

    QTest::keyClicks(window.email(), QStringLiteral("zoe@example.com"));
    EXPECT_FALSE(tinted(window, window.email()));
    EXPECT_TRUE(window.subscribeButton()->isEnabled());

    window.lastName()->clear();
    EXPECT_TRUE(tinted(window, window.lastName()));
    EXPECT_FALSE(window.subscribeButton()->isEnabled());
    QTest::keyClicks(window.lastName(), QStringLiteral("B"));
    EXPECT_TRUE(window.subscribeButton()->isEnabled());
    window.firstName()->setText(QStringLiteral("Zo\u0007e"));
    EXPECT_TRUE(tinted(window, window.firstName()));
    EXPECT_FALSE(window.subscribeButton()->isEnabled());

    Window empty(settings, scriptedAlerts(), [] { return std::optional<Window::UserCard>(); });
    EXPECT_TRUE(empty.firstName()->text().isEmpty());
    EXPECT_TRUE(tinted(empty, empty.firstName()));
    EXPECT_TRUE(tinted(empty, empty.lastName()));
    EXPECT_FALSE(empty.subscribeButton()->isEnabled());
}

TEST_F(QMNewsletterTest, AccountNameSplitsIntoFirstAndLastName)
{
    // The card from the account needs no provider; whatever the machine's
    // account holds, the first word is the first name.
    const auto card = Window::accountUserCard();
    if (card) {
        EXPECT_FALSE(card->firstName.contains(QLatin1Char(' ')));
        EXPECT_TRUE(card->email.isEmpty());
    }
}

TEST_F(QMNewsletterTest, SuccessRemembersTheSignUpAndTurnsTheButtonIntoClose)
{
    for (const QByteArray& body : {QByteArray("OK"), QByteArray("Something else")}) {
        settings.setSubscribedToNewsletter(false);
        server.responseStatus = 200;
        server.responseBody = body;
        Window window(settings, scriptedAlerts(), card);
        window.showWindow();
        subscribeAndWait(window);
        EXPECT_TRUE(window.isSubscribed()) << body.constData();
        EXPECT_TRUE(settings.subscribedToNewsletter());
        EXPECT_TRUE(scriptedAlerts().alerts.isEmpty()) << "a 200 answer never shows the failure alerts";
        EXPECT_EQ(window.subscribeButton()->text(), QStringLiteral("Thank you!"));
        EXPECT_TRUE(window.subscribeButton()->isEnabled());
        EXPECT_EQ(window.largeTitle()->text(), QStringLiteral("Check your email to confirm"));
        EXPECT_EQ(window.largeTitle()->palette().color(QPalette::WindowText), QColor::fromRgbF(0, 0.5, 0, 1));
        EXPECT_EQ(window.subtitle()->text(), QStringLiteral("You will not receive the email if you were already subscribed"));
        EXPECT_FALSE(window.firstName()->isEnabled());
        EXPECT_FALSE(window.email()->isEnabled());
        QTest::mouseClick(window.subscribeButton(), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(server.requests.size(), 1);
        server.requests.clear();
    }
}

TEST_F(QMNewsletterTest, ARefusalShowsTheStatusThenTheAnswerAsText)
{
    const struct {
        int status;
        QByteArray body;
        QStringList alerts;
    } cases[] = {
        {500, "ERR <b>list closed</b>",
         {QStringLiteral("Failed with response code: 500"),
          QStringLiteral("Failed with error: ERR <b>list closed</b>\nMake sure you filled all fields well.")}},
        {500, "OK", {QStringLiteral("Failed with response code: 500")}},
        {403, "", {QStringLiteral("Failed with response code: 403"),
                   QStringLiteral("Failed with error: \nMake sure you filled all fields well.")}},
    };
    for (const auto& c : cases) {
        scriptedAlerts().alerts.clear();
        server.responseStatus = c.status;
        server.responseBody = c.body;
        Window window(settings, scriptedAlerts(), card);
        subscribeAndWait(window);
        EXPECT_FALSE(window.isSubscribed());
        EXPECT_FALSE(settings.subscribedToNewsletter());
        EXPECT_TRUE(window.subscribeButton()->isEnabled()) << "the user may try again";
        QStringList shown;
        for (const auto& alert : scriptedAlerts().alerts) {
            EXPECT_EQ(alert.title, QStringLiteral("Couldn't subscribe"));
            EXPECT_EQ(alert.style, AlertPresenter::Style::Critical);
            shown.append(alert.message);
        }
        EXPECT_EQ(shown, c.alerts) << c.status;
        EXPECT_TRUE(scriptedAlerts().errors.isEmpty());
    }
}

TEST_F(QMNewsletterTest, ANetworkFailurePresentsTheError)
{
    setSubscribeURL(LoopbackHTTPServer::refusingURL(QStringLiteral("/subscribe")).toString());
    Window window(settings, scriptedAlerts(), card);
    subscribeAndWait(window);
    EXPECT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    EXPECT_TRUE(window.subscribeButton()->isEnabled());

    // An address that is not a web address sends nothing and says so.
    scriptedAlerts().errors.clear();
    setSubscribeURL(QStringLiteral("file:///tmp/x"));
    Window other(settings, scriptedAlerts(), card);
    subscribeAndWait(other);
    EXPECT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_TRUE(server.requests.isEmpty());
}

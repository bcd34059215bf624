/*
 * Tests how update notices are fetched from a web service, filtered, turned into a page and shown
 * in a window. A loopback server supplies the answers, and the tests then read the requests it
 * got, the window's text and the id kept in the settings. That stored id ties the steps together:
 * it goes into the request path, drops notices that are not newer, and is raised once newer ones
 * are shown. The static helpers for filtering, page building and cleaning are also called
 * directly, without a request.
 */
#include "AppSettings.h"
#include "LoopbackHTTPServer.h"
#include "QMUpdora.h"
#include "QMUpdoraWindowController.h"
#include "TestFiles.h"
#include "URLRecorder.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

// gtest builds a new fixture for each test, so no stored id carries over from one test to the
// next. Checks within one test share the same settings and server.
class QMUpdoraTest : public testing::Test {
protected:
    // Checks once and waits until the answer has been handled.
    void check(QMUpdora& updora)
    {
        // wait() counts only signals that arrive while it runs, so checkFinished has to come from
        // the event loop after checkForUpdates() has returned, also when an address is refused.
        QSignalSpy finished(&updora, &QMUpdora::checkFinished);
        updora.checkForUpdates();
        ASSERT_TRUE(finished.wait(10000));
    }
    QString storedID() const { return settings.store().stringForKey(QStringLiteral("Last Updora ID")); }

    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};

    LoopbackHTTPServer server;
};

// The highest id stands in the middle, so taking the id of the first or the last notice would not
// pass for the newest: of 7, 12 and 9 it must be 12.
const QByteArray kThreeNotices =
    R"([{"id": 7, "title": "Walnut frames", "content": "<p>Four new <b>walnut</b> mouldings.</p>"},
        {"id": 12, "title": "Version 3.1", "content": "<p>Faster export.</p>"},
        {"id": 9, "title": "Tips", "content": "Use <a href=\"https://example.com/tips\">the tips</a>."}])";

} // namespace

TEST_F(QMUpdoraTest, ShowsNewNoticesOnceAndRemembersTheNewest)
{
    server.responseBody = kThreeNotices;
    server.responseContentType = "application/json";
    QMUpdora updora(settings, server.url(QStringLiteral("/api/")).toString(), QString(), QMUpdora::kChannelID);
    // With no id stored yet the path asks since 0.
    EXPECT_EQ(updora.checkURL().path(), QStringLiteral("/api/channels/2/updates/since/0"));
    check(updora);

    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, QByteArray("GET"));
    EXPECT_EQ(server.requests[0].path, QByteArray("/api/channels/2/updates/since/0"));
    ASSERT_TRUE(updora.windowController());
    EXPECT_TRUE(updora.windowController()->isVisible());
    const QString text = updora.windowController()->webView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("3 new updates available")));
    // Notices keep the order of the answer (7, 12, 9) and are not sorted by id.
    EXPECT_LT(text.indexOf(QStringLiteral("Walnut frames")), text.indexOf(QStringLiteral("Version 3.1")));
    EXPECT_LT(text.indexOf(QStringLiteral("Version 3.1")), text.indexOf(QStringLiteral("Tips")));
    EXPECT_EQ(storedID(), QStringLiteral("12"));
    EXPECT_TRUE(updora.checkURL().path().endsWith(QStringLiteral("/since/12")));

    // The next launch asks since 12; a service that answers old notices again shows nothing new.
    updora.windowController()->close();
    // A second object on the same settings stands for a restart. The server still answers 7, 12
    // and 9, none of them above the stored 12, so no window is made.
    QMUpdora next(settings, server.url(QStringLiteral("/api/")).toString(), QString(), QMUpdora::kChannelID);
    check(next);
    EXPECT_EQ(server.requests.last().path, QByteArray("/api/channels/2/updates/since/12"));
    EXPECT_EQ(next.windowController(), nullptr);
    EXPECT_EQ(storedID(), QStringLiteral("12"));
}

TEST_F(QMUpdoraTest, EmptyFailedOrMalformedAnswersShowNothingAndStoreNothing)
{
    // The 500 case carries three good notices, so it passes only if the status counts as well as
    // the body.
    const struct {
        const char* what;
        int status;
        QByteArray body;
    } cases[] = {
        {"empty list", 200, "[]"},
        {"server error", 500, kThreeNotices},
        {"not found", 404, "[]"},
        {"not JSON", 200, "<html>down for maintenance</html>"},
        {"not a list", 200, R"({"id": 3, "title": "x", "content": "y"})"},
        {"only bad notices", 200, R"([{"id": "3"}, {"title": "no id"}, 5])"},
        {"empty body", 200, ""},
    };
    for (const auto& c : cases) {
        server.responseStatus = c.status;
        server.responseBody = c.body;
        // A new object for each case starts without a window, while the settings are shared: an id
        // written by one case would also fail those after it.
        QMUpdora updora(settings, server.url(QStringLiteral("/")).toString(), QString(), 2);
        check(updora);
        EXPECT_EQ(updora.windowController(), nullptr) << c.what;
        // Asks whether the key was written at all, since lastShownID() can answer 0 for a stored
        // value too.
        EXPECT_FALSE(settings.store().hasWrittenValue(QStringLiteral("Last Updora ID"))) << c.what;
    }
}

TEST_F(QMUpdoraTest, AnUnreachableOrNonWebServiceIsOnlyLogged)
{
    // Refused addresses must still end in checkFinished, or check() would fail after its ten
    // seconds.
    for (const QString& address : {QStringLiteral("file:///etc/"), QStringLiteral("ftp://example.com/"), QString()}) {
        QMUpdora updora(settings, address, QString(), 2);
        check(updora);
        EXPECT_EQ(updora.windowController(), nullptr);
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(QMUpdoraTest, OnlyNoticesWithAValidNewerIdAreShown)
{
    const QJsonArray answer = QJsonDocument::fromJson(R"([
        {"id": "8", "title": "id as text"},
        {"id": 1.5, "title": "fraction"},
        {"id": 0, "title": "zero"},
        {"id": -4, "title": "negative"},
        {"id": 5000000000000, "title": "huge"},
        {"id": null, "title": "null"},
        {"title": "missing"},
        [1, 2],
        {"id": 3, "title": "not newer"},
        {"id": 6, "title": ["not", "text"], "content": 42},
        {"id": 11, "title": "good", "content": "<p>ok</p>"}
    ])").array();
    // With 3 as the last shown id, 3 itself is dropped and only 6 and 11 remain.
    const QVariantList notices = QMUpdora::validNotices(answer, 3);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].toMap().value(QStringLiteral("id")).toLongLong(), 6);
    // A title of the wrong type becomes empty text and does not cost the notice its place.
    EXPECT_EQ(notices[0].toMap().value(QStringLiteral("title")).toString(), QString());
    EXPECT_EQ(notices[1].toMap().value(QStringLiteral("id")).toLongLong(), 11);
    QMUpdora updora(settings, QStringLiteral("https://news.invalid/"), QString(), 2);
    updora.updateLastIDWithUpdates(notices);
    EXPECT_EQ(updora.lastShownID(), 11);

    // A stored id beyond any valid one counts as none, so news can resume.
    settings.setLastUpdoraID(qint64(5'000'000'000'000));
    // The same object answered 11 just before, so the id is read from the settings again and not
    // remembered.
    EXPECT_EQ(updora.lastShownID(), 0);
}

TEST_F(QMUpdoraTest, HeadingCountsTheNoticesAndTitlesAreEscaped)
{
    const QVariantList one{QVariantMap{{QStringLiteral("id"), 1},
                                       {QStringLiteral("title"), QStringLiteral("<script>alert(1)</script> & more")},
                                       {QStringLiteral("content"), QStringLiteral("<p>Hi</p>")}}};
    const QString page = QMUpdora::htmlWithUpdates(one);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>1 new update available</h1>")));
    // The title is escaped into plain text, while the content goes in as markup inside its own
    // div.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<h2>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</h2><div class=\"updora\"><p>Hi</p></div>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(page.contains(QStringLiteral("background: #600")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
    // An empty list gets the singular heading too. Notices are counted without comparing their
    // ids, so the same one twice makes 2.
    EXPECT_TRUE(QMUpdora::htmlWithUpdates({}).contains(QStringLiteral("<h1>1 new update available</h1>")));
    EXPECT_TRUE(QMUpdora::htmlWithUpdates(one + one).contains(QStringLiteral("<h1>2 new updates available</h1>")));
}

TEST_F(QMUpdoraTest, NoticeContentKeepsOnlyHarmlessMarkup)
{
    // Script, style and iframe elements go together with what is inside them, while other tags
    // that are not allowed, such as img or h1, lose just the tag. A closing tag first closes what
    // was opened inside it: in the crossed row the closing b ends the i as well, and the later
    // closing i finds nothing open and is dropped. Known character references stay as they are;
    // any other ampersand is escaped.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p>Plain <b>bold</b> <em>and</em> <br>more</p>", "<p>Plain <b>bold</b> <em>and</em> <br>more</p>"},
        {"<script>alert('x')</script>after", "after"},
        {"<SCRIPT type=x>evil()</SCRIPT>ok", "ok"},
        {"<style>body{display:none}</style>shown", "shown"},
        {"<img src=\"http://tracker/x.png\" onerror=\"steal()\">pic", "pic"},
        {"<p onclick=\"x()\" style=\"color:red\">p</p>", "<p>p</p>"},
        {"<a href=\"https://example.com/a?b=1&amp;c=2\">link</a>", "<a href=\"https://example.com/a?b=1&amp;c=2\">link</a>"},
        {"<a href=\"javascript:alert(1)\">js</a>", "<a>js</a>"},
        {"<a href='file:///etc/passwd'>f</a>", "<a>f</a>"},
        {"<a href=data:text/html,x>d</a>", "<a>d</a>"},
        {"</div><h1>break out", "break out"},
        {"<b>unclosed <i>tags", "<b>unclosed <i>tags</i></b>"},
        {"<b>crossed <i>tags</b> end</i>", "<b>crossed <i>tags</i></b> end"},
        {"1 < 2 && 3 > 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
        {"caf&eacute; &#233; &#x00e9; &bogus", "caf&eacute; &#233; &#x00e9; &amp;bogus"},
        {"<!-- hidden -->seen", "seen"},
        {"<iframe src=x>inside</iframe>out", "out"},
        {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
        {"<ul><li>one<li>two</ul>", "<ul><li>one<li>two</li></li></ul>"},
        {"a <b", "a &lt;b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QMUpdora::sanitizedNoticeHTML(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(QMUpdoraTest, TheNewsWindowLoadsNothingAndOpensOnlyWebLinks)
{
    // Has to exist before links are opened: it collects the URLs handed to the desktop.
    URLRecorder desktop;
    QMUpdoraWindowController window;
    window.displayHTML(QStringLiteral("<p>x<img src=\"http://127.0.0.1:1/x.png\"></p>"));
    // QTextBrowser's own loadResource() can read local files. An invalid QVariant means that
    // nothing was loaded.
    EXPECT_FALSE(window.webView()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://a/b.png"))).isValid());
    EXPECT_FALSE(window.webView()->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
    // With openLinks off the browser does not follow a link itself and just emits anchorClicked,
    // which leaves the choice to the window.
    EXPECT_FALSE(window.webView()->openLinks());

    EXPECT_FALSE(QMUpdoraWindowController::openLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(QMUpdoraWindowController::openLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_TRUE(QMUpdoraWindowController::openLink(QUrl(QStringLiteral("https://example.com/news"))));
    // Emitting the signal stands for a click, so the connection is tested along with the filter.
    // The mailto link must be missing from the list below.
    emit window.webView()->anchorClicked(QUrl(QStringLiteral("mailto:someone@example.com")));
    emit window.webView()->anchorClicked(QUrl(QStringLiteral("http://example.com/more")));
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/news")),
                                           QUrl(QStringLiteral("http://example.com/more"))}));
}

/*
 * Fetches a channel's notices over HTTP as a JSON list, keeps the well-formed ones newer than the
 * stored mark, and shows them as one HTML page in a window of its own. A check runs from
 * checkForUpdates through the reply's finished signal to handleReply, which filters, displays and
 * then raises the mark in the settings. The stored mark also goes into the request address, so it
 * limits both what is asked for and what is accepted. Titles are escaped and contents rebuilt by a
 * small tag filter before they enter the page. A check that was started ends in checkFinished,
 * whether it succeeded or not.
 */
#include "QMUpdora.h"

#include "AppSettings.h"
#include "QMUpdoraWindowController.h"
#include "URLLoading.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <cmath>

namespace {

constexpr int kMaximumOpenTags = 32;
// Counted in QString's 16-bit units, not bytes; longer content is cut before it is scanned.
constexpr qsizetype kMaximumContentLength = 64 * 1024;

// These keys name the fields of the JSON answer and also those of the maps that validNotices
// builds and the page and mark code read back.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kContent = QStringLiteral("content");

// The href of an <a> tag's attribute text, when it is an http or https address.
QString safeHref(const QString& attributes)
{
    // The name must stand at the start or after white space, so "data-href" does not match. The
    // three groups take a double-quoted, a single-quoted and a bare value.
    static const QRegularExpression href(
        QStringLiteral("(?:^|\\s)href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(attributes);
    if (!match.hasMatch())
        return {};
    // Only one alternative can match and the other captures are empty, so joining them gives the
    // value.
    QString value = match.captured(1) + match.captured(2) + match.captured(3);
    // The ampersand is decoded last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;",
    // not "<".
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (!URLLoading::isHTTPURL(url))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QMUpdora::QMUpdora(AppSettings& settings, const QString& server, const QString& apiKey, qint64 channelID,
                   QObject* parent)
    : QObject(parent), m_settings(settings), m_server(server.trimmed()), m_apiKey(apiKey), m_channelID(channelID)
{
}

QMUpdora::~QMUpdora()
{
    // abort() can emit finished at once, which runs handleReply and clears m_reply; the delete
    // below then gets null. Otherwise it frees the reply.
    if (m_reply)
        m_reply->abort();
    delete m_reply;
}

qint64 QMUpdora::lastShownID() const
{
    const qint64 id = m_settings.lastUpdoraID();
    // A stored value out of range counts as 0, so a damaged setting brings old notices back
    // instead of hiding new ones for good.
    return id < 0 || id > kMaximumNoticeID ? 0 : id;
}

QUrl QMUpdora::checkURL() const
{
    // The relative path replaces whatever follows the last slash of the server's path: "/news/"
    // gives "/news/channels/2/updates/since/7", while "/news" would lose its "news".
    return m_server.resolved(
        QUrl(QStringLiteral("channels/%1/updates/since/%2").arg(m_channelID).arg(lastShownID())));
}

void QMUpdora::checkForUpdates()
{
    if (m_reply)
        return;
    const QUrl url = checkURL();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTimeoutMilliseconds);
    GMError error;
    QNetworkReply* reply = URLLoading::start(request, "GET", {}, &error, kMaximumAnswerBytes);
    if (!reply) {
        qWarning().noquote() << QStringLiteral("Updora request refused: %1").arg(error.localizedDescription);
        // Queued, so that a refused request also reports its end after this call has returned, as
        // a request over the network does.
        QMetaObject::invokeMethod(this, &QMUpdora::checkFinished, Qt::QueuedConnection);
        return;
    }
    reply->setParent(this);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleReply(reply); });
}

void QMUpdora::handleReply(QNetworkReply* reply)
{
    // The reply is still emitting its signal here, so it is deleted from the event loop. Clearing
    // m_reply now lets a slot on checkFinished start the next check.
    reply->deleteLater();
    m_reply = nullptr;
    const auto transferError = URLLoading::transferErrorOf(reply);
    const URLResponse response = URLLoading::responseOf(reply);
    const QByteArray data = transferError ? QByteArray() : URLLoading::takeBody(reply);
    // No body and no status means no answer came. An empty body with status 200 goes on and is
    // logged as a JSON error.
    if (transferError || (data.isEmpty() && response.statusCode == 0)) {
        qWarning().noquote() << QStringLiteral("Updora data is nil")
                             << (transferError ? transferError->localizedDescription : QString());
    } else if (response.statusCode != 200) {
        qWarning().noquote() << QStringLiteral("Updora status code is %1").arg(response.statusCode);
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            qWarning().noquote() << QStringLiteral("Updora JSON error: %1").arg(parseError.errorString());
        } else if (!document.isArray()) {
            qWarning().noquote() << QStringLiteral("Updora JSON error: the answer is not a list");
        } else {
            const QVariantList notices = validNotices(document.array(), lastShownID());
            if (!notices.isEmpty()) {
                // Displayed first, marked second: if the program ends in between, the notices come
                // again at the next check instead of being lost.
                displayUpdates(notices);
                updateLastIDWithUpdates(notices);
            }
        }
    }
    emit checkFinished();
}

QVariantList QMUpdora::validNotices(const QJsonArray& answer, qint64 lastShown)
{
    QVariantList notices;
    for (const QJsonValue& element : answer) {
        const QJsonObject notice = element.toObject();
        const QJsonValue id = notice.value(kId);
        const double number = id.toDouble(-1);
        // A missing or non-numeric id reads as -1. 7.0 passes, while 7.5, 0 and the string "7" are
        // skipped. The upper limit is well within what a double holds exactly, so the conversions
        // below lose nothing.
        if (!element.isObject() || !id.isDouble() || number != std::floor(number) || number < 1
            || number > double(kMaximumNoticeID)) {
            qWarning().noquote() << QStringLiteral("Updora notice skipped: no valid id");
            continue;
        }
        if (qint64(number) <= lastShown)
            continue; // already shown
        // A title or content that is missing or not a string becomes empty text. With lastShown 5,
        // the ids 4, 7, 6 give 7, 6.
        notices.append(QVariantMap{{kId, qint64(number)},
                                   {kTitle, notice.value(kTitle).toString()},
                                   {kContent, notice.value(kContent).toString()}});
    }
    return notices;
}

void QMUpdora::updateLastIDWithUpdates(const QVariantList& updates)
{
    // Stays -1 for an empty list, which leaves the setting alone. The stored mark is not compared,
    // so the caller must pass only newer notices, as handleReply does.
    qint64 largest = -1;
    for (const QVariant& update : updates)
        largest = std::max(largest, update.toMap().value(kId).toLongLong());
    if (largest >= 0)
        m_settings.setLastUpdoraID(largest);
}

QString QMUpdora::htmlWithUpdates(const QVariantList& updates)
{
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style type=\"text/css\">"
        "body { background: #fdfdfd; font-family: \"Helvetica Neue\", sans-serif; font-size: 14px; }"
        "h1 { background: #600; color: #ffc; text-align: center; font-size: 16pt; }"
        "h2 { border-bottom: 1px solid #999; text-shadow: #DDD 0px 2px 2px; }"
        "a { color: #600; }"
        "div.updora { color: #333; padding: 0 2em 0 2em; line-height: 1.35em; margin-bottom: 3em; }"
        "</style></head><body>");
    if (updates.size() < 2)
        page += QStringLiteral("<h1>%1</h1>").arg(QCoreApplication::translate("QMUpdora", "1 new update available"));
    else
        page += QStringLiteral("<h1>%1</h1>")
                    .arg(QCoreApplication::translate("QMUpdora", "%1 new updates available").arg(updates.size()));
    for (const QVariant& update : updates) {
        const QVariantMap notice = update.toMap();
        // Both values go in through one arg() call, so a "%2" inside a title is not taken for a
        // place marker. The window finds titles by heading level 2, a level the filter does not
        // let through in contents.
        page += QStringLiteral("<h2>%1</h2><div class=\"updora\">%2</div>")
                    .arg(notice.value(kTitle).toString().toHtmlEscaped(),
                         sanitizedNoticeHTML(notice.value(kContent).toString()));
    }
    page += QStringLiteral("</body></html>");
    return page;
}

void QMUpdora::displayUpdates(const QVariantList& updates)
{
    // Made at the first notices and kept, so later ones reuse the same window.
    if (!m_windowController)
        m_windowController = std::make_unique<QMUpdoraWindowController>();
    m_windowController->showWindow();
    m_windowController->displayHTML(htmlWithUpdates(updates));
}

// One pass from left to right. Tags are never copied from the input but written anew from their
// names, so every attribute except a link's checked address disappears.
QString QMUpdora::sanitizedNoticeHTML(const QString& input)
{
    static const QSet<QString> allowed = {
        QStringLiteral("p"),  QStringLiteral("br"), QStringLiteral("b"),          QStringLiteral("strong"),
        QStringLiteral("i"),  QStringLiteral("em"), QStringLiteral("u"),          QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("a"),          QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("hr"), QStringLiteral("blockquote"), QStringLiteral("code"),
        QStringLiteral("pre")};
    static const QSet<QString> empty = {QStringLiteral("br"), QStringLiteral("hr")};
    // Elements whose content is not text for the reader.
    static const QSet<QString> dropped = {
        QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("iframe"), QStringLiteral("object"),
        QStringLiteral("embed"),  QStringLiteral("noscript"), QStringLiteral("template"), QStringLiteral("head"),
        QStringLiteral("title"),  QStringLiteral("textarea"), QStringLiteral("svg"),    QStringLiteral("math")};
    // \G ties the match to the offset given, so an entity must begin exactly at the ampersand
    // being read. "&copy;" is kept, "&copy" without its semicolon becomes "&amp;copy".
    static const QRegularExpression entity(
        QStringLiteral("\\G&(?:[A-Za-z][A-Za-z0-9]{1,31}|#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6});"));

    const QString html = input.left(kMaximumContentLength);
    const qsizetype n = html.size();
    QString out;
    out.reserve(n);
    QStringList open;
    QString skipping; // inside a dropped element: its name
    qsizetype i = 0;
    // Limited to ASCII because lower-casing can turn other letters into ASCII ones: the Kelvin
    // sign becomes "k".
    auto isAsciiLetter = [](QChar c) { return c.unicode() < 128 && c.isLetter(); };
    auto isAsciiAlnum = [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); };
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) == QLatin1String("<!--")) {
                // A comment that never ends swallows the rest of the content.
                const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
                const qsizetype end = html.indexOf(QLatin1Char('>'), i);
                i = end < 0 ? n : end + 1;
                continue;
            }
            qsizetype j = i + 1;
            const bool closing = j < n && html[j] == QLatin1Char('/');
            if (closing)
                ++j;
            const qsizetype nameStart = j;
            // Not a tag, as in "a < b": only the "<" is used up and the scan goes on with the next
            // character.
            if (j >= n || !isAsciiLetter(html[j])) {
                if (skipping.isEmpty())
                    out += QStringLiteral("&lt;");
                ++i;
                continue;
            }
            while (j < n && isAsciiAlnum(html[j]))
                ++j;
            const QString name = html.mid(nameStart, j - nameStart).toLower();
            qsizetype k = j;
            QChar quote;
            // A ">" inside quotes belongs to the attribute value and does not end the tag.
            for (; k < n; ++k) {
                const QChar ch = html[k];
                if (!quote.isNull()) {
                    if (ch == quote)
                        quote = QChar();
                } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
                    quote = ch;
                } else if (ch == QLatin1Char('>')) {
                    break;
                }
            }
            if (k >= n) { // never closed: it was text
                if (skipping.isEmpty())
                    out += QStringLiteral("&lt;");
                ++i;
                continue;
            }
            const QString attributes = html.mid(j, k - j);
            i = k + 1;
            if (!skipping.isEmpty()) {
                // Nesting is not counted: the first end tag of the same name ends the skipping.
                // Without one, everything after the start tag is dropped.
                if (closing && name == skipping)
                    skipping.clear();
                continue;
            }
            if (dropped.contains(name)) {
                if (!closing && !attributes.trimmed().endsWith(QLatin1Char('/')))
                    skipping = name;
                continue;
            }
            // Only the tag goes, its text stays: "<span>hi</span>" gives "hi".
            if (!allowed.contains(name))
                continue;
            if (empty.contains(name)) {
                if (!closing)
                    out += QStringLiteral("<%1>").arg(name);
                continue;
            }
            if (closing) {
                // Closes everything opened since the matching start tag, innermost first:
                // "<b><i>x</b>" gives "<b><i>x</i></b>". An end tag with no open partner is
                // dropped.
                const qsizetype at = open.lastIndexOf(name);
                while (at >= 0 && open.size() > at)
                    out += QStringLiteral("</%1>").arg(open.takeLast());
                continue;
            }
            if (open.size() >= kMaximumOpenTags)
                continue;
            out += QLatin1Char('<') + name;
            if (name == QLatin1String("a")) {
                const QString href = safeHref(attributes);
                // safeHref returned the address with its entities decoded, so it is escaped once
                // here for the quoted attribute. A link without a usable address stays a bare "a"
                // element.
                if (!href.isEmpty())
                    out += QStringLiteral(" href=\"%1\"").arg(href.toHtmlEscaped());
            }
            out += QLatin1Char('>');
            open.append(name);
        } else if (!skipping.isEmpty()) {
            ++i;
        } else if (c == QLatin1Char('&')) {
            const QRegularExpressionMatch match = entity.match(html, i);
            if (match.hasMatch()) {
                out += match.captured();
                i += match.capturedLength();
            } else {
                out += QStringLiteral("&amp;");
                ++i;
            }
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    // Keeps an element left open in one notice from running on into the next one on the page.
    while (!open.isEmpty())
        out += QStringLiteral("</%1>").arg(open.takeLast());
    return out;
}

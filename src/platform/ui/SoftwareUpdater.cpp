/*
 * Fetches a small version document over HTTP, compares its version with the running one and
 * reports the outcome in an alert. checkForUpdates starts the transfer and keeps the reply and the
 * alert presenter as the state of the check under way. When the transfer ends, finished clears
 * that state, judges transfer, status and body in that order, and shows one alert. checkFinished
 * follows the alert, also when the check fails before any transfer starts.
 */
#include "SoftwareUpdater.h"

#include "AlertPresenter.h"
#include "URLLoading.h"
#include "VersionNumbers.h"

#include "GildmarkVersion.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <utility>

SoftwareUpdater::SoftwareUpdater()
    : m_currentVersion(QStringLiteral(GILDMARK_VERSION_SHORT)),
      m_openURL([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

SoftwareUpdater& SoftwareUpdater::sharedUpdater()
{
    // Made on the first call. An application object that exists by then becomes the parent and
    // deletes the updater, so the reference must not be used after the application is gone.
    static SoftwareUpdater* updater = [] {
        auto* made = new SoftwareUpdater;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->setParent(app);
        return made;
    }();
    return *updater;
}

std::optional<SoftwareUpdater::Feed> SoftwareUpdater::parseFeed(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A failed parse gives a null document, so this one test turns away broken JSON as well as a
    // top-level array.
    if (!document.isObject()) {
        if (error)
            *error = tr("The version information could not be read.");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    // One digit, then at most 31 more characters: "3.1.1" passes, "v3.1.1" does not. A missing or
    // non-string "version" reads as empty text and fails too.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9][0-9A-Za-z.+-]{0,31}\\z"));
    if (!pattern.match(version).hasMatch()) {
        if (error)
            *error = tr("The version information names no version.");
        return std::nullopt;
    }
    Feed feed;
    feed.version = version;
    const QUrl page(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // An unusable page address does not fail the feed; pageURL stays empty and the alert then
    // offers only OK.
    if (URLLoading::isHTTPURL(page))
        feed.pageURL = page;
    return feed;
}

void SoftwareUpdater::checkForUpdates(AlertPresenter& alerts, const QString& feedAddress)
{
    // A second call during a check returns silently: no alert and no checkFinished of its own.
    if (m_reply)
        return;
    const QString address = feedAddress.trimmed();
    const QUrl feedURL(address, QUrl::StrictMode);
    if (!URLLoading::isHTTPURL(feedURL)) {
        alerts.show(
            tr("No address for the version check"),
            tr("Set the address of the version information (http or https) in the setting \"%1\".").arg(kFeedURLKey),
            {tr("OK")}, AlertPresenter::Style::Informational);
        emit checkFinished();
        return;
    }
    QNetworkRequest request(feedURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTimeoutMs);
    GMError error;
    QNetworkReply* reply = URLLoading::start(request, "GET", {}, &error, kMaxFeedBytes);
    if (!reply) {
        alerts.presentError(error);
        emit checkFinished();
        return;
    }
    m_reply = reply;
    m_alerts = &alerts;
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { finished(reply); });
}

void SoftwareUpdater::finished(QNetworkReply* reply)
{
    // Deferred because this runs inside the reply's own finished signal and the reply is still
    // read below.
    reply->deleteLater();
    // Cleared before any alert or signal, so whoever reacts to them can start the next check.
    m_reply = nullptr;
    AlertPresenter& alerts = *std::exchange(m_alerts, nullptr);
    const std::optional<GMError> transfer = URLLoading::transferErrorOf(reply);
    const int status = URLLoading::responseOf(reply).statusCode;
    QString problem;
    std::optional<Feed> feed;
    if (transfer)
        problem = transfer->localizedDescription;
    else if (status != 200)
        problem = tr("The server answered with status %1.").arg(status);
    else
        feed = parseFeed(URLLoading::takeBody(reply), &problem);
    if (!feed) {
        alerts.show(tr("The version check failed"), problem, {tr("OK")});
    } else if (CompareVersionStrings(m_currentVersion, feed->version) < 0) {
        QStringList buttons;
        if (!feed->pageURL.isEmpty())
            buttons = {tr("Open Download Page"), tr("Not Now")};
        else
            buttons = {tr("OK")};
        // The answer may come after the updater is gone, hence the guarded pointer. Choice 0 is
        // also the lone OK button when there is no page, hence the test of the page.
        QPointer<SoftwareUpdater> self(this);
        alerts.show(
            tr("A newer version of Gildmark is available"),
            tr("Gildmark %1 is available; you have version %2.").arg(feed->version, m_currentVersion), buttons,
            AlertPresenter::Style::Informational, [self, page = feed->pageURL](int choice) {
                if (self && choice == 0 && !page.isEmpty() && self->m_openURL)
                    self->m_openURL(page);
            });
    } else {
        alerts.show(tr("Gildmark is up to date"),
                    tr("Version %1 is the newest version available.").arg(m_currentVersion), {tr("OK")},
                    AlertPresenter::Style::Informational);
    }
    emit checkFinished();
}

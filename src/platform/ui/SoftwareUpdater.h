#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AlertPresenter;

// The application's own version check. It asks the address in the setting
// "SoftwareUpdateFeedURL" (http or https) for a small JSON document,
//   {"version": "3.1.1", "url": "https://.../download"}
// and tells the user whether a newer version exists, offering to open its page
// in the web browser. It never downloads or runs anything: on this desktop new
// versions come from the package manager or the project's page. Main thread.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    static inline const QString kFeedURLKey = QStringLiteral("SoftwareUpdateFeedURL");
    static constexpr int kTimeoutMs = 15'000;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    struct Feed {
        QString version;
        QUrl pageURL; // empty when the feed names none (or not an http/https one)
    };

    static SoftwareUpdater& sharedUpdater();

    // Asks the feed and shows the outcome through `alerts` (which outlives
    // the check): a newer version, "up to date", or why the check failed. A
    // check already under way is not repeated. The feed is at `feedAddress`
    // (the application's setting kFeedURLKey).
    void checkForUpdates(AlertPresenter& alerts, const QString& feedAddress);

    // A feed document; nullopt (with *error) when it is not one.
    static std::optional<Feed> parseFeed(const QByteArray& data, QString* error = nullptr);

    // Seams for tests.
    void setCurrentVersion(const QString& version) { m_currentVersion = version; }
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_openURL = std::move(opener); }

signals:
    void checkFinished();

private:
    SoftwareUpdater();
    void finished(QNetworkReply* reply);

    QString m_currentVersion;
    std::function<bool(const QUrl&)> m_openURL;
    QPointer<QNetworkReply> m_reply;
    AlertPresenter* m_alerts = nullptr; // the one of the check under way
};

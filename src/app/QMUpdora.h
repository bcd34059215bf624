#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>

class AppSettings;
class QJsonArray;
class QMUpdoraWindowController;
class QNetworkReply;

// The news client: once per launch it asks the news service for the notices
// of its channel newer than the newest one already shown, and shows any it
// gets in the news window, so each notice is shown once. Every failure is only
// logged. The service address is the setting "NewsServiceURL" (https by
// default). Notices are checked before they are shown: an element without a
// whole-number id between 1 and kMaximumNoticeID, or not newer than the last
// shown, is skipped; titles are shown as text and contents keep only a small
// set of harmless tags. Main thread only.
class QMUpdora : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChannelID = 2;
    static constexpr int kTimeoutMilliseconds = 10'000;
    static constexpr qint64 kMaximumNoticeID = 1'000'000'000;
    static constexpr qint64 kMaximumAnswerBytes = 1024 * 1024;

    // The last shown id lives in `settings` ("Last Updora ID"), which must
    // outlive the client.
    QMUpdora(AppSettings& settings, const QString& server, const QString& apiKey, qint64 channelID,
             QObject* parent = nullptr);
    ~QMUpdora() override;

    QUrl server() const { return m_server; }
    QString apiKey() const { return m_apiKey; } // stored only; no request carries it
    qint64 channelID() const { return m_channelID; }

    // "channels/<channel>/updates/since/<last shown id>" resolved against the server.
    QUrl checkURL() const;
    // Starts the request; the answer is handled when it arrives (a check still
    // running makes this do nothing).
    void checkForUpdates();

    // The news page for the notices (maps with "id", "title", "content").
    static QString htmlWithUpdates(const QVariantList& updates);
    void displayUpdates(const QVariantList& updates);
    // Stores the largest id of the notices as the last one shown.
    void updateLastIDWithUpdates(const QVariantList& updates);
    qint64 lastShownID() const;

    // The notices of a service answer that may be shown: well-formed, with a
    // valid id newer than lastShown, in the answer's order.
    static QVariantList validNotices(const QJsonArray& answer, qint64 lastShown);
    // Notice content with every tag outside a small list (paragraphs, line
    // breaks, emphasis, lists, headings 3 and 4, quotes, code, rules, links to
    // http and https addresses) removed, the contents of scripts and styles
    // dropped, stray markup characters escaped and every open tag closed.
    static QString sanitizedNoticeHTML(const QString& html);

    QMUpdoraWindowController* windowController() const { return m_windowController.get(); }

signals:
    // After an answer (or failure) has been handled.
    void checkFinished();

private:
    void handleReply(QNetworkReply* reply);

    AppSettings& m_settings;
    QUrl m_server;
    QString m_apiKey;
    qint64 m_channelID = kChannelID;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QMUpdoraWindowController> m_windowController;
};

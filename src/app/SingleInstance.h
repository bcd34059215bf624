#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running application per data folder. A second start hands the files it
// was given to the running one over a local socket and ends; the running one
// holds a lock file in the data folder, so the stores never get a second
// writer. The socket is private to the user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket lives in the socket folder: by default the user's runtime
    // folder (private to the user), else the temporary folder.
    explicit SingleInstance(const QString& applicationSupportFolder, const QString& socketFolder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the absolute paths to the running instance; true once it has
    // confirmed them. False when none answers within the time.
    bool sendToRunningInstance(const QStringList& paths, int timeoutMilliseconds = 3000);
    // Becomes the running instance: takes the lock file and listens. False with
    // the reason when another instance holds the lock or the socket fails.
    bool listen(QString* error = nullptr);
    bool isListening() const;

    // The socket's full path.
    QString serverName() const { return m_serverName; }
    QString lockFilePath() const { return m_lockPath; }

    // The message for a list of paths, and the paths of a complete message
    // (none while it is incomplete or malformed). Public for the tests.
    static QByteArray encodeMessage(const QStringList& paths);
    static std::optional<QStringList> decodeMessage(const QByteArray& data, bool* complete);
    static constexpr qsizetype kMaximumMessageBytes = 1 << 20;
    static constexpr qsizetype kMaximumPaths = 1000;

signals:
    // Paths another start was given (an empty list: it was started without
    // files, so the running one comes to the front).
    void filesReceived(const QStringList& paths);

private:
    void readFrom(QLocalSocket* socket);

    QString m_serverName;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

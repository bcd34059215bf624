#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

// One running application per data folder. A second start hands the files it
// was given to the running one over a local socket and ends; the running one
// holds a lock file in the data folder, so the stores never get a second
// writer. The socket is private to the user.
//
// The server reads each connection until its message is complete, for at most
// the read time limit, answers and closes it; no more than
// kMaximumConnections are read at once (more wait their turn). A complete
// message is handed on through a queued call, never from inside the read. A
// server that stops listening (Qt's server closes itself when the process runs
// out of file descriptors) listens again as soon as it can.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Why listen() failed.
    enum class Failure {
        None,
        AnotherCopy,       // another running copy holds the lock
        FolderNotWritable, // the lock file cannot be made: the data folder is read-only, full or missing
        CannotListen,      // the socket could not be made
    };

    // The socket lives in the socket folder: by default the user's runtime
    // folder (private to the user), else the temporary folder.
    explicit SingleInstance(const QString& applicationSupportFolder, const QString& socketFolder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the absolute paths to the running instance; true once it has
    // confirmed them. False when none answers within the time.
    bool sendToRunningInstance(const QStringList& paths, int timeoutMilliseconds = 3000);
    // Becomes the running instance: takes the lock file and listens. False with
    // the reason (a sentence for the user) when another instance holds the
    // lock, the lock file cannot be made or the socket fails; failure() then
    // tells which.
    bool listen(QString* error = nullptr);
    bool isListening() const;
    Failure failure() const { return m_failure; }

    // The socket's full path.
    QString serverName() const { return m_serverName; }
    QString lockFilePath() const { return m_lockPath; }

    // Connections whose message is still incomplete when this time has passed
    // are closed.
    void setReadTimeLimit(int milliseconds) { m_readTimeLimit = milliseconds; }
    // How often a server that stopped listening tries again.
    void setRelistenInterval(int milliseconds);

    // The message for a list of paths, and the paths of a complete message
    // (none while it is incomplete or malformed). A path goes as the system's
    // bytes (NativeFileNames), whatever they are, newlines included.
    // Public for the tests.
    static QByteArray encodeMessage(const QStringList& paths);
    static std::optional<QStringList> decodeMessage(const QByteArray& data, bool* complete);
    static constexpr qsizetype kMaximumMessageBytes = 1 << 20;
    static constexpr qsizetype kMaximumPaths = 1000;
    static constexpr int kMaximumConnections = 16;
    static constexpr int kMaximumPendingConnections = 4;
    static constexpr int kDefaultReadTimeLimit = 5000;

signals:
    // Paths another start was given (an empty list: it was started without
    // files, so the running one comes to the front). Always sent from the
    // event loop, after the connection that brought them has been answered.
    void filesReceived(const QStringList& paths);
    // The server had stopped listening and listens again.
    void listeningAgain();

private:
    bool startServer(QString* error);
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void acceptWaitingLater();
    void checkListening();
    void releaseLock();

    QString m_serverName;
    QString m_lockPath;
    int m_lockDescriptor = -1;          // the lock file, locked with flock
    std::unique_ptr<QLockFile> m_lock; // where the file system has no flock
    QLocalServer* m_server = nullptr;
    QTimer* m_watch = nullptr;
    QSet<QLocalSocket*> m_connections;
    int m_readTimeLimit = kDefaultReadTimeLimit;
    Failure m_failure = Failure::None;
};

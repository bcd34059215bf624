#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QByteArray kMagic = "GILDMARK-OPEN 1\n";
const QByteArray kReply = "OK\n";

} // namespace

SingleInstance::SingleInstance(const QString& applicationSupportFolder, const QString& socketFolder, QObject* parent)
    : QObject(parent)
{
    const QString folder = QDir(applicationSupportFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString sockets = socketFolder;
    if (sockets.isEmpty())
        sockets = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (sockets.isEmpty())
        sockets = QDir::tempPath();
    m_serverName = QDir(sockets).filePath(QStringLiteral("gildmark-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(hash)));
    m_lockPath = QDir(folder).filePath(QStringLiteral("Gildmark.lock"));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QByteArray SingleInstance::encodeMessage(const QStringList& paths)
{
    QByteArray data = kMagic;
    for (const QString& path : paths) {
        QString clean = path;
        clean.remove(QLatin1Char('\n'));
        if (!clean.isEmpty())
            data += clean.toUtf8() + '\n';
    }
    data += '\n';
    return data;
}

std::optional<QStringList> SingleInstance::decodeMessage(const QByteArray& data, bool* complete)
{
    *complete = false;
    if (data.size() < kMagic.size())
        return kMagic.startsWith(data) ? std::optional<QStringList>(QStringList()) : std::nullopt;
    if (!data.startsWith(kMagic))
        return std::nullopt; // not ours
    const QByteArray body = data.mid(kMagic.size());
    if (body != "\n" && !body.endsWith("\n\n"))
        return QStringList(); // more is coming
    *complete = true;
    QStringList paths;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString path = QString::fromUtf8(line);
        // Only absolute paths; anything else is dropped.
        if (QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
            paths << QDir::cleanPath(path);
        if (paths.size() >= kMaximumPaths)
            break;
    }
    return paths;
}

bool SingleInstance::sendToRunningInstance(const QStringList& paths, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    QDeadlineTimer deadline(timeoutMilliseconds);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    QStringList absolute;
    for (const QString& path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    socket.write(encodeMessage(absolute));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray reply;
    while (reply.size() < kReply.size() && !deadline.hasExpired()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply.startsWith(kReply);
}

bool SingleInstance::listen(QString* error)
{
    if (m_server)
        return true;
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    auto lock = std::make_unique<QLockFile>(m_lockPath);
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    if (!lock->tryLock(0)) {
        if (error)
            *error = lock->error() == QLockFile::LockFailedError
                         ? tr("Another copy of the application is using “%1”.")
                               .arg(QDir::toNativeSeparators(QFileInfo(m_lockPath).absolutePath()))
                         : tr("The lock file “%1” could not be created.").arg(QDir::toNativeSeparators(m_lockPath));
        return false;
    }
    // Holding the lock, a socket left by a crashed run may be removed safely.
    QLocalServer::removeServer(m_serverName);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        if (error)
            *error = tr("The application could not listen for other starts: %1").arg(server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readFrom(socket);
        }
    });
    m_server = server;
    m_lock = std::move(lock);
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("gildmarkBuffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaximumMessageBytes) {
        socket->abort();
        return;
    }
    bool complete = false;
    const std::optional<QStringList> paths = decodeMessage(buffer, &complete);
    if (!paths) {
        socket->abort();
        return;
    }
    if (!complete) {
        socket->setProperty("gildmarkBuffer", buffer);
        return;
    }
    socket->setProperty("gildmarkBuffer", QByteArray());
    socket->write(kReply);
    socket->flush();
    emit filesReceived(*paths);
}

#include "SingleInstance.h"

#include "NativeFileNames.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Version 1 carries UTF-8 names, one a line; version 2 the system's bytes of
// each name (any byte but NUL), each ended by NUL, the list by one more NUL.
// A start sends version 1 when every name fits it, so a running copy from
// before version 2 still takes those.
const QByteArray kMagic = "GILDMARK-OPEN 1\n";
const QByteArray kMagic2 = "GILDMARK-OPEN 2\n";
const QByteArray kReply = "OK\n";

bool fitsVersion1(const QByteArray& name)
{
    return !name.contains('\n') && QString::fromUtf8(name).toUtf8() == name;
}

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
    releaseLock();
}

void SingleInstance::releaseLock()
{
    // The file stays: removing it would let a start that opened it just
    // before lock a file no other start can find any more.
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
    m_lockDescriptor = -1;
    m_lock.reset();
}

QByteArray SingleInstance::encodeMessage(const QStringList& paths)
{
    QList<QByteArray> names;
    bool version1 = true;
    for (const QString& path : paths) {
        const QByteArray name = NativeFileNames::encode(path);
        if (name.isEmpty() || name.contains('\0'))
            continue;
        names << name;
        version1 = version1 && fitsVersion1(name);
    }
    QByteArray data = version1 ? kMagic : kMagic2;
    const char end = version1 ? '\n' : '\0';
    for (const QByteArray& name : std::as_const(names))
        data += name + end;
    data += end;
    return data;
}

std::optional<QStringList> SingleInstance::decodeMessage(const QByteArray& data, bool* complete)
{
    *complete = false;
    if (data.size() < kMagic.size())
        return kMagic.startsWith(data) || kMagic2.startsWith(data) ? std::optional<QStringList>(QStringList())
                                                                    : std::nullopt;
    const bool version2 = data.startsWith(kMagic2);
    if (!version2 && !data.startsWith(kMagic))
        return std::nullopt; // not ours
    const char end = version2 ? '\0' : '\n';
    const QByteArray body = data.mid(kMagic.size());
    const QByteArray lastTwo(2, end);
    if (body != QByteArray(1, end) && !body.endsWith(lastTwo))
        return QStringList(); // more is coming
    *complete = true;
    QStringList paths;
    for (const QByteArray& name : body.split(end)) {
        if (name.isEmpty())
            continue;
        const QString path = version2 ? NativeFileNames::decode(name) : QString::fromUtf8(name);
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

namespace {

// Why nothing can be written into the folder, as a sentence for the user
// (the folder is made first when it is missing).
QString folderProblem(const QString& folder)
{
    QDir().mkpath(folder);
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".gildmark-write-check-%1").arg(getpid())));
    int code = 0;
    const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        code = errno;
    } else {
        if (::write(fd, "x", 1) != 1 || ::fsync(fd) != 0)
            code = errno;
        ::close(fd);
        ::unlink(probe.constData());
    }
    switch (code) {
    case 0: return SingleInstance::tr("It could not be written.");
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return SingleInstance::tr("The disk that holds it is full.");
    case EROFS:
    case EACCES:
    case EPERM: return SingleInstance::tr("It is read-only.");
    case ENOENT:
    case ENOTDIR: return SingleInstance::tr("It does not exist and cannot be made.");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

enum class Locking { Taken, Held, Failed, Unsupported };

// Takes the lock file for this process: the file (made when missing) locked
// with flock, which the system lets go when the process ends however it ends,
// so no stale lock is ever left to clear. Nothing waits for the disk: Qt's
// lock file syncs its file to disk first, before the window can show. The
// file says who holds it as Qt's lock files do (process id, program, host,
// machine, boot), and Qt's lock files take the same flock, so a copy of the
// program that uses QLockFile on this file and this one see each other.
// Unsupported: the file system has no such locks.
Locking takeLockFile(const QString& path, int* descriptor)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Locking::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return Locking::Held;
        return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL ? Locking::Unsupported : Locking::Failed;
    }
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n'
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::write(fd, holder.constData(), size_t(holder.size())) != holder.size()) {
        ::close(fd);
        return Locking::Failed;
    }
    *descriptor = fd;
    return Locking::Taken;
}

} // namespace

bool SingleInstance::listen(QString* error)
{
    if (m_server)
        return true;
    m_failure = Failure::None;
    const QString folder = QFileInfo(m_lockPath).absolutePath();
    QDir().mkpath(folder);
    int descriptor = -1;
    const Locking locking = takeLockFile(m_lockPath, &descriptor);
    std::unique_ptr<QLockFile> lock;
    bool held = locking == Locking::Held;
    bool failed = locking == Locking::Failed;
    if (locking == Locking::Unsupported) {
        lock = std::make_unique<QLockFile>(m_lockPath);
        lock->setStaleLockTime(0); // only a lock whose process is gone is stale
        if (!lock->tryLock(0)) {
            held = lock->error() == QLockFile::LockFailedError;
            failed = !held;
        }
    }
    if (held || failed) {
        if (held) {
            m_failure = Failure::AnotherCopy;
            if (error)
                *error = tr("Another copy of the application is using “%1”.").arg(QDir::toNativeSeparators(folder));
        } else {
            m_failure = Failure::FolderNotWritable;
            if (error)
                *error = tr("The data folder “%1” cannot be written. %2")
                             .arg(QDir::toNativeSeparators(folder), folderProblem(folder));
        }
        return false;
    }
    m_lock = std::move(lock);
    m_lockDescriptor = descriptor;
    if (!startServer(error)) {
        m_failure = Failure::CannotListen;
        releaseLock();
        return false;
    }
    // Qt's server closes itself when accepting fails (no descriptor left):
    // it is watched and listens again.
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &SingleInstance::checkListening);
    m_watch->start();
    return true;
}

bool SingleInstance::startServer(QString* error)
{
    // Holding the lock, a socket left by a crashed run may be removed safely.
    QLocalServer::removeServer(m_serverName);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaximumPendingConnections);
    if (!server->listen(m_serverName)) {
        if (error)
            *error = tr("The application could not listen for other starts: %1").arg(server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    m_server = server;
    return true;
}

void SingleInstance::setRelistenInterval(int milliseconds)
{
    if (m_watch)
        m_watch->setInterval(milliseconds);
}

void SingleInstance::checkListening()
{
    if ((!m_lock && m_lockDescriptor < 0) || (m_server && m_server->isListening()))
        return;
    if (m_server) {
        qWarning().noquote() << "The server for other starts stopped listening:" << m_server->errorString();
        m_server->deleteLater();
        m_server = nullptr;
    }
    QString error;
    if (startServer(&error))
        emit listeningAgain();
    // Else tried again at the next tick (descriptors come free as
    // connections close).
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnections()
{
    // Beyond the cap, connections wait (Qt stops accepting once a few are
    // pending; the rest wait in the system's queue) until one of these ends.
    while (m_server && m_connections.size() < kMaximumConnections) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this); // it outlives a server that closed itself
        m_connections.insert(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // A sender that never completes its message, or never lets the
        // answer go, is cut off.
        QTimer::singleShot(m_readTimeLimit, socket, [this, socket] {
            if (!socket->property("gildmarkAnswered").toBool()) {
                drop(socket);
            } else {
                socket->abort();
                socket->deleteLater();
            }
        });
        readFrom(socket);
    }
}

void SingleInstance::drop(QLocalSocket* socket)
{
    if (!m_connections.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    acceptWaitingLater();
}

void SingleInstance::acceptWaitingLater()
{
    QMetaObject::invokeMethod(this, &SingleInstance::acceptConnections, Qt::QueuedConnection);
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (!m_connections.contains(socket) || socket->property("gildmarkAnswered").toBool())
        return;
    QByteArray buffer = socket->property("gildmarkBuffer").toByteArray()
        + socket->read(kMaximumMessageBytes + 1);
    if (buffer.size() > kMaximumMessageBytes) {
        drop(socket);
        return;
    }
    bool complete = false;
    const std::optional<QStringList> paths = decodeMessage(buffer, &complete);
    if (!paths) {
        drop(socket);
        return;
    }
    if (!complete) {
        socket->setProperty("gildmarkBuffer", buffer);
        return;
    }
    // Answered and closed; what it asked for happens from the event loop.
    socket->setProperty("gildmarkBuffer", QByteArray());
    socket->setProperty("gildmarkAnswered", true);
    socket->write(kReply);
    socket->flush();
    m_connections.remove(socket);
    socket->disconnect(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer(); // after the reply has been written
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    acceptWaitingLater();
    QMetaObject::invokeMethod(this, [this, files = *paths] { emit filesReceived(files); }, Qt::QueuedConnection);
}

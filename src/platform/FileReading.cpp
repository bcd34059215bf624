#include "FileReading.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// The reason a file could not be opened, as the end of a sentence.
QString systemError(int code)
{
    switch (code) {
    case ENOENT: return QCoreApplication::translate("FileReading", "there is no such file");
    case EACCES:
    case EPERM: return QCoreApplication::translate("FileReading", "you are not allowed to read it");
    case EISDIR: return QCoreApplication::translate("FileReading", "it is a folder");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

// Closes the descriptor when the read ends, however it ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

int OpenRegularFile(const QString& path, qint64 maxBytes, qint64* size, QString* error)
{
    if (path.isEmpty()) {
        setError(error, QCoreApplication::translate("FileReading", "no file was named"));
        return -1;
    }
    // Without O_NONBLOCK, opening a named pipe waits until something writes to it.
    Descriptor file;
    do {
        file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        setError(error, systemError(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        setError(error, systemError(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, QCoreApplication::translate("FileReading", "it is not a regular file"));
        return -1;
    }
    if (info.st_size > maxBytes) {
        setError(error, QCoreApplication::translate("FileReading", "it is larger than %1 MB").arg(maxBytes >> 20));
        return -1;
    }
    // Regular files ignore O_NONBLOCK; clear it anyway so reads simply wait for the disk.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = qint64(info.st_size);
    const int fd = file.fd;
    file.fd = -1;
    return fd;
}

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    qint64 size = 0;
    Descriptor file;
    file.fd = OpenRegularFile(path, maxBytes, &size, error);
    if (file.fd < 0)
        return std::nullopt;
    const auto tooLarge = [&] {
        setError(error, QCoreApplication::translate("FileReading", "it is larger than %1 MB").arg(maxBytes >> 20));
        return std::nullopt;
    };
    QByteArray data;
    // One byte more than the size the file had, so growth shows as more to read.
    data.resize(qsizetype(size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > maxBytes)
                return tooLarge();
            data.resize(std::min<qint64>(qint64(data.size()) * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(file.fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            setError(error, systemError(errno));
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    if (filled > maxBytes)
        return tooLarge();
    data.truncate(filled);
    return data;
}

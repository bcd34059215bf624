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

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    if (path.isEmpty()) {
        setError(error, QCoreApplication::translate("FileReading", "no file was named"));
        return std::nullopt;
    }
    // Without O_NONBLOCK, opening a named pipe waits until something writes to it.
    Descriptor file;
    do {
        file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        setError(error, systemError(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        setError(error, systemError(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, QCoreApplication::translate("FileReading", "it is not a regular file"));
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        setError(error, QCoreApplication::translate("FileReading", "it is larger than %1 MB").arg(maxBytes >> 20));
        return std::nullopt;
    };
    if (info.st_size > maxBytes)
        return tooLarge();
    // Regular files ignore O_NONBLOCK; clear it anyway so reads simply wait for the disk.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);

    QByteArray data;
    // One byte more than the size the file had, so growth shows as more to read.
    data.resize(qsizetype(info.st_size) + 1);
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

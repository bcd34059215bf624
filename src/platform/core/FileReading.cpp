#include "FileReading.h"

#include "LargeMemory.h"
#include "NativeFileNames.h"

#include <QCoreApplication>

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

void setTooLarge(QString* error, qint64 maxBytes)
{
    setError(error, QCoreApplication::translate("FileReading", "it is larger than %1 MB").arg(maxBytes >> 20));
}

// Opens the file for reading when it is a regular file of at most maxBytes;
// answers its size.
std::optional<qint64> openRegularFile(const QString& path, qint64 maxBytes, Descriptor& file, QString* error)
{
    if (path.isEmpty()) {
        setError(error, QCoreApplication::translate("FileReading", "no file was named"));
        return std::nullopt;
    }
    // Without O_NONBLOCK, opening a named pipe waits until something writes to it.
    // The name goes to the system as its own bytes (it may not be UTF-8).
    const QByteArray name = NativeFileNames::encode(path);
    do {
        file.fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    if (info.st_size > maxBytes) {
        setTooLarge(error, maxBytes);
        return std::nullopt;
    }
    // Regular files ignore O_NONBLOCK; clear it anyway so reads simply wait for the disk.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return qint64(info.st_size);
}

// Reads into data[filled..] until the buffer is full or the file ends;
// answers the new fill, or nullopt after an error.
std::optional<qsizetype> readInto(int fd, QByteArray& data, qsizetype filled, QString* error)
{
    while (filled < data.size()) {
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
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
    return filled;
}

} // namespace

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    Descriptor file;
    const auto size = openRegularFile(path, maxBytes, file, error);
    if (!size)
        return std::nullopt;
    QByteArray data;
    // One byte more than the size the file had, so growth shows as more to read.
    data.resize(qsizetype(*size) + 1);
    LargeMemory::preferHugePages(data.data(), size_t(data.size()));
    qsizetype filled = 0;
    for (;;) {
        const auto got = readInto(file.fd, data, filled, error);
        if (!got)
            return std::nullopt;
        const bool ended = *got < data.size();
        filled = *got;
        if (ended)
            break;
        if (filled > maxBytes) {
            setTooLarge(error, maxBytes);
            return std::nullopt;
        }
        data.resize(std::min<qint64>(qint64(data.size()) * 2, maxBytes + 1));
    }
    if (filled > maxBytes) {
        setTooLarge(error, maxBytes);
        return std::nullopt;
    }
    data.truncate(filled);
    return data;
}

std::optional<QByteArray> ReadRegularFileHead(const QString& path, qint64 maxBytes, qint64 headBytes, QString* error)
{
    Descriptor file;
    const auto size = openRegularFile(path, maxBytes, file, error);
    if (!size)
        return std::nullopt;
    QByteArray data;
    data.resize(qsizetype(std::clamp<qint64>(std::min(*size, headBytes), 0, headBytes)));
    const auto got = readInto(file.fd, data, 0, error);
    if (!got)
        return std::nullopt;
    data.truncate(*got);
    return data;
}

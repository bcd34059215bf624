/*
 * Gives tests fresh folders and provokes file trouble: writes that fail at a size limit, and
 * readers that block on a named pipe. endsWithin puts blocking work on a second thread and, when
 * it is late, keeps calling a release function until it returns.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace TestFiles {

QString newFolder(const QString& prefix)
{
    const QString path = QDir::current().absoluteFilePath(
        prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(path);
    return path;
}

QString sourceDir()
{
#ifdef GILDMARK_SOURCE_DIR
    return QStringLiteral(GILDMARK_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_saved = limit.rlim_cur;
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead of ending the process
    // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_saved);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
}

bool makeNamedPipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

void releasePipeReader(const QString& path)
{
    // With O_NONBLOCK the open fails at once when no reader has the pipe open, where a plain open
    // would wait for one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

bool endsWithin(int milliseconds, const std::function<void()>& work, const std::function<void()>& release)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready)
        return true;
    // Released again every 50 ms, since the work may reach its blocking call only after an earlier
    // release.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        release();
    return false;
}

} // namespace TestFiles

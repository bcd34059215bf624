#pragma once

#include <QString>

#include <functional>

// Folders of the running test binary's sandbox (see TestMain.cpp).
namespace TestFiles {

// A new empty folder under the sandbox, unique per call.
QString newFolder(const QString& prefix = QStringLiteral("t"));

// The repository's source folder (for committed fixtures and resources).
QString sourceDir();

// Makes a named pipe at the path; false when the system refuses.
bool makeNamedPipe(const QString& path);

// Opens the named pipe for writing and closes it again at once, which sets
// free a reader that waits for a writer: it then reads an empty pipe.
void releasePipeReader(const QString& path);

// While it lives, files of this process cannot grow beyond the given size:
// a write past it fails (as on a full disk), for the superuser too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    quint64 m_saved = 0;
};

// Runs the work on another thread and waits at most the given time for it.
// Work still running then is set free with release (which must make it
// return) and waited for, so a test fails instead of hanging. Answers whether
// the work ended in time.
bool endsWithin(int milliseconds, const std::function<void()>& work, const std::function<void()>& release);

} // namespace TestFiles

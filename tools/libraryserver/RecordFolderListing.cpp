#include "RecordFolderListing.h"

#include "LibraryUpdateProtocol.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

namespace Protocol = LibraryUpdateProtocol;

// "YYYYMMDD-HHMMSS", the start of a record file name.
constexpr qsizetype kStampLength = 15;
// A change this soon after the folder's last one may leave its modification
// time as it was (file systems keep it to a clock tick or coarser).
constexpr qint64 kSettleNs = 1'000'000'000;
// How often a large folder that keeps changing is listed again.
constexpr qint64 kLargeFolderIntervalMs = 1000;

bool inside(const QString& path, const QString& boundary)
{
    return !path.isEmpty() && !boundary.isEmpty()
        && (path == boundary || path.startsWith(boundary + QLatin1Char('/')));
}

} // namespace

bool RecordFolderListing::Stamp::operator==(const Stamp& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

void RecordFolderListing::setFolder(const QString& folder, const QString& boundary)
{
    if (folder == m_folder && boundary == m_boundary)
        return;
    *this = RecordFolderListing();
    m_folder = folder;
    m_boundary = boundary;
}

const QStringList& RecordFolderListing::names()
{
    refresh();
    return m_names;
}

qsizetype RecordFolderListing::countAfter(const QString& stamp)
{
    refresh();
    return m_names.size() - firstAfter(stamp);
}

QStringList RecordFolderListing::namesAfter(const QString& stamp)
{
    refresh();
    return m_names.mid(firstAfter(stamp));
}

QString RecordFolderListing::newestWithGUID(const QString& guid)
{
    refresh();
    if (!m_indexed) {
        m_newest.clear();
        m_newest.reserve(m_names.size());
        // Names are in publication order: the last one with a GUID is the newest.
        for (qsizetype i = 0; i < m_names.size(); ++i)
            m_newest.insert(Protocol::guidOfRecordFileName(m_names[i]), i);
        m_indexed = true;
    }
    const auto found = m_newest.constFind(guid);
    return found == m_newest.constEnd() ? QString() : m_names[*found];
}

qsizetype RecordFolderListing::firstAfter(const QString& stamp) const
{
    // Sorted by name, the names are sorted by their stamps too.
    const auto first = std::partition_point(m_names.cbegin(), m_names.cend(), [&stamp](const QString& name) {
        return QStringView(name).left(kStampLength) <= QStringView(stamp);
    });
    return first - m_names.cbegin();
}

void RecordFolderListing::refresh()
{
    Stamp now;
    struct stat info {};
    if (!m_folder.isEmpty() && ::stat(QFile::encodeName(m_folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        now.exists = true;
        now.device = info.st_dev;
        now.inode = info.st_ino;
        now.modified = info.st_mtim;
    }
    m_unavailable = false;
    if (m_listed && m_settled && now == m_stamp)
        return;
    if (m_listed && m_names.size() > kLargeFolder && m_listedAt.elapsed() < kLargeFolderIntervalMs)
        return;
    QStringList names;
    if (now.exists && !list(names)) {
        // Out of descriptors or memory: what was listed before is the best
        // answer there is, and the folder is tried again next time.
        m_unavailable = !m_listed;
        return;
    }
    m_stamp = now;
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    const qint64 sinceChangeNs = (clock.tv_sec - now.modified.tv_sec) * 1'000'000'000LL
        + (clock.tv_nsec - now.modified.tv_nsec);
    m_settled = !now.exists || sinceChangeNs > kSettleNs;
    m_listed = true;
    m_listedAt.start();
    m_names = std::move(names);
    m_newest.clear();
    m_indexed = false;
}

bool RecordFolderListing::list(QStringList& names) const
{
    // Links followed, the folder must lie where it is served from.
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    if (!inside(folder, m_boundary))
        return true;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno != EMFILE && errno != ENFILE && errno != ENOMEM;
    const int dirDescriptor = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!Protocol::isValidRecordFileName(name))
            continue;
        if (entry->d_type != DT_REG) {
            // A link, or a file system that does not tell: only a file, and
            // only one inside the boundary.
            struct stat info {};
            if (::fstatat(dirDescriptor, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)
                || !inside(QFileInfo(folder + QLatin1Char('/') + name).canonicalFilePath(), m_boundary))
                continue;
        }
        names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

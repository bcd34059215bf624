#include "DownloadedImagesJournal.h"

#include "GuidCheck.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <utility>

namespace {

// A journal longer than this is not one this program wrote.
constexpr qint64 kMaxJournalBytes = 16 * 1024 * 1024;

} // namespace

DownloadedImagesJournal::DownloadedImagesJournal(QString folder) : m_folder(std::move(folder)) {}

QString DownloadedImagesJournal::path() const
{
    return QDir(m_folder).filePath(kFileName);
}

bool DownloadedImagesJournal::add(const QString& guid)
{
    if (m_folder.isEmpty() || !IsSafeGUID(guid))
        return false;
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = guid.toUtf8() + '\n';
    // Flushed to the system at once: a killed program's note is on disk.
    return file.write(line) == line.size() && file.flush();
}

void DownloadedImagesJournal::clear()
{
    if (!m_folder.isEmpty())
        QFile::remove(path());
}

QStringList DownloadedImagesJournal::guids() const
{
    QFile file(path());
    if (m_folder.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalBytes)
        return {};
    QStringList listed;
    // A line cut short by the end of the program is no GUID, or the start of
    // one whose file never took its name.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString guid = QString::fromUtf8(line);
        if (IsSafeGUID(guid) && !listed.contains(guid))
            listed.append(guid);
    }
    return listed;
}

QStringList DownloadedImagesJournal::removeLeftovers(
    const std::function<QSet<QString>(const QStringList& guids)>& withRecords)
{
    if (m_folder.isEmpty())
        return {};
    const QDir folder(m_folder);
    for (const QString& name : folder.entryList({kTemporaryPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
    const QStringList listed = guids();
    if (listed.isEmpty()) {
        clear();
        return {};
    }
    const QSet<QString> kept = withRecords ? withRecords(listed) : QSet<QString>();
    QStringList removed;
    QStringList stillListed;
    for (const QString& guid : listed) {
        if (kept.contains(guid)) {
            stillListed.append(guid);
        } else {
            QFile::remove(folder.filePath(guid));
            removed.append(guid);
        }
    }
    // The list is rewritten whole, so a cut write leaves the old one.
    QSaveFile file(path());
    if (stillListed.isEmpty()) {
        clear();
    } else if (file.open(QIODevice::WriteOnly)) {
        file.write(stillListed.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.commit();
    }
    return removed;
}

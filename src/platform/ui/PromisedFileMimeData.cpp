/*
 * Serves drag data for one file in two ways: as a URL list, where the first request writes the
 * file to a temporary folder and later ones reuse that result, or as a promise, where the writer
 * fills a folder the target names. Both ways share the writer and the cached file name. The URL
 * path keeps its state in mutable members because Qt asks for data through a const method.
 */
#include "PromisedFileMimeData.h"

#include "TemporaryFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
}

PromisedFileMimeData::PromisedFileMimeData(NameProvider name, Writer writer)
    : m_name(std::move(name)), m_writer(std::move(writer))
{
}

PromisedFileMimeData::~PromisedFileMimeData() = default;

QStringList PromisedFileMimeData::formats() const
{
    return {kUriList, kFilePromiseMimeType};
}

bool PromisedFileMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kUriList || mimeType == kFilePromiseMimeType;
}

QString PromisedFileMimeData::promisedFileName() const
{
    if (m_fileName.isEmpty()) {
        QString name = m_name ? QFileInfo(m_name()).fileName() : QString();
        // Only the last path component is kept, so "a/b.txt" gives "b.txt" and the file stays
        // inside its folder. The result is never empty, which lets an empty m_fileName mean "not
        // asked yet".
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            name = QStringLiteral("Untitled");
        m_fileName = name;
    }
    return m_fileName;
}

QStringList PromisedFileMimeData::namesOfPromisedFilesDroppedAtDestination(const QString& folder)
{
    const QString name = promisedFileName();
    if (folder.isEmpty() || !m_writer)
        return {};
    if (!m_writer(QDir(folder).filePath(name)))
        return {};
    return {name};
}

void PromisedFileMimeData::produce() const
{
    // A target may ask again while the writer turns the event loop: that
    // request gets nothing rather than a half-written file.
    if (m_requested || m_producing)
        return;
    m_producing = true;
    QString written;
    const QString folder = TemporaryFolders::makeFolder();
    const QString name = promisedFileName();
    if (!folder.isEmpty() && m_writer) {
        const QString path = QDir(folder).filePath(name);
        if (m_writer(path) && QFileInfo::exists(path))
            written = path;
    }
    if (written.isEmpty() && !folder.isEmpty())
        TemporaryFolders::removeFolder(folder);
    m_url = written.isEmpty() ? QUrl() : QUrl::fromLocalFile(written);
    // Set before the signal, so a slot that asks for the data again gets the finished result, not
    // a second write.
    m_requested = true;
    m_producing = false;
    emit const_cast<PromisedFileMimeData*>(this)->fileWritten(written);
}

QVariant PromisedFileMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kFilePromiseMimeType)
        return QVariant(promisedFileName().toUtf8());
    if (mimeType != kUriList)
        return {};
    produce();
    if (!m_url.isValid())
        return {};
    // The text form is one encoded URL ended by CR LF, as the URI list format requires.
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
        const QByteArray line = m_url.toEncoded() + "\r\n";
        return type.id() == QMetaType::QString ? QVariant(QString::fromUtf8(line)) : QVariant(line);
    }
    return QVariantList{QVariant(m_url)};
}

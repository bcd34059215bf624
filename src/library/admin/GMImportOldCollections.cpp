/*
 * Builds library records from a folder tree: the chosen folder becomes a collection, a readable
 * subfolder becomes a set, and accepted pictures that share the text before the first underscore
 * become a frame. setMoc() has to come first, since both import methods answer false without a
 * library. importCollectionFromPath() starts a fresh report, inserts the collection and hands the
 * set folders to importSet(), which groups the files of a folder before it inserts frames. Both
 * add to the same report, which reportText() puts into words afterwards.
 */
#include "GMImportOldCollections.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "DistantPast.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A free function, because the class is not a QObject. reportText() uses the same context string
// for its counts, so the two must change together.
QString tr(const char* text)
{
    return QCoreApplication::translate("GMImportOldCollections", text);
}

// The folder's entries in name order, without "." and "..", or nullopt when
// it cannot be read.
std::optional<QFileInfoList> listFolder(const QString& path)
{
    // An unreadable folder would list as empty, so the rights are checked first: an empty folder
    // gives an empty list, an unreadable one nullopt. On Unix a folder also needs the execute
    // right before its entries can be reached.
    const QFileInfo info(path);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;
    // Hidden and System bring in entries such as dangling links, so that the callers can report
    // them instead of never seeing them.
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
}

void presentUnreadable(AlertPresenter& alerts, const QString& path)
{
    GMError error;
    error.domain = GMError::kGildmarkDomain;
    error.code = 2;
    error.localizedDescription = tr("The folder \"%1\" could not be read.").arg(QDir::toNativeSeparators(path));
    error.localizedRecoverySuggestion = tr("Check that the folder exists and that you may open it.");
    alerts.presentError(error);
}

// Whether the entry may be read as part of the folder whose canonical path is
// given: a regular file or a folder, no link, that really lies inside it. Why
// not in *why.
bool isInside(const QFileInfo& entry, const QString& canonicalFolder, bool wantFolder, QString* why)
{
    // This test has to come first: isDir() and isFile() look at the target of a link, so a link to
    // a folder would pass the next check.
    if (entry.isSymLink()) {
        *why = tr("a link, not followed");
        return false;
    }
    if (wantFolder ? !entry.isDir() : !entry.isFile()) {
        *why = wantFolder ? tr("not a folder of frames") : tr("not a regular file");
        return false;
    }
    const QString canonical = entry.canonicalFilePath();
    // The closing slash keeps a sibling from matching: without it "/old/Oak2/a.png" would count as
    // inside "/old/Oak". The root folder already ends in one.
    const QString inside = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    // A canonical path is empty when the entry does not exist, for instance when it was removed
    // after the listing.
    if (canonicalFolder.isEmpty() || canonical.isEmpty() || !canonical.startsWith(inside)) {
        *why = tr("outside the chosen folder");
        return false;
    }
    return true;
}

} // namespace

GMImportOldCollections::GMImportOldCollections(AlertPresenter& alerts, const AppSettings& settings)
    : m_alerts(alerts), m_settings(settings), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

const QList<QPair<QString, QString>>& GMImportOldCollections::attributeParts()
{
    // The first text must equal the name of a frame attribute, the second is the part code in the
    // file name. Both are compared with case, so "Oak_L.png" fills no attribute. typeOfFrame()
    // uses the same codes.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("Landscape Image"), QStringLiteral("h")},
        {QStringLiteral("Portrait Image"), QStringLiteral("v")},
        {QStringLiteral("Left Image"), QStringLiteral("l")},
        {QStringLiteral("Top Image"), QStringLiteral("t")},
        {QStringLiteral("Right Image"), QStringLiteral("r")},
        {QStringLiteral("Bottom Image"), QStringLiteral("b")},
        {QStringLiteral("Top-Left corner"), QStringLiteral("tl")},
        {QStringLiteral("Top-Right corner"), QStringLiteral("tr")},
        {QStringLiteral("Bottom-Left corner"), QStringLiteral("bl")},
        {QStringLiteral("Bottom-Right corner"), QStringLiteral("br")},
    };
    return table;
}

QString GMImportOldCollections::frameNameFromFilename(const QString& filename)
{
    // Null and empty mean different things to importSet(): "readme.txt" gives null and is passed
    // over silently, while "_l.png" gives an empty name and is listed as skipped.
    const qsizetype underscore = filename.indexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : filename.left(underscore);
}

QString GMImportOldCollections::suffixFromFilename(const QString& filename)
{
    const qsizetype underscore = filename.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return {};
    QString rest = filename.mid(underscore + 1);
    // Only the last dot ends the part: "Oak_l.png" gives "l", but "Oak_l.old.png" gives "l.old",
    // which matches no part code.
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        rest.truncate(dot);
    return rest.isNull() ? QStringLiteral("") : rest;
}

QString GMImportOldCollections::typeOfFrame(const QMap<QString, QString>& parts)
{
    auto any = [&parts](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&parts](const char* name) { return parts.contains(QString::fromLatin1(name)); });
    };
    // The order of the tests decides, and one matching part is enough. The parts l, r, t, b and tl
    // give "Moulding with corners", because corners are tested before sides; h together with l
    // gives "Full frame".
    if (any({"h", "v"}))
        return QStringLiteral("Full frame");
    if (any({"tl", "tr", "bl", "br"}))
        return QStringLiteral("Moulding with corners");
    if (any({"l", "b", "r", "t"}))
        return QStringLiteral("Moulding");
    return QStringLiteral("Unknown");
}

void GMImportOldCollections::skip(const QString& where, const QString& why)
{
    // Both texts go in with one arg() call, so a "%2" inside a file name is kept as it is and not
    // taken for a placeholder.
    m_report.skipped.append(QStringLiteral("%1: %2").arg(where, why));
}

bool GMImportOldCollections::importCollectionFromPath(const QString& path)
{
    // Cleared before the first possible return, so a failed call never leaves the report of an
    // earlier import behind.
    m_report = Report();
    if (!m_moc)
        return false;
    // The folder is listed before anything is inserted, so an unreadable one leaves no empty
    // collection in the library.
    const auto entries = listFolder(path);
    if (!entries) {
        presentUnreadable(m_alerts, path);
        return false;
    }
    const QDateTime now = m_clock();
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(m_moc);
    // cleanPath() drops a closing slash, after which fileName() would be empty: "/old/Classic/"
    // gives "Classic".
    collection->setName(QFileInfo(QDir::cleanPath(path)).fileName());
    collection->setUrl(m_settings.adminImportCollectionURL());
    // With lastUpdated in the distant past and lastModified at the current time, the record counts
    // as modified after its last update. Sets and frames get the same pair.
    collection->setLastUpdated(DistantPast());
    collection->setLastModified(now);
    m_report.collectionName = collection->name();

    // Only what lies inside the chosen folder is read: links are not followed.
    const QString root = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& entry : *entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        QString why;
        if (!isInside(entry, root, true, &why)) {
            skip(entry.fileName(), why);
            continue;
        }
        // Tested before the set is inserted, so that an unreadable folder is reported and leaves
        // no empty set. The answer of importSet() is not looked at below, which makes this the
        // place where such a folder gets its line in the report.
        if (!listFolder(entry.filePath())) {
            skip(entry.fileName(), tr("the folder cannot be read"));
            continue;
        }
        FrameSet* set = FrameSet::insertInManagedObjectContext(m_moc);
        set->setName(entry.fileName());
        set->setLastModified(now);
        set->setLastUpdated(DistantPast());
        set->setFramecollection(collection);
        // Counted before its frames are read, so a set that ends up without frames is included.
        ++m_report.sets;
        importSet(set, entry.filePath());
    }
    return true;
}

bool GMImportOldCollections::importSet(FrameSet* set, const QString& path)
{
    // When called directly, this adds to the counts and skipped entries already in the report;
    // only importCollectionFromPath() clears them.
    if (!m_moc || !set)
        return false;
    const auto entries = listFolder(path);
    if (!entries)
        return false;
    const QString setName = set->name();
    const QString folder = QFileInfo(path).canonicalFilePath();

    // frame name -> part -> file, both in name order; a later file for the same
    // part replaces an earlier one.
    QMap<QString, QMap<QString, QString>> parts;
    for (const QFileInfo& entry : *entries) {
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString frameName = frameNameFromFilename(name);
        if (frameName.isNull())
            continue; // not a frame picture (readme.txt, ...)
        const QString where = setName + QLatin1Char('/') + name;
        if (frameName.isEmpty()) {
            skip(where, tr("the file name has no frame name"));
            continue;
        }
        QString why;
        // The order matters: the picture check runs only for a regular file inside the set folder,
        // so a link is never opened. Whichever check fails supplies the reason.
        if (!isInside(entry, folder, false, &why) || !FrameImage::checkPictureFile(entry.filePath(), &why)) {
            skip(where, why);
            continue;
        }
        const QString part = suffixFromFilename(name);
        // The group is created only here, after the file was accepted, so every frame name in the
        // map has at least one part.
        QMap<QString, QString>& frameParts = parts[frameName];
        // With "Oak_l.jpg" and "Oak_l.png" the second comes later in name order and wins; the
        // first is listed as replaced by it.
        if (frameParts.contains(part))
            skip(setName + QLatin1Char('/') + QFileInfo(frameParts.value(part)).fileName(),
                 tr("replaced by %1").arg(name));
        frameParts.insert(part, entry.filePath());
    }

    const QDateTime now = m_clock();
    // Frames are made only after the whole folder is grouped, because the type depends on all
    // parts of a frame together.
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        const QString where = setName + QLatin1Char('/') + it.key();
        const QString typeName = typeOfFrame(it.value());
        // Looked up before the frame is inserted, so a group without a known type needs no
        // undoing.
        FrameType* type = FrameType::frameTypeWithName(typeName, m_moc);
        if (!type) {
            skip(where, tr("its pictures (%1) make no known kind of frame").arg(it.value().keys().join(QStringLiteral(", "))));
            continue;
        }
        Frame* frame = Frame::insertInManagedObjectContext(m_moc);
        frame->setName(it.key());
        frame->setFrameset(set);
        frame->setAuthor(m_author);
        // An empty address leaves the new frame's own value alone, whereas the author is set even
        // when empty.
        if (!m_url.isEmpty())
            frame->setUrl(m_url);
        if (m_useFilenameAsCatalogRef)
            frame->setCatalogRef(it.key());
        frame->setFrametype(type);
        frame->setLastModified(now);
        frame->setLastUpdated(DistantPast());

        QList<FrameImage*> copied;
        bool failed = false;
        for (FrameAttribute* attribute : frame->attributes()) {
            if (attribute->kindValue() != FrameAttribute::KindImage)
                continue;
            // Goes from attribute to file: "Left Image" leads to "l", and "l" to the path of
            // "Oak_l.png". An attribute without a matching file stays unset, and a part without a
            // matching attribute is not copied.
            const auto row = std::find_if(attributeParts().cbegin(), attributeParts().cend(),
                                          [attribute](const auto& p) { return p.first == attribute->name(); });
            if (row == attributeParts().cend() || !it.value().contains(row->second))
                continue;
            FrameImage* image = FrameImage::frameImageFromImageAtPath(it.value().value(row->second), m_moc);
            if (!image) {
                failed = true;
                break;
            }
            copied.append(image);
            attribute->setImageVal(image);
        }
        if (failed) {
            // Nothing of a frame that could not be copied in stays behind.
            for (FrameImage* image : copied) {
                // The file goes first, because its path is read from the record that the next line
                // deletes.
                QFile::remove(image->imagePath());
                m_moc->deleteObject(image);
            }
            m_moc->deleteObject(frame);
            skip(where, tr("its pictures could not be copied into the library"));
            continue;
        }
        // Reached only once all matching pictures are attached; the counts below therefore leave
        // out frames that were undone.
        frame->buildIcon();
        ++m_report.frames;
        m_report.images += int(copied.size());
    }
    return true;
}

QString GMImportOldCollections::reportText() const
{
    // Singular for one, plural otherwise (a translation gives its own forms for %n).
    const auto count = [](int n, const char* one, const char* many) {
        return QCoreApplication::translate("GMImportOldCollections", n == 1 ? one : many, nullptr, n);
    };
    // The four values are filled in by one arg() call, so a percent sign and digit in the
    // collection's name cannot swallow a later value.
    QString text = tr("Imported the collection \"%1\": %2, %3 and %4.")
                       .arg(m_report.collectionName, count(m_report.sets, "%n set", "%n sets"),
                            count(m_report.frames, "%n frame", "%n frames"),
                            count(m_report.images, "%n picture", "%n pictures"));
    if (!m_report.skipped.isEmpty()) {
        // Keeps the message to a readable length: with 30 entries, 25 are listed, followed by "...
        // and 5 more".
        constexpr qsizetype kShown = 25;
        text += QStringLiteral("\n\n") + tr("Left out:") + QLatin1Char('\n')
            + m_report.skipped.mid(0, kShown).join(QLatin1Char('\n'));
        if (m_report.skipped.size() > kShown)
            text += QLatin1Char('\n') + tr("... and %1 more").arg(m_report.skipped.size() - kShown);
    }
    return text;
}

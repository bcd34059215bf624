/*
 * Writes the library's icons into a dated folder tree, working from plain copies so that the
 * background thread never touches a library record. exportLibrary() asks for a folder and passes
 * it to startExportAtURL(), which takes the snapshot, counts the steps and starts the worker. The
 * worker descends from collections to sets to frames and gathers failures in a shared result
 * instead of stopping at the first. The finish block then moves that result into the exporter,
 * reports it and emits finished().
 */
#include "GMLibraryExporterForWeb.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "ImageExtras.h"
#include "QMBlocksAdditions.h"
#include "SafeFileNames.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>

// After the widgets its panel holds.
#include "QMLongProcess.h"

#include <atomic>

namespace {

const QString kCollectionIcon = QStringLiteral("CollectionIcon.png");
const QString kSetIcon = QStringLiteral("SetIcon.png");

QString tr(const char* text)
{
    return QCoreApplication::translate("GMLibraryExporterForWeb", text);
}

void revealWithDesktop(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Progress of the export running on this thread, read by its panel.
thread_local std::atomic<qint64>* g_progress = nullptr;

// The pointer is null outside a running export, so the static export functions also work when
// called directly, without a panel.
void advance()
{
    if (g_progress)
        ++*g_progress;
}

bool makeFolder(const QString& path, GMLibraryExporterForWeb::Result& result)
{
    // mkpath() also succeeds for a folder that already exists, so a second export on the same day
    // goes into the same tree.
    if (QDir().mkpath(path))
        return true;
    result.failures.append(tr("%1: the folder could not be created").arg(QDir::toNativeSeparators(path)));
    return false;
}

void writePicture(const QImage& image, const QString& path, GMLibraryExporterForWeb::Result& result)
{
    if (saveAsPNGAtPath(image, path))
        ++result.files;
    else
        result.failures.append(tr("%1: the picture could not be written").arg(QDir::toNativeSeparators(path)));
    // A failed picture is a finished step too, so the progress moves on either way.
    advance();
}

void writeIconFile(const QString& iconPath, const QString& path, GMLibraryExporterForWeb::Result& result)
{
    if (iconPath.isEmpty())
        return; // no icon, no file
    // The picture is decoded and saved again, not copied, so the result is a PNG whatever format
    // the source has.
    QImageReader reader(iconPath);
    const QImage image = reader.read();
    if (image.isNull()) {
        result.failures.append(tr("%1: its picture %2 could not be read")
                                   .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(iconPath)));
        // writePicture() is not reached on this path, so the step is counted here.
        advance();
        return;
    }
    writePicture(image, path, result);
}

// Takes the list by value and sorts that copy, leaving the caller's order alone. The stable sort
// keeps records with equal names in their given order.
template <class Record>
QList<Record*> sortedByName(QList<Record*> records)
{
    std::stable_sort(records.begin(), records.end(), [](const Record* a, const Record* b) {
        return QString::localeAwareCompare(a->name(), b->name()) < 0;
    });
    return records;
}

} // namespace

GMLibraryExporterForWeb::GMLibraryExporterForWeb(ManagedObjectContext* moc, AlertPresenter& alerts,
                                                 AppSettings& settings, QObject* parent)
    : QObject(parent), m_moc(moc), m_alerts(alerts), m_settings(settings), m_clock([] { return QDateTime::currentDateTime(); }),
      m_revealer(revealWithDesktop), m_chooseFolder(FolderPanel::chooseFolder)
{
}

void GMLibraryExporterForWeb::setRevealer(std::function<void(const QString&)> reveal)
{
    // The member is never left empty, so report() can call it without a check; calling an empty
    // std::function would throw.
    m_revealer = reveal ? std::move(reveal) : revealWithDesktop;
}

void GMLibraryExporterForWeb::setFolderChooser(FolderPanel::Chooser chooser)
{
    m_chooseFolder = chooser ? std::move(chooser) : FolderPanel::chooseFolder;
}

GMLibraryExporterForWeb::~GMLibraryExporterForWeb() = default;

QString GMLibraryExporterForWeb::exportFolderName(const QDate& date)
{
    return QStringLiteral("Gildmark Library %1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

void GMLibraryExporterForWeb::exportLibrary(QWidget* window)
{
    const QString start = m_settings.adminExportPath();
    // The answer may arrive after the exporter is gone, so the callback holds a guarded pointer
    // and tests it before using any member.
    QPointer<GMLibraryExporterForWeb> self(this);
    m_chooseFolder(window, start, tr("Choose the folder for the web export"), [self](const QString& path) {
        if (!self)
            return;
        self->m_settings.setAdminExportPath(path);
        self->startExportAtURL(QUrl::fromLocalFile(path));
    });
}

QList<GMLibraryExporterForWeb::CollectionItem> GMLibraryExporterForWeb::snapshot(ManagedObjectContext* moc)
{
    QList<CollectionItem> items;
    const auto collections = fetchObjectsOfEntityNamed(moc, FrameCollection::entityName(),
                                                       {SortDescriptor{QStringLiteral("name"), true, {}}}, {});
    // A failed fetch gives the same empty list as an empty library; an export then creates just
    // the dated folder.
    if (!collections)
        return items;
    for (ManagedObject* object : *collections) {
        const auto* collection = static_cast<FrameCollection*>(object);
        CollectionItem item{collection->name(), collection->icon() ? collection->icon()->imagePath() : QString(), {}};
        for (const FrameSet* set : sortedByName(collection->framesets())) {
            SetItem setItem{set->name(), set->icon() ? set->icon()->imagePath() : QString(), {}};
            // The frame's icon is taken as an image while the record may still be used.
            // Collections and sets hand over only a path, whose file the worker reads later.
            for (const Frame* frame : sortedByName(set->frames()))
                setItem.frames.append({frame->name(), frame->iconImage()});
            item.sets.append(setItem);
        }
        items.append(item);
    }
    return items;
}

void GMLibraryExporterForWeb::startExportAtURL(const QUrl& folderURL)
{
    // A call during a running export is ignored and gets no finished() of its own.
    if (m_running)
        return;
    m_running = true;
    // The date is read once at the start, so an export that runs past midnight stays in one
    // folder.
    const QString exportFolder =
        QDir(folderURL.toLocalFile()).filePath(exportFolderName(m_clock().toLocalTime().date()));
    m_result = Result();
    m_result.folder = exportFolder;
    QList<CollectionItem> items = snapshot(m_moc);

    // One step for each icon path and each frame: a collection with an icon and two sets with
    // icons, holding 10 and 5 frames, gives 1 + 11 + 6 = 18.
    qint64 total = 0;
    for (const CollectionItem& c : items) {
        total += c.iconPath.isEmpty() ? 0 : 1;
        for (const SetItem& s : c.sets)
            total += (s.iconPath.isEmpty() ? 0 : 1) + s.frames.size();
    }
    auto progress = std::make_shared<std::atomic<qint64>>(0);
    auto process = QMLongProcess::create();
    process->setWindowTitle(tr("Exporting the library for the web"));
    // An empty library still gets a total of 1, never 0.
    process->setTotalCount(std::max<qint64>(total, 1));
    // The arguments are ignored; the count comes from the shared counter that the worker raises.
    process->setProgressBlock([process = process.get(), progress](qint64, qint64) {
        process->setProgressCount(*progress);
    });
    // Shared between the worker and the finish block, so it outlives the exporter if that is
    // destroyed during the export. For the same reason the worker captures no pointer to the
    // exporter.
    auto result = std::make_shared<Result>(m_result);
    QPointer<GMLibraryExporterForWeb> self(this);
    process->setProcessFinishedBlock([self, result] {
        if (!self)
            return;
        self->m_result = *result;
        // Cleared before the report and the signal, so receivers of finished() see isRunning()
        // false and the complete result().
        self->m_running = false;
        self->report();
        emit self->finished();
    });
    process->runInBackground([exportFolder, items = std::move(items), result, progress] {
        // Set inside the worker because the pointer is separate for each thread.
        g_progress = progress.get();
        QString failure;
        const bool whole = WorkerGuard::run("The export for the web", [&] {
            if (makeFolder(exportFolder, *result)) {
                // Names need to differ only within one folder, so each level of the tree starts
                // its own list.
                SafeFileNames names;
                for (const CollectionItem& collection : items)
                    exportCollection(collection, QDir(exportFolder).filePath(names.uniqueName(collection.name)),
                                     *result);
            }
        }, &failure);
        // Recorded as a failure, so an export that broke off is not reported as finished without
        // errors.
        if (!whole)
            result->failures.append(tr("The export stopped: %1.").arg(failure));
        // The thread may be used again, and the counter can be gone by then.
        g_progress = nullptr;
    });
}

void GMLibraryExporterForWeb::exportCollection(const CollectionItem& collection, const QString& folder, Result& result)
{
    // Without its folder the whole collection is left out with a single failure, and the export
    // goes on with the next one.
    if (!makeFolder(folder, result))
        return;
    writeIconFile(collection.iconPath, QDir(folder).filePath(kCollectionIcon), result);
    // The set folders lie beside the collection's icon, so its file name is entered as taken
    // before any set gets a name.
    SafeFileNames names({kCollectionIcon});
    for (const SetItem& set : collection.sets)
        exportFrameSet(set, QDir(folder).filePath(names.uniqueName(set.name)), result);
}

void GMLibraryExporterForWeb::exportFrameSet(const SetItem& set, const QString& folder, Result& result)
{
    if (!makeFolder(folder, result))
        return;
    writeIconFile(set.iconPath, QDir(folder).filePath(kSetIcon), result);
    SafeFileNames names({kSetIcon});
    // The name is assigned before the icon is looked at, so a frame without an icon uses one up as
    // well.
    for (const FrameItem& frame : set.frames)
        exportFrame(frame, names.uniqueName(frame.name, QStringLiteral("-icon.png")), folder, result);
}

void GMLibraryExporterForWeb::exportFrame(const FrameItem& frame, const QString& fileName, const QString& folder,
                                          Result& result)
{
    if (frame.icon.isNull())
        return; // no icon, no file
    writePicture(frame.icon, QDir(folder).filePath(fileName), result);
}

void GMLibraryExporterForWeb::report()
{
    const QString folder = QDir::toNativeSeparators(m_result.folder);
    if (m_result.failures.isEmpty()) {
        m_alerts.show(tr("Export for the web finished"),
                      tr("%1 icons were written into \"%2\".").arg(m_result.files).arg(folder), {},
                      AlertPresenter::Style::Informational);
    } else {
        // With 25 failures, 20 are listed, followed by "... and 5 more".
        constexpr qsizetype kShown = 20;
        QString message = tr("%1 icons were written into \"%2\", but %3 could not be:")
                              .arg(m_result.files)
                              .arg(folder)
                              .arg(m_result.failures.size());
        message += QLatin1Char('\n') + m_result.failures.mid(0, kShown).join(QLatin1Char('\n'));
        if (m_result.failures.size() > kShown)
            message += QLatin1Char('\n') + tr("... and %1 more").arg(m_result.failures.size() - kShown);
        m_alerts.show(tr("Export for the web finished with errors"), message, {}, AlertPresenter::Style::Warning);
    }
    // The folder is missing when it could not be created, and then there is nothing to show. After
    // other failures it is still shown.
    if (QDir(m_result.folder).exists())
        m_revealer(m_result.folder);
}

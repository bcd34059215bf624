/*
 * Fetches the library's frame graphics, filters and sorts them, and serves them to the browser
 * view as its data source. A changed filter, sort or grouping ends in loadImagesFromDB(), which
 * rebuilds the records and the browser items together. Imports check files on a background thread
 * but create records on the main thread. Removing a graphic deletes its record at once and only
 * notes its file; deleteRemovedFrameImages() works through the noted files later, so undo can
 * still take them off the list.
 */
#include "GMEImagesController.h"

// QMLongProcess keeps QPointers to these, which need the full classes.
#include <QLabel>
#include <QProgressBar>

#include "FrameImage.h"
#include "GMEAttributesController.h"
#include "GuidCheck.h"
#include "ManagedObjectContext.h"
#include "NumberExtras.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "QMLongProcess.h"
#include "TextMatching.h"
#include "ThreadHelpers.h"
#include "ViewExtras.h"
#include "UndoManager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

int compareDates(const QDateTime& a, const QDateTime& b)
{
    // An invalid date counts as the earliest possible one. With the newest-first order in
    // arrange(), graphics without a date therefore come last.
    const qint64 x = a.isValid() ? a.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 y = b.isValid() ? b.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Whether the type the file-name extension names is one of the types (any thread).
bool typeAccepted(const QString& path, const QStringList& types)
{
    // Only the extension is looked at, so this stays cheap enough for drag checks; the file's
    // content is tested later, during the import.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    if (types.contains(type.name()))
        return true;
    // The accepted list may hold an older or alternative name of the type, so a mismatch on the
    // main name alone does not refuse the file.
    for (const QString& alias : type.aliases())
        if (types.contains(alias))
            return true;
    return false;
}

QStringList localFilePaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

GMEImagesController::GMEImagesController(ManagedObjectContext* library, ImageBrowserView* browserView, QObject* parent)
    : QObject(parent), m_library(library), m_browserView(browserView)
{
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        m_fileTypes.append(QString::fromLatin1(type));
    // PDF is added by hand because the image reader's list need not contain it; the duplicates are
    // removed in case it does.
    m_fileTypes.append(QStringLiteral("application/pdf"));
    m_fileTypes.removeDuplicates();

    if (m_browserView) {
        m_browserView->setBackgroundColor(QColor(128, 128, 128));
        m_browserView->setCellsShowTitles(true);
        m_browserView->setZoomValue(m_zoom);
        m_browserView->setDataSource(this);
    }
    setSortByTimeAdded(true); // applies the sort
    setGroupByUsage(false);
}

GMEImagesController::~GMEImagesController()
{
    // Another data source may have been set in the meantime, and that one must stay connected.
    if (m_browserView && m_browserView->dataSource() == this)
        m_browserView->setDataSource(nullptr);
}

bool GMEImagesController::acceptsFileType(const QString& path) const
{
    return typeAccepted(path, m_fileTypes);
}

// Zoom, sorting, grouping

void GMEImagesController::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.0, 1.0);
    // Stopping on an equal value keeps a control that both sets the zoom and listens to
    // zoomChanged() from going round in a loop.
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    if (m_browserView)
        m_browserView->setZoomValue(zoom);
    emit zoomChanged(zoom);
}

void GMEImagesController::setGroupByUsage(bool group)
{
    if (group == m_groupByUsage)
        return;
    m_groupByUsage = group;
    if (m_browserView)
        m_browserView->reloadData();
    // Grouping changes the leading sort key, so the records have to be sorted again before the
    // group ranges fit the list.
    updateSortDescriptors();
    emit groupByUsageChanged(group);
}

void GMEImagesController::setSortByTimeAdded(bool byTime)
{
    if (byTime == m_sortByTimeAdded)
        return;
    m_sortByTimeAdded = byTime;
    updateSortDescriptors();
    emit sortByTimeAddedChanged(byTime);
}

void GMEImagesController::updateSortDescriptors()
{
    m_sortDescriptors.clear();
    // Usage must be the first key: the groups are plain index ranges, so the unused graphics have
    // to stand together at the front.
    if (m_groupByUsage)
        m_sortDescriptors.append(SortKey::UsageCount);
    m_sortDescriptors.append(m_sortByTimeAdded ? SortKey::DateAdded : SortKey::Filename);
    loadImagesFromDB();
}

void GMEImagesController::filterFrames(const QString& text)
{
    m_filterText = text;
    loadImagesFromDB();
}

void GMEImagesController::arrange()
{
    m_arranged.clear();
    const QString filter = m_filterText;
    const auto records = fetchObjectsOfEntityNamed(m_library, FrameImage::entityName(), [filter] {
        if (filter.isEmpty())
            return Predicate();
        return Predicate([filter](const ManagedObject& o) {
            return ContainsFolded(static_cast<const FrameImage&>(o).filename(), filter);
        });
    });
    // A failed fetch is treated as an empty result, which leaves the browser empty.
    for (ManagedObject* object : records.value_or(QList<ManagedObject*>()))
        m_arranged.append(static_cast<FrameImage*>(object));
    const QList<SortKey> keys = m_sortDescriptors;
    // The first key that tells two records apart decides. With grouping and time order, usage is
    // compared first and the date only breaks ties within equal usage.
    std::stable_sort(m_arranged.begin(), m_arranged.end(), [&keys](const FrameImage* a, const FrameImage* b) {
        for (SortKey key : keys) {
            int order = 0;
            switch (key) {
            case SortKey::UsageCount:
                order = compareWith0(a->timesUsed(), b->timesUsed());
                break;
            case SortKey::DateAdded:
                order = -compareDates(a->dateAdded(), b->dateAdded()); // newest first
                break;
            case SortKey::Filename:
                order = QString::localeAwareCompare(a->filename().toCaseFolded(), b->filename().toCaseFolded());
                break;
            }
            if (order != 0)
                return order < 0;
        }
        // Graphics the keys cannot tell apart (a library published at one
        // moment) keep one order from launch to launch: by name, then GUID.
        const int byName = QString::localeAwareCompare(a->filename().toCaseFolded(), b->filename().toCaseFolded());
        return byName != 0 ? byName < 0 : a->guid() < b->guid();
    });
    // Counts the run of unused graphics at the front and stops at the first used one. Usage counts
    // 0, 0, 4 give 2. Without the usage key, 0, 3, 0 gives 1, so the number is a group size only
    // while grouping is on.
    m_unusedCount = 0;
    while (m_unusedCount < m_arranged.size() && m_arranged[m_unusedCount]->timesUsed() == 0)
        ++m_unusedCount;
}

void GMEImagesController::reloadImages()
{
    loadImagesFromDB();
}

void GMEImagesController::loadImagesFromDB()
{
    // The items are built from m_arranged in the same order, so an index from the browser is valid
    // for both lists. Changing one list without the other would make drags and removals hit the
    // wrong graphic.
    arrange();
    m_imagesArray.clear();
    m_imagesArray.reserve(m_arranged.size());
    for (FrameImage* record : std::as_const(m_arranged))
        m_imagesArray.append(GMEImageItem(record));
    if (m_browserView)
        m_browserView->reloadData();
}

void GMEImagesController::selectFrameImage(FrameImage* frameImage)
{
    // The search covers the arranged records only, so a graphic hidden by the current filter is
    // not found and the selection stays as it was.
    const qsizetype index = frameImage ? m_arranged.indexOf(frameImage) : -1;
    if (index < 0 || !m_browserView)
        return;
    m_browserView->setSelectionIndexes({int(index)});
    m_browserView->scrollIndexToVisible(int(index));
}

// Browser data source

int GMEImagesController::numberOfItemsInImageBrowser(ImageBrowserView*)
{
    return int(m_imagesArray.size());
}

ImageBrowserView::Item GMEImagesController::imageBrowserItemAtIndex(ImageBrowserView*, int index)
{
    if (index < 0 || index >= m_imagesArray.size())
        return {};
    const GMEImageItem& item = m_imagesArray[index];
    return {item.imageUID(), item.imageRepresentation(), item.imageTitle()};
}

int GMEImagesController::numberOfGroupsInImageBrowser(ImageBrowserView*)
{
    return m_groupByUsage ? 2 : 1;
}

ImageBrowserView::Group GMEImagesController::imageBrowserGroupAtIndex(ImageBrowserView*, int index)
{
    const int count = int(m_imagesArray.size());
    if (!m_groupByUsage)
        return {tr("All images"), 0, count};
    // A group is a title, a first index and a count. With 10 items of which 4 are unused, the
    // groups are 0 with 4 and 4 with 6, so together they cover the list without overlap.
    const int unused = std::min(m_unusedCount, count);
    if (index == 0)
        return {tr("Unused"), 0, unused};
    return {tr("Used"), unused, count - unused};
}

QString GMEImagesController::frameImagesMimeType()
{
    return QStringLiteral("application/x-gildmark-frameimages");
}

QMimeData* GMEImagesController::writeItemsAtIndexes(const QList<int>& indexes) const
{
    QVariantList guids;
    // Sorting makes the dragged GUIDs follow the browser's order, whatever order the items were
    // selected in.
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    for (int index : sorted)
        if (index >= 0 && index < m_imagesArray.size())
            guids.append(m_imagesArray[index].imageID);
    // A null result means there is nothing to drag. Otherwise the new object has no parent, so the
    // caller has to take ownership.
    if (guids.isEmpty())
        return nullptr;
    const auto data = PropertyList::toData(guids, PropertyList::Format::Xml);
    if (!data)
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(frameImagesMimeType(), *data);
    return mime;
}

QStringList GMEImagesController::frameImageGUIDsFromMimeData(const QMimeData* data)
{
    QStringList guids;
    if (!data || !data->hasFormat(frameImagesMimeType()))
        return guids;
    const auto list = PropertyList::fromData(data->data(frameImagesMimeType()));
    // The payload is checked before use: data that is not a list gives no GUIDs, and entries that
    // are not strings are skipped. A list of "A", 7, "B" gives "A" and "B". Whether a record
    // exists for a GUID is not checked here.
    if (!list || list->metaType().id() != QMetaType::QVariantList)
        return guids;
    for (const QVariant& value : list->toList())
        if (value.metaType().id() == QMetaType::QString)
            guids.append(value.toString());
    return guids;
}

QMimeData* GMEImagesController::imageBrowserWriteItems(ImageBrowserView*, const QList<int>& indexes)
{
    return writeItemsAtIndexes(indexes);
}

void GMEImagesController::imageBrowserRemoveItems(ImageBrowserView*, const QList<int>& indexes)
{
    removeImagesAtIndexes(indexes);
}

// Dropping files in

Qt::DropAction GMEImagesController::allowDrop(const QMimeData* data) const
{
    // One acceptable file is enough to allow the whole drop; the import skips the unsuitable ones.
    for (const QString& path : localFilePaths(data))
        if (acceptsFileType(path))
            return Qt::CopyAction;
    return Qt::IgnoreAction;
}

Qt::DropAction GMEImagesController::draggingEntered(ImageBrowserView*, const QMimeData* data, QObject* source)
{
    // Qt gives a null source for drags from other applications, so the source is tested before it
    // is compared with the browser.
    if (source && source == m_browserView)
        return Qt::IgnoreAction; // never import our own items again
    return data && data->hasUrls() ? allowDrop(data) : Qt::IgnoreAction;
}

Qt::DropAction GMEImagesController::draggingUpdated(ImageBrowserView*, const QMimeData* data, QObject* source)
{
    if (source && source == m_browserView)
        return Qt::IgnoreAction;
    return allowDrop(data);
}

bool GMEImagesController::performDragOperation(ImageBrowserView*, const QMimeData* data, QObject* source)
{
    if (source && source == m_browserView)
        return false;
    // The import runs in the background, so true means the drop was taken, not that a file was
    // added; importFinished() gives the number.
    addImagesFromPathsArray(localFilePaths(data));
    return true;
}

// Importing

void GMEImagesController::addFrames()
{
    QWidget* window = m_browserView ? m_browserView->window() : nullptr;
    auto* panel = new QFileDialog(window, tr("Add Frame Graphics"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setMimeTypeFilters(QStringList{QStringLiteral("application/octet-stream")});
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    patterns.append(QStringLiteral("*.pdf"));
    panel->setNameFilter(tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    // The sheet's handler can run after this controller has been destroyed; the guarded pointer
    // then reads as null.
    QPointer<GMEImagesController> self(this);
    beginSheet(panel, window, [self, panel](int result) {
        if (!self || result != QDialog::Accepted)
            return;
        const QStringList files = panel->selectedFiles();
        if (!files.isEmpty())
            self->addImagesFromPathsArray(files);
    });
}

void GMEImagesController::addImagesFromPathsArray(const QStringList& paths)
{
    if (paths.isEmpty() || !m_library)
        return;
    struct Import {
        QList<FrameImage*> records; // main thread only
        QStringList copies;         // main thread only
        std::atomic<int> taken = 0;
    };
    // Shared by the worker and the finish block, so it lives until the last of them is released.
    auto import = std::make_shared<Import>();
    auto process = QMLongProcess::create();
    process->setTotalCount(paths.size());
    process->setWindowTitle(tr("Copying image files"));
    process->setProgressStringFormat(tr("Copying image %1 of %2"));
    QPointer<GMEImagesController> self(this);
    process->setProcessFinishedBlock([self, import] {
        if (!self)
            return;
        // The list is reloaded only when something was added, but importFinished() is emitted even
        // for a count of zero so that listeners can end their waiting state.
        if (import->taken > 0)
            self->loadImagesFromDB();
        emit self->importFinished(import->taken);
    });
    QMLongProcess* runner = process.get(); // kept alive by the run until it has finished
    // The worker gets its own copies of the types and the library pointer, so it need not read
    // this object's members from another thread.
    const QStringList types = m_fileTypes;
    ManagedObjectContext* library = m_library;
    process->runInBackground([self, import, runner, paths, library, types] {
        const qint64 total = paths.size();
        for (qint64 i = 0; i < total; ++i) {
            const QString path = paths[i];
            runner->setProgressCount(i + 1);
            // The values are captured by copy because this block may run after the loop has moved
            // on. Skipped files count too: the third of five reports 3 of 5 whether or not it is
            // imported.
            RunOnMainThread(false, [self, i, total] {
                if (self)
                    emit self->importProgressed(i + 1, total);
            });
            // The name test comes first, so files of other types are never opened for the picture
            // check.
            if (!typeAccepted(path, types))
                continue;
            if (!FrameImage::checkPictureFile(path))
                continue; // not a picture a frame can use
            // The block uses the loop's local variables by reference, so the worker must wait for
            // it to finish before taking the next path.
            RunOnMainThread(true, [&] {
                if (!self)
                    return;
                // The records become one undo step when the import ends.
                UndoManager::RegistrationDisabled quiet(library->undoManager());
                FrameImage* record = FrameImage::frameImageFromImageAtPath(path, library);
                if (!record)
                    return; // the copy failed
                import->records.append(record);
                import->copies.append(record->imagePath());
                ++import->taken;
            });
        }
        // Registered once after the loop, so undoing an import of five files with two skipped
        // removes all three records in one step. An import that added nothing leaves no undo step.
        RunOnMainThread(true, [&] {
            if (!self || import->records.isEmpty())
                return;
            const QList<FrameImage*> records = import->records;
            const QStringList copies = import->copies;
            UndoManager* undo = library->undoManager();
            // The undo stack can outlive this controller, hence the guarded pointer here too.
            undo->registerUndo([self, records, copies] {
                if (self)
                    self->undoImport(records, copies);
            });
            undo->setActionName(tr("Import Images"));
        });
    });
}

void GMEImagesController::undoImport(const QList<FrameImage*>& records, const QStringList& copies)
{
    // Deleting registers the records' return for redo; the copies go on the
    // list of files deleted at quit, and redo takes them off again.
    for (FrameImage* record : records)
        m_library->deleteObject(record);
    changeDeletionList(copies, true);
}

// Adds the paths to the list of files to delete or takes them off, and registers the opposite
// call. Run by an undo, that opposite call registers its own opposite in turn, so undo and redo
// keep the list in step with the records.
void GMEImagesController::changeDeletionList(const QStringList& paths, bool add)
{
    for (const QString& path : paths) {
        if (add)
            m_imagesToDeleteOnExit.insert(path);
        else
            m_imagesToDeleteOnExit.remove(path);
    }
    QPointer<GMEImagesController> self(this);
    if (UndoManager* undo = m_library ? m_library->undoManager() : nullptr)
        undo->registerUndo([self, paths, add] {
            if (self)
                self->changeDeletionList(paths, !add);
        });
}

// Removing

void GMEImagesController::removeSelectedImages()
{
    if (m_browserView)
        removeImagesAtIndexes(m_browserView->selectionIndexes());
}

void GMEImagesController::removeImagesAtIndexes(const QList<int>& indexes)
{
    if (!m_library)
        return;
    QList<FrameImage*> records;
    QStringList paths;
    for (int index : indexes) {
        // Skips indexes outside the list and repeated ones, so no record is deleted twice.
        if (index < 0 || index >= m_arranged.size() || records.contains(m_arranged[index]))
            continue;
        records.append(m_arranged[index]);
        const QString path = m_arranged[index]->imagePath();
        // A record without a usable path is still deleted; it just has no file to note.
        if (!path.isEmpty())
            paths.append(path);
    }
    if (records.isEmpty())
        return;
    // The paths were collected above while the records still existed; from here on only the list
    // of paths is needed for the files.
    changeDeletionList(paths, true);
    for (FrameImage* record : std::as_const(records))
        m_library->deleteObject(record);
    if (UndoManager* undo = m_library->undoManager())
        undo->setActionName(tr("Remove Images"));
    // m_arranged still points to the deleted records until this rebuild, so it has to come before
    // anything else reads the list.
    loadImagesFromDB();
    if (m_attributesController)
        m_attributesController->refresh(); // a shown image may be gone
}

void GMEImagesController::deleteRemovedFrameImages()
{
    const QString folder = FrameImage::imagesFolder(m_library);
    // Canonical paths are compared so that a symbolic link or a different spelling of the folder
    // still matches. A folder that does not exist gives an empty path, and the loop then skips
    // each file.
    const QString canonicalFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    for (const QString& path : std::as_const(m_imagesToDeleteOnExit)) {
        const QFileInfo file(path);
        // Only a file directly inside the graphics folder, named by a GUID that
        // no record of the library holds (a removal undone, or a record that
        // came back with a library update, keeps its file).
        if (canonicalFolder.isEmpty() || !file.exists() || QFileInfo(file.absolutePath()).canonicalFilePath() != canonicalFolder)
            continue;
        const QString guid = file.fileName();
        // The whole file name has to be the GUID. The lookup is made now, not at removal, because
        // records may have returned since then.
        if (!IsSafeGUID(guid) || FrameImage::frameImageWithGUID(guid, m_library))
            continue;
        QFile::remove(path); // a failure leaves the file; nothing else to do at quit
    }
    // The list is emptied even if some files were skipped or could not be removed, so a second
    // call does not try them again.
    m_imagesToDeleteOnExit.clear();
}

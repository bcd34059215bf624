/*
 * Runs the administrator's three library jobs: exporting changed records as property list files,
 * importing a v2 collection folder, and starting the web export. Opening the export window loads
 * the collections and sets the since date; every change of that date recounts the changed records,
 * refills the table and selects the rows to export. The table rows, m_collections and
 * m_countsOfItems share one index, so they must be rebuilt together and in that order. startExport
 * then turns the selected rows back into collections and writes what changed after m_dateSince.
 * Both windows are built together the first time either is needed.
 */
#include "GMAdminController.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "GMImportOldCollections.h"
#include "GMLibraryExporterForWeb.h"
#include "GuidCheck.h"
#include "LibraryUpdateProtocol.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "ViewExtras.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// The two identifiers select what tableObjectValue returns, and are also stored in the table's
// header items.
const QString kNameColumn = QStringLiteral("name");
const QString kCountColumn = QStringLiteral("count");
// Absent "AdminSinceDate": the reference date 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
// Caps the failure lines in the alert: with 25 failures, 20 are listed, followed by "... and 5
// more".
constexpr qsizetype kFailuresShown = 20;

// The comparison is strict: a record modified exactly at the since date is left out, and one a
// millisecond later is included.
bool changedAfter(const QDateTime& lastModified, const QDateTime& date)
{
    return lastModified.isValid() && lastModified > date; // a missing date never counts as later
}

void centre(QWidget* window)
{
    // The size has to be settled before the window is placed, or a later resize would put it off
    // centre.
    window->adjustSize();
    qm_centerOnPrimaryScreen(window);
}

// The date truncated to its whole second.
QDateTime wholeSecond(const QDateTime& date)
{
    // Going through whole seconds drops the milliseconds, so 12:00:05.900 becomes 12:00:05. Stamps
    // advance in steps of one second and have to start on one.
    const QDateTime utc = date.toUTC();
    return QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), QTimeZone::utc());
}

} // namespace

// The clock and the folder chooser are held as callables, so either can be replaced without
// touching the code that uses them. No window is created here.
GMAdminController::GMAdminController(ManagedObjectContext* moc, AlertPresenter& alerts, AppSettings& settings,
                                     QObject* parent)
    : QObject(parent), m_moc(moc), m_alerts(alerts), m_settings(settings), m_clock([] { return QDateTime::currentDateTimeUtc(); }),
      m_chooseFolder(FolderPanel::chooseFolder)
{
    m_countsOfItems.reserve(10);
}

GMAdminController::~GMAdminController()
{
    // Both windows are created without a parent, so Qt would not delete them with this object.
    // Their child widgets go with them, and deleting a window that was never built does nothing.
    delete m_importWindow;
    delete m_window;
}

void GMAdminController::createAdminMenu(QMenuBar* menuBar)
{
    // Without a menu bar no menu is made. The connections below use this object as receiver, so
    // they end when it is destroyed.
    if (!menuBar)
        return;
    // Mnemonics ('&') that no other menu title, nor another item here, uses.
    QMenu* menu = menuBar->addMenu(tr("&Admin"));
    menu->setObjectName(QStringLiteral("AdminMenu"));
    connect(menu->addAction(tr("&Export database updates")), &QAction::triggered, this,
            &GMAdminController::exportDatabaseUpdates);
    connect(menu->addAction(tr("&Import v2 Collection")), &QAction::triggered, this,
            &GMAdminController::importv2Collection);
    connect(menu->addAction(tr("Export frames for &web")), &QAction::triggered, this,
            &GMAdminController::exportFramesForWeb);
}

// ---- Windows ----

void GMAdminController::makeWindows()
{
    // m_window stands for both windows: once it is set, nothing is built again. That lets every
    // accessor and command call this method freely.
    if (m_window)
        return;
    auto* window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("AdminExportWindow"));
    window->setWindowTitle(tr("Export Database Updates"));
    qm_closeWithKeys(window);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);

    auto* dateRow = new QHBoxLayout;
    m_datePicker = new QDateTimeEdit(window);
    // The since date is kept in UTC, so the picker must show and return UTC as well; with local
    // time the chosen moment would shift by the zone offset.
    m_datePicker->setTimeSpec(Qt::UTC);
    m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd  HH:mm:ss"));
    m_datePicker->setCalendarPopup(true);
    // Qt's default minimum lies in 1752; without this line an earlier since date would be clamped
    // when shown.
    m_datePicker->setMinimumDateTime(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
    dateRow->addWidget(new QLabel(tr("Export the records changed after:"), window));
    dateRow->addWidget(m_datePicker);
    dateRow->addWidget(new QLabel(tr("UTC"), window));
    dateRow->addStretch();
    outer->addLayout(dateRow);
    // Only a change made by the user passes on to setDateSince; m_showingDate is set while that
    // method itself fills the picker.
    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (!m_showingDate)
            setDateSince(date.toUTC());
    });

    m_table = new QTableWidget(0, 2, window);
    m_table->setObjectName(QStringLiteral("collectionsTableView"));
    auto* nameHeader = new QTableWidgetItem(tr("Collection"));
    nameHeader->setData(Qt::UserRole, kNameColumn);
    auto* countHeader = new QTableWidgetItem(tr("Changed records"));
    countHeader->setData(Qt::UserRole, kCountColumn);
    m_table->setHorizontalHeaderItem(0, nameHeader);
    m_table->setHorizontalHeaderItem(1, countHeader);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In this mode a click toggles one row and leaves the others alone, so the preselection can be
    // adjusted row by row.
    m_table->setSelectionMode(QAbstractItemView::MultiSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setMinimumSize(440, 240);
    outer->addWidget(m_table, 1);

    auto* selectRow = new QHBoxLayout;
    auto* selectChanged = new QPushButton(tr("Select Collections with Changes"), window);
    connect(selectChanged, &QPushButton::clicked, this, &GMAdminController::selectAllNonZeroCountCollections);
    selectRow->addWidget(selectChanged);
    selectRow->addStretch();
    outer->addLayout(selectRow);

    auto* pathRow = new QHBoxLayout;
    m_path = new QLineEdit(window);
    m_path->setObjectName(QStringLiteral("pathTextField"));
    m_path->setPlaceholderText(tr("Folder of the update tree"));
    m_path->setText(m_settings.adminExportPath());
    // textEdited fires for typing but not for setText, so filling the field from the settings does
    // not write them back. Each keystroke is saved, even while the path is incomplete.
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString& text) { m_settings.setAdminExportPath(text); });
    auto* browse = new QPushButton(tr("Choose…"), window);
    connect(browse, &QPushButton::clicked, this, &GMAdminController::browseForTargetFolder);
    pathRow->addWidget(new QLabel(tr("Export to:"), window));
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    outer->addLayout(pathRow);

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel(window);
    // The status can contain a folder path; as plain text, characters such as < are shown as they
    // are instead of being read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_export = new QPushButton(tr("Export"), window);
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, [this] { startExport(); });
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_export);
    outer->addLayout(bottom);

    // A second top-level window without a parent, built along with the first, so the guard at the
    // top covers it too.
    auto* import = new QWidget(nullptr, Qt::Window);
    m_importWindow = import;
    import->setObjectName(QStringLiteral("AdminImportWindow"));
    import->setWindowTitle(tr("Import v2 Collection"));
    qm_closeWithKeys(import);
    auto* importLayout = new QVBoxLayout(import);
    importLayout->setContentsMargins(16, 14, 16, 14);
    importLayout->setSpacing(10);
    auto* explanation = new QLabel(tr("Choose a collection folder of the previous version: one folder per set, "
                                      "holding pictures named <frame>_<part>.<extension> "
                                      "(h, v; l, t, r, b; tl, tr, bl, br)."),
                                   import);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    importLayout->addWidget(explanation);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_author = new QLineEdit(import);
    m_author->setMinimumWidth(300);
    m_url = new QLineEdit(import);
    m_url->setPlaceholderText(tr("https://"));
    form->addRow(tr("Author:"), m_author);
    form->addRow(tr("URL:"), m_url);
    importLayout->addLayout(form);
    m_useAsCatalogRef = new QCheckBox(tr("Use the file name as the catalogue reference"), import);
    importLayout->addWidget(m_useAsCatalogRef);
    auto* importButtons = new QHBoxLayout;
    auto* start = new QPushButton(tr("Choose Folder and Import…"), import);
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &GMAdminController::browseAndStartImport);
    importButtons->addStretch();
    importButtons->addWidget(start);
    importLayout->addLayout(importButtons);
}

// Like the accessors that follow, this builds the windows on demand and does not show them, so a
// caller may ask for a widget before any menu command has run.
QWidget* GMAdminController::window()
{
    makeWindows();
    return m_window;
}

QWidget* GMAdminController::importWindow()
{
    makeWindows();
    return m_importWindow;
}

QDateTimeEdit* GMAdminController::datePicker()
{
    makeWindows();
    return m_datePicker;
}

QTableWidget* GMAdminController::collectionsTableView()
{
    makeWindows();
    return m_table;
}

QLineEdit* GMAdminController::pathTextField()
{
    makeWindows();
    return m_path;
}

QLineEdit* GMAdminController::author()
{
    makeWindows();
    return m_author;
}

QLineEdit* GMAdminController::URL()
{
    makeWindows();
    return m_url;
}

QCheckBox* GMAdminController::useAsCatalogRef()
{
    makeWindows();
    return m_useAsCatalogRef;
}

// ---- Export window ----

void GMAdminController::exportDatabaseUpdates()
{
    // The picker, path field and status label are filled below, so they must exist first.
    makeWindows();
    // The list first, so the preselection works on the collections shown.
    const auto fetched = fetchObjectsOfEntityNamed(m_moc, FrameCollection::entityName(),
                                                   {SortDescriptor{QStringLiteral("name"), true, {}}}, {});
    // The list is rebuilt on each opening and holds plain pointers to the store's objects. A
    // failed fetch leaves it empty, which gives an empty table. The cast relies on the fetch
    // asking for the collection entity only.
    m_collections.clear();
    for (ManagedObject* object : fetched.value_or(QList<ManagedObject*>()))
        m_collections.append(static_cast<FrameCollection*>(object));
    // This setting holds the start time of the last successful export, as saved by startExport.
    const QDateTime stored = m_settings.adminSinceDate();
    const QDateTime since = stored.isValid() ? stored.toUTC() : kReferenceDate;
    m_path->setText(m_settings.adminExportPath());
    m_status->clear();
    // Must come after m_collections is filled, since it counts over that list and builds the table
    // from it.
    setDateSince(since);
    // A window that is already open keeps the place the user gave it.
    if (!m_window->isVisible())
        centre(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Sets the date the export filters by and refreshes what depends on it. The counts come first
// because the table shows them, and the selection comes last because reloadTable clears it. Rows
// the user picked by hand are therefore lost when the date changes.
void GMAdminController::setDateSince(const QDateTime& date)
{
    m_dateSince = date;
    if (m_datePicker) {
        // Setting the picker emits dateTimeChanged, whose handler calls this method. The flag
        // stops that nested call, which would repeat the counting and the table work.
        m_showingDate = true;
        m_datePicker->setDateTime(date.toUTC());
        m_showingDate = false;
    }
    recalculateCountsOfItemsForDate(date);
    reloadTable();
    selectAllNonZeroCountCollections();
}

// Appends one count per collection, in the order of m_collections. A count is the collection
// itself if changed, plus its changed sets, plus the changed frames of all its sets: a changed
// collection with two changed sets and five changed frames gives 1 + 2 + 5 = 8.
void GMAdminController::recalculateCountsOfItemsForDate(const QDateTime& date)
{
    m_countsOfItems.clear();
    for (FrameCollection* collection : m_collections) {
        qint64 count = changedAfter(collection->lastModified(), date) ? 1 : 0;
        bool failed = false;
        for (FrameSet* set : collection->framesets()) {
            if (changedAfter(set->lastModified(), date))
                ++count;
            // Frames are counted even when their set is unchanged, as each record has a
            // modification date of its own. The outer lambda builds the predicate; set and date
            // are captured by value.
            const quint64 frames = countObjectsOfEntityNamed(m_moc, Frame::entityName(), [set, date] {
                return Predicate([set, date](const ManagedObject& o) {
                    const auto& frame = static_cast<const Frame&>(o);
                    return frame.frameset() == set && changedAfter(frame.lastModified(), date);
                });
            });
            // The error value is tested before adding, since it is a marker and not a number of
            // frames.
            if (frames == kCountError)
                failed = true;
            else
                count += qint64(frames);
        }
        // One failed count makes the whole row unknown: -1 replaces the partial sum, so the row
        // cannot pass for one with few or no changes.
        m_countsOfItems.append(failed ? -1 : count);
    }
}

QVariant GMAdminController::tableObjectValue(const QString& columnIdentifier, int row) const
{
    // A row outside the list gives an invalid QVariant, which reads as an empty text.
    if (row < 0 || row >= m_collections.size())
        return {};
    if (columnIdentifier == kNameColumn)
        return m_collections[row]->name();
    // Identifiers other than the name column's end up here. A row without a count gets the same -1
    // as a failed count and shows "?".
    const qint64 count = m_countsOfItems.value(row, -1);
    return count < 0 ? QVariant(QStringLiteral("?")) : QVariant(count);
}

void GMAdminController::reloadTable()
{
    if (!m_table)
        return;
    m_table->clearSelection();
    m_table->setRowCount(int(m_collections.size()));
    for (int row = 0; row < m_collections.size(); ++row) {
        // setItem takes ownership of the new item and deletes the one it replaces, so refilling
        // the table leaks nothing.
        m_table->setItem(row, 0, new QTableWidgetItem(tableObjectValue(kNameColumn, row).toString()));
        auto* count = new QTableWidgetItem(tableObjectValue(kCountColumn, row).toString());
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 1, count);
    }
}

// Replaces the current selection, whether called after a date change or from the button. The rows
// are collected first and applied in one step.
void GMAdminController::selectAllNonZeroCountCollections()
{
    if (!m_table)
        return;
    QItemSelection selection;
    // The test is for non-zero, not positive: a row with an unknown count (-1) is selected too, so
    // its possible changes are not left out silently.
    for (int row = 0; row < m_countsOfItems.size() && row < m_table->rowCount(); ++row)
        if (m_countsOfItems[row] != 0)
            selection.select(m_table->model()->index(row, 0), m_table->model()->index(row, 1));
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void GMAdminController::setFolderChooser(FolderPanel::Chooser chooser)
{
    // An empty chooser brings back the standard folder panel, so m_chooseFolder can be called
    // without a check.
    m_chooseFolder = chooser ? std::move(chooser) : FolderPanel::chooseFolder;
}

void GMAdminController::browseForTargetFolder()
{
    makeWindows();
    // The answer may arrive after the window is gone, so the callback holds a guarded pointer to
    // the field and does not capture this object.
    QPointer<QLineEdit> path = m_path;
    AppSettings* settings = &m_settings; // outlives the tools and their folder panels
    m_chooseFolder(m_window, m_path->text(), tr("Choose the folder of the update tree"),
                   [path, settings](const QString& folder) {
                       // Saved explicitly, because setText does not emit textEdited. The choice is
                       // kept even if the field no longer exists.
                       settings->setAdminExportPath(folder);
                       if (path)
                           path->setText(folder);
                   });
}

QString GMAdminController::filenameWithDate(const QDateTime& date, const QString& guid)
{
    // The name format is defined in LibraryUpdateProtocol alone; the export takes its stamped
    // names from here.
    return LibraryUpdateProtocol::filenameWithDate(date, guid);
}

// Writes the changed records of the selected collections, then the frame images, and both shows
// and returns the result. A missing target folder ends it at once; a record that cannot be written
// is noted and the rest go on.
GMAdminController::ExportResult GMAdminController::startExport()
{
    makeWindows();
    ExportResult result;
    // Read once, before any record is looked at: this moment becomes the next since date, so a
    // record changed while the export runs counts as later than it.
    const QDateTime now = m_clock().toUTC();
    result.root = QDir::cleanPath(m_path->text().trimmed());

    QList<FrameCollection*> chosen;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    QList<int> rowNumbers;
    for (const QModelIndex& index : rows)
        rowNumbers.append(index.row());
    // selectedRows need not come in table order. Sorting gives the order by name, so records are
    // stamped in the same sequence however the rows were clicked.
    std::sort(rowNumbers.begin(), rowNumbers.end());
    for (int row : rowNumbers)
        if (row < m_collections.size())
            chosen.append(m_collections[row]);

    const QString rootText = m_path->text().trimmed();
    // The text as typed is checked, since a relative path would be resolved against the program's
    // current directory.
    if (rootText.isEmpty() || !QDir::isAbsolutePath(rootText)) {
        result.failures.append(tr("Choose the folder to export to."));
        showExportResult(result);
        return result;
    }
    const QDir root(result.root);
    namespace Protocol = LibraryUpdateProtocol;
    // The folders are made before anything is written, so an unusable target fails without leaving
    // a partial set of records. mkpath also succeeds for a folder that already exists.
    for (const QString& sub : {Protocol::kCollectionsFolder, Protocol::kSetsFolder, Protocol::kFramesFolder,
                               Protocol::kFrameImagesFolder}) {
        if (!root.mkpath(sub)) {
            result.failures.append(
                tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(root.filePath(sub))));
            showExportResult(result);
            return result;
        }
    }

    // From here to the matching restore there is no return; one added in between would leave the
    // wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each record file gets its own second, later than any stamp an earlier export used.
    QDateTime stamp = wholeSecond(now);
    // Stamps can run ahead of the clock, as each record takes a second: 90 records from 12:00:00
    // end at 12:01:29. If the next export starts at 12:00:40, its first stamp is 12:01:30 and not
    // 12:00:40.
    const QDateTime lastStamp = m_settings.adminLastExportStamp();
    if (lastStamp.isValid())
        stamp = std::max(stamp, wholeSecond(lastStamp).addSecs(1));

    // Writes one record and returns true only if its file was written, so callers count on that
    // result. Name and kind serve the failure messages. An unstamped record is named by its GUID
    // alone and uses up no second.
    auto write = [&](const QString& folder, const QString& kind, const QString& name, const QString& guid,
                     const QVariantMap& dictionary, bool stamped) -> bool {
        // The GUID becomes part of a path, so it is checked before a name is built. A refused
        // record takes no stamp.
        if (!IsSafeGUID(guid)) {
            // The three values are filled in by one arg call, so a "%2" inside a record's name is
            // not taken for a placeholder.
            result.failures.append(tr("%1 \"%2\": its GUID \"%3\" cannot be a file name").arg(kind, name, guid));
            return false;
        }
        const QString fileName = stamped ? filenameWithDate(stamp, guid) : guid;
        // The stamp moves on before the write is tried. A failed write thus uses up its second,
        // and no later record gets the same one.
        if (stamped) {
            if (!result.firstStamp.isValid())
                result.firstStamp = stamp;
            result.lastStamp = stamp;
            stamp = stamp.addSecs(1);
        }
        QString error;
        if (!PropertyList::toFile(dictionary, root.filePath(folder + QLatin1Char('/') + fileName),
                                  PropertyList::Format::Xml, &error)) {
            result.failures.append(tr("%1 \"%2\": %3").arg(kind, name, error));
            return false;
        }
        return true;
    };

    // Collections come first, then sets, then frames, so with rising stamps a parent written in
    // this run is stamped earlier than its children. The && keeps unchanged records from reaching
    // write, where they would take a stamp.
    for (FrameCollection* collection : chosen)
        if (changedAfter(collection->lastModified(), m_dateSince)
            && write(Protocol::kCollectionsFolder, tr("Collection"), collection->name(), collection->guid(),
                     collection->asDictionary(), true))
            ++result.collections;
    // A changed set is written even if its collection is not, since each is tested against its own
    // date.
    for (FrameCollection* collection : chosen)
        for (FrameSet* set : collection->framesets())
            if (changedAfter(set->lastModified(), m_dateSince)
                && write(Protocol::kSetsFolder, tr("Set"), set->name(), set->guid(), set->asDictionary(), true))
                ++result.sets;
    const QDateTime since = m_dateSince;
    for (FrameCollection* collection : chosen) {
        // One fetch per collection, reaching it through the frame's set; a frame without a set
        // matches no collection.
        const auto frames = fetchObjectsOfEntityNamed(m_moc, Frame::entityName(), [collection, since] {
            return Predicate([collection, since](const ManagedObject& o) {
                const auto& frame = static_cast<const Frame&>(o);
                return frame.frameset() && frame.frameset()->framecollection() == collection
                    && changedAfter(frame.lastModified(), since);
            });
        });
        // Recording the failure keeps the export from counting as complete, while the remaining
        // collections are still written.
        if (!frames) {
            result.failures.append(tr("The frames of \"%1\" could not be read.").arg(collection->name()));
            continue;
        }
        for (ManagedObject* object : *frames) {
            auto* frame = static_cast<Frame*>(object);
            if (write(Protocol::kFramesFolder, tr("Frame"), frame->name(), frame->guid(), frame->asDictionary(), true))
                ++result.frames;
        }
    }
    // Neither the selected rows nor the since date limits the images. They are written without a
    // stamp, so an image keeps the same file name from one export to the next.
    const auto images = fetchObjectsOfEntityNamed(m_moc, FrameImage::entityName(), {});
    if (!images)
        result.failures.append(tr("The frame images could not be read."));
    for (ManagedObject* object : images.value_or(QList<ManagedObject*>())) {
        auto* image = static_cast<FrameImage*>(object);
        if (write(Protocol::kFrameImagesFolder, tr("Frame image"), image->filename(), image->guid(),
                  image->asDictionary(), false))
            ++result.frameImages;
    }

    QApplication::restoreOverrideCursor();
    // Saved even when the export failed, because files with these stamps may already be in the
    // folder and the next run must start after them.
    if (result.lastStamp.isValid())
        m_settings.setAdminLastExportStamp(result.lastStamp);
    // The date moves only after success, so a repeated export covers the same records again, under
    // later stamps. The open window keeps its own date; the new one is read when the export
    // command is next chosen.
    if (result.succeeded())
        m_settings.setAdminSinceDate(now);
    showExportResult(result);
    return result;
}

void GMAdminController::showExportResult(const ExportResult& result)
{
    // The path is filled in last: chained arg calls scan the text again, and a "%" followed by a
    // digit in a folder name could otherwise be replaced by a count.
    const QString written = tr("%1 collections, %2 sets, %3 frames and %4 frame images written to %5.")
                                .arg(result.collections)
                                .arg(result.sets)
                                .arg(result.frames)
                                .arg(result.frameImages)
                                .arg(QDir::toNativeSeparators(result.root));
    if (m_status)
        m_status->setText(result.succeeded() ? written : tr("Export failed: %1 problems.").arg(result.failures.size()));
    if (result.succeeded()) {
        m_alerts.show(tr("Export finished"), written, {}, AlertPresenter::Style::Informational);
        return;
    }
    // The counts are given on failure too, as the other records were still written.
    QString message = written + QStringLiteral("\n\n") + tr("Not written:") + QLatin1Char('\n')
        + result.failures.mid(0, kFailuresShown).join(QLatin1Char('\n'));
    if (result.failures.size() > kFailuresShown)
        message += QLatin1Char('\n') + tr("... and %1 more").arg(result.failures.size() - kFailuresShown);
    message += QStringLiteral("\n\n") + tr("The since date was left unchanged; do not publish this tree.");
    m_alerts.show(tr("Export failed"), message, {}, AlertPresenter::Style::Warning);
}

// ---- Import ----

void GMAdminController::importv2Collection()
{
    makeWindows();
    centre(m_window); // loaded and placed, not shown
    // Author and check box start afresh each time the command is chosen; the URL field keeps its
    // last text.
    m_author->setText(kDefaultAuthor);
    m_useAsCatalogRef->setChecked(false);
    if (!m_importWindow->isVisible())
        centre(m_importWindow);
    m_importWindow->show();
    m_importWindow->raise();
    m_importWindow->activateWindow();
}

void GMAdminController::browseAndStartImport()
{
    makeWindows();
    // The panel may answer after this object is destroyed; the guarded pointer is then null and
    // the import is skipped.
    QPointer<GMAdminController> self(this);
    m_chooseFolder(m_importWindow, QString(), tr("Choose the collection folder to import"),
                   [self](const QString& folder) {
                       if (!self)
                           return;
                       // A new importer serves each import and lives only for this callback, so
                       // its report must be read before the end. The fields are read when the
                       // folder is chosen, not when the button is pressed.
                       GMImportOldCollections importer(self->m_alerts, self->m_settings);
                       importer.setMoc(self->m_moc);
                       importer.setAuthor(self->m_author->text());
                       importer.setURL(self->m_url->text().trimmed());
                       importer.setUseFilenameAsCatalogRef(self->m_useAsCatalogRef->isChecked());
                       QApplication::setOverrideCursor(Qt::WaitCursor);
                       const bool imported = importer.importCollectionFromPath(folder);
                       // Restored before the alert, so the message does not appear under a wait
                       // cursor.
                       QApplication::restoreOverrideCursor();
                       // Only a successful import is reported here; skipped items turn the message
                       // into a warning.
                       if (imported)
                           self->m_alerts.show(tr("Import finished"), importer.reportText(), {},
                                               importer.report().skipped.isEmpty()
                                                   ? AlertPresenter::Style::Informational
                                                   : AlertPresenter::Style::Warning);
                   });
}

// ---- Web export ----

void GMAdminController::exportFramesForWeb()
{
    // The exporter can outlive this call, so it is created on the heap with this object as parent
    // and is destroyed with it at the latest.
    auto* exporter = new GMLibraryExporterForWeb(m_moc, m_alerts, m_settings, this);
    exporter->setFolderChooser(m_chooseFolder);
    // Connected before the export starts, so an early finish is not missed. deleteLater is used
    // because the exporter is still running its own code when it emits the signal.
    connect(exporter, &GMLibraryExporterForWeb::finished, exporter, &QObject::deleteLater);
    exporter->exportLibrary(QApplication::activeWindow());
}

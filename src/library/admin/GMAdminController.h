#pragma once

#include "AdminTools.h"
#include "FolderPanel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class AlertPresenter;
class AppSettings;
class FrameCollection;
class ManagedObjectContext;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTableWidget;
class QWidget;

// The hidden admin tools: the "Admin" menu and its three tools. The export of
// library updates writes the records of the chosen collections changed after
// a date into an update tree of the library server's layout
//   root/Collections/<stamp>-<GUID>, root/Sets/..., root/Frames/...,
//   root/FrameImages/<GUID>
// stamping each record file with its own UTC second, in the order
// collections, sets, frames. A GUID that is not a safe file name is never
// written; every file is written whole or not at all; the end reports what
// was written and what failed. The since date ("AdminSinceDate") moves on only
// after an export without failures, and stamps never repeat across exports:
// each export starts one second after the last stamp any export used
// ("AdminLastExportStamp") when that is later than now. Main thread only.
class GMAdminController : public QObject, public AdminTools {
    Q_OBJECT
public:
    static inline const QString kDefaultAuthor = QStringLiteral("Tolvane Software");

    struct ExportResult {
        QString root;
        int collections = 0;
        int sets = 0;
        int frames = 0;
        int frameImages = 0;
        QStringList failures;
        QDateTime firstStamp; // invalid when nothing was stamped
        QDateTime lastStamp;
        bool succeeded() const { return failures.isEmpty(); }
    };

    // The reports of exports and imports are shown through `alerts`; the
    // export's folder, dates and stamps are kept in `settings`.
    GMAdminController(ManagedObjectContext* moc, AlertPresenter& alerts, AppSettings& settings,
                      QObject* parent = nullptr);
    ~GMAdminController() override;

    ManagedObjectContext* moc() const { return m_moc; }

    // Appends the "Admin" menu: "Export database updates", "Import v2
    // Collection", "Export frames for web".
    void createAdminMenu(QMenuBar* menuBar) override;

    // Menu actions.
    void exportDatabaseUpdates(); // opens the export window
    void importv2Collection();    // opens the import window
    void exportFramesForWeb();    // a new web exporter asks for its folder

    QDateTime dateSince() const { return m_dateSince; }
    // Stores the date, recounts, reloads the table and selects the rows with changes.
    void setDateSince(const QDateTime& date);
    void recalculateCountsOfItemsForDate(const QDateTime& date);
    // Selects exactly the rows whose count is not 0 (an unknown count counts as changes).
    void selectAllNonZeroCountCollections();
    void browseForTargetFolder();
    // Writes the export (the chosen rows, below the path field's folder) and reports it.
    ExportResult startExport();
    // "<stamp>-<GUID>".
    static QString filenameWithDate(const QDateTime& date, const QString& guid);
    void browseAndStartImport();

    const QList<FrameCollection*>& collections() const { return m_collections; }
    // Per row: the number of changed records; -1 when the count failed.
    const QList<qint64>& countsOfItems() const { return m_countsOfItems; }
    // The table's value for a column ("name" or "count") and row.
    QVariant tableObjectValue(const QString& columnIdentifier, int row) const;

    // The windows and their controls (made on first use).
    QWidget* window();
    QWidget* importWindow();
    QDateTimeEdit* datePicker();
    QTableWidget* collectionsTableView();
    QLineEdit* pathTextField();
    QLineEdit* author();
    QLineEdit* URL();
    QCheckBox* useAsCatalogRef();

    // The clock of the export stamps (the current time unless replaced).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // What asks for folders (the folder dialog unless its maker gives another;
    // an empty one restores it); the web exporters it makes ask the same way.
    void setFolderChooser(FolderPanel::Chooser chooser);

private:
    void makeWindows();
    void reloadTable();
    void showExportResult(const ExportResult& result);

    ManagedObjectContext* m_moc = nullptr;
    AlertPresenter& m_alerts;
    AppSettings& m_settings;
    QList<FrameCollection*> m_collections;
    QList<qint64> m_countsOfItems;
    QDateTime m_dateSince;
    std::function<QDateTime()> m_clock;
    FolderPanel::Chooser m_chooseFolder;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_importWindow;
    QDateTimeEdit* m_datePicker = nullptr;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_author = nullptr;
    QLineEdit* m_url = nullptr;
    QCheckBox* m_useAsCatalogRef = nullptr;
    bool m_showingDate = false;
};

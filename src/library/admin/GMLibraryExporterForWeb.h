#pragma once

#include "FolderPanel.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class AlertPresenter;
class AppSettings;
class FrameCollection;
class ManagedObjectContext;
class QWidget;

// Writes the icons of the whole frame library as PNG files for a web page:
//   "Gildmark Library <year>-<month>-<day>"/<collection>/CollectionIcon.png
//                                          <collection>/<set>/SetIcon.png
//                                          <collection>/<set>/<frame>-icon.png
// The records are copied on the main thread; the pictures are converted and
// written in the background with a progress panel. Every name is made safe
// before it becomes a path (SafeFileNames), every file is written whole or
// not at all, and the end reports what was written and what failed, then
// shows the folder. One exporter serves one export.
class GMLibraryExporterForWeb : public QObject {
    Q_OBJECT
public:
    struct FrameItem {
        QString name;
        QImage icon;
    };
    struct SetItem {
        QString name;
        QString iconPath; // the icon record's picture file; empty without an icon
        QList<FrameItem> frames;
    };
    struct CollectionItem {
        QString name;
        QString iconPath;
        QList<SetItem> sets;
    };
    struct Result {
        QString folder;
        int files = 0;
        QStringList failures;
    };

    // The report at the end is shown through `alerts`; the folder last chosen
    // is kept in `settings`, which outlive the exporter.
    GMLibraryExporterForWeb(ManagedObjectContext* moc, AlertPresenter& alerts, AppSettings& settings,
                            QObject* parent = nullptr);
    ~GMLibraryExporterForWeb() override;

    // Asks for the folder (starting in "AdminExportPath", which then keeps the
    // choice) modal to the window, then exports there. Cancel does nothing.
    void exportLibrary(QWidget* window = nullptr);
    // Starts the export below the folder and returns; finished() follows.
    void startExportAtURL(const QUrl& folder);

    // "Gildmark Library 2013-5-7": the date without leading zeros.
    static QString exportFolderName(const QDate& date);
    // The library's collections, sets and frames as plain copies, by name.
    static QList<CollectionItem> snapshot(ManagedObjectContext* moc);

    // One level of the tree each (background); failures are added to the result.
    static void exportCollection(const CollectionItem& collection, const QString& folder, Result& result);
    static void exportFrameSet(const SetItem& set, const QString& folder, Result& result);
    static void exportFrame(const FrameItem& frame, const QString& fileName, const QString& folder, Result& result);

    const Result& result() const { return m_result; }
    bool isRunning() const { return m_running; }

    // The clock that dates the folder (local time; the current time unless replaced).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // What shows the finished folder (the desktop's file manager unless its
    // maker gives another; an empty one restores it).
    void setRevealer(std::function<void(const QString& folder)> revealer);
    // What asks for the export folder (the folder dialog unless its maker
    // gives another; an empty one restores it).
    void setFolderChooser(FolderPanel::Chooser chooser);

signals:
    void finished();

private:
    void report();

    ManagedObjectContext* m_moc = nullptr;
    AlertPresenter& m_alerts;
    AppSettings& m_settings;
    std::function<QDateTime()> m_clock;
    std::function<void(const QString& folder)> m_revealer;
    FolderPanel::Chooser m_chooseFolder;
    Result m_result;
    bool m_running = false;
};

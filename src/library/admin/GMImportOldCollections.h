#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class AlertPresenter;
class AppSettings;
class FrameSet;
class ManagedObjectContext;

// Imports a collection folder of the previous major version: one subfolder
// per set, and in each set folder the pictures of its frames, named
// "<frame>_<part>.<extension>" (Oak_l.png is the left side of the frame Oak).
// Each frame's type follows from the parts it has. Entries are taken in name
// order. Only regular files and folders that lie inside the chosen folder are
// read: a link is never followed. A link, a file that is not a picture (by
// the one check the frame editor makes too, FrameImage::checkPictureFile), a
// frame whose parts give no known type, an entry that is not a folder where a
// set is expected and a picture that cannot be copied in are skipped and
// listed in the report, and the import goes on. Main thread only.
class GMImportOldCollections {
public:
    // The web address given to imported collections unless the setting
    // "AdminImportCollectionURL" holds another.
    static inline const QString kDefaultCollectionURL = QStringLiteral("https://www.gildmark.app/");

    struct Report {
        QString collectionName;
        int sets = 0;
        int frames = 0;
        int images = 0;
        QStringList skipped; // "<set>/<entry>: why"
    };

    // A folder that cannot be read is told about through `alerts`; the
    // collections' address comes from `settings`.
    GMImportOldCollections(AlertPresenter& alerts, const AppSettings& settings);

    QString author() const { return m_author; }
    void setAuthor(const QString& author) { m_author = author; }
    QString URL() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }
    bool useFilenameAsCatalogRef() const { return m_useFilenameAsCatalogRef; }
    void setUseFilenameAsCatalogRef(bool use) { m_useFilenameAsCatalogRef = use; }
    ManagedObjectContext* moc() const { return m_moc; }
    void setMoc(ManagedObjectContext* moc) { m_moc = moc; }
    // The clock that stamps "lastModified" (the current time unless replaced).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Imports the folder as a new collection. Answers false (after presenting
    // the error) when the folder cannot be read or there is no library;
    // otherwise true, with anything left out listed in report().
    bool importCollectionFromPath(const QString& path);
    // Imports the frames of one set folder into the set; false when the folder
    // cannot be read.
    bool importSet(FrameSet* set, const QString& path);

    const Report& report() const { return m_report; }
    // A summary for the user: what was imported and what was left out.
    QString reportText() const;

    // The frame type named by the parts present (part -> file): "Full frame"
    // for h or v, "Moulding with corners" for a corner, "Moulding" for a side,
    // "Unknown" otherwise.
    static QString typeOfFrame(const QMap<QString, QString>& parts);
    // The text before the first "_" of the file name; null without "_".
    static QString frameNameFromFilename(const QString& filename);
    // The text after the first "_" of the file name without its extension; null without "_".
    static QString suffixFromFilename(const QString& filename);
    // Image attribute name -> part.
    static const QList<QPair<QString, QString>>& attributeParts();

private:
    void skip(const QString& where, const QString& why);

    AlertPresenter& m_alerts;
    const AppSettings& m_settings;
    QString m_author;
    QString m_url;
    bool m_useFilenameAsCatalogRef = false;
    ManagedObjectContext* m_moc = nullptr;
    std::function<QDateTime()> m_clock;
    Report m_report;
};

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The images a library update has put into the frame-graphics folder whose
// records may not have reached the disk yet. A hidden file in that folder lists
// their GUIDs, one a line, each written before its image file takes its name,
// and is emptied once the library has been saved. When the program ended
// before that save (killed, crashed, power gone), the next start removes the
// listed images that have no record, and the downloads left half-way (hidden
// temporaries), so no image file of an update stays without its record; each
// update does the same before it downloads anything. Used by one thread at a
// time: the start-up removal ends before an update starts.
class DownloadedImagesJournal {
public:
    static inline const QString kFileName = QStringLiteral(".update-downloads");
    // The start of the temporary names downloads are written under.
    static inline const QString kTemporaryPrefix = QStringLiteral(".download-");

    explicit DownloadedImagesJournal(QString folder);

    // Notes an image before its file takes its name; false when the note could
    // not be written (the image is then not kept).
    bool add(const QString& guid);
    // The library with every listed image's record has been saved.
    void clear();
    // The GUIDs listed (safe file names only).
    QStringList guids() const;

    // Removes the temporaries and every listed image that withRecords (given
    // the listed GUIDs, answering those that have a record) leaves out; the
    // others stay listed until the next clear(). Answers the removed images' GUIDs.
    QStringList removeLeftovers(const std::function<QSet<QString>(const QStringList& guids)>& withRecords);

private:
    QString path() const;

    QString m_folder;
};

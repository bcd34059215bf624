#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <ctime>

// The record files of one folder of an update tree ("<catalogue>/Frames"),
// in publication order, kept in memory so that a request costs the same
// whatever the size of the catalogue. Each use looks whether the folder has
// changed (its modification time, or the folder its path leads to) and lists
// it again if so; a large folder at most once a second, so that a catalogue
// being copied in costs its clients little. The folder is listed only when it
// lies inside the boundary, links followed, and so is each name that is a link.
// When the process has no file descriptor or memory to open the folder, the
// listing it had is kept and the folder is listed again at the next use.
class RecordFolderListing {
public:
    RecordFolderListing() = default;
    // boundary: a resolved path (no links) the folder and its files must lie
    // in. Listed afresh when either differs from before.
    void setFolder(const QString& folder, const QString& boundary);

    // The valid record file names, stamp first, so text order is publication order.
    const QStringList& names();
    // Those published strictly after the stamp.
    qsizetype countAfter(const QString& stamp);
    QStringList namesAfter(const QString& stamp);
    // The newest name with the GUID; empty when there is none.
    QString newestWithGUID(const QString& guid);
    // After one of the above: the folder could not be listed for want of a
    // file descriptor or memory, and had never been listed before (the
    // answers are empty).
    bool unavailable() const { return m_unavailable; }

    // A folder with more names than this is listed again at most once a second.
    static constexpr qsizetype kLargeFolder = 1000;

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };
    void refresh();
    // False when the folder could not be opened for want of a descriptor or memory.
    bool list(QStringList& names) const;
    // The first name published after the stamp.
    qsizetype firstAfter(const QString& stamp) const;

    QString m_folder;
    QString m_boundary;
    bool m_listed = false;
    Stamp m_stamp;
    // The folder changed so shortly before it was listed that a further
    // change might show the same modification time: it is listed again.
    bool m_settled = false;
    QElapsedTimer m_listedAt;
    QStringList m_names;
    QHash<QString, qsizetype> m_newest; // GUID -> index in m_names, made when first asked
    bool m_indexed = false;
    bool m_unavailable = false;
};

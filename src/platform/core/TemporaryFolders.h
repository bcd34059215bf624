#pragma once

#include <QString>
#include <QStringList>

// Folders for files the program hands to others (a dragged-out picture, a
// picture shared with another application, a promised file being received):
// each use gets a fresh folder under the temporary directory, named by a
// globally unique string. Folders are removed when the owner says so, and any
// still present when the application quits are removed then.
// Main thread only.
class TemporaryFolders {
public:
    // Makes a new empty folder and answers its path; an empty string when it
    // cannot be made.
    static QString makeFolder();
    // Removes the folder with its content now (only folders made here).
    static void removeFolder(const QString& path);
    // The folders made here that still exist.
    static QStringList folders();
    // Removes every folder made here (also run when the application quits).
    static void removeAll();
};

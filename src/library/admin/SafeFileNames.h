#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Names of one folder's entries made from record names: every name stays a
// single entry inside the folder (no separators, no "." or "..", no leading
// dot, no control characters, never empty, not too long), and no two entries
// get the same name, compared without case so the folder also survives a
// case-insensitive disk.
class SafeFileNames {
public:
    // `reserved`: names already used in the folder.
    explicit SafeFileNames(const QStringList& reserved = {});

    // The name made safe, with the suffix appended ("Oak" + "-icon.png"), and
    // " 2", " 3"... before the suffix when it is already taken.
    QString uniqueName(const QString& name, const QString& suffix = QString());

    // The name made safe on its own ("Untitled" when nothing is left of it).
    static QString sanitized(const QString& name);

private:
    QSet<QString> m_taken; // case-folded
};

#pragma once

#include <QMutex>
#include <QSettings>
#include <QVariant>
#include <memory>

// The user defaults: values written by the program live in QSettings
// (organisation "Gildmark", application "Gildmark"); registered defaults answer
// for every key that has not been written. Keys keep the names the program has
// always used ("OutputImageQuality", "LibraryCheckAtStartup", ...).
//
// The values are read once, when the store is made, and kept in memory: reads
// and writes answer at once. What is written reaches the file on a worker
// (QSettings syncs to disk under a lock file, which can take a tenth of a
// second on a busy disk): changes made while a write is under way go in the
// next one, in the order they were made. Whatever is still to be written is
// written when the store goes away.
// Thread-safe.
class UserDefaults {
public:
    // A store over an explicit settings file (tests, tools).
    explicit UserDefaults(const QString& iniPath);
    UserDefaults();
    ~UserDefaults();

    // Merges these values into the registered defaults (later calls win).
    void registerDefaults(const QVariantMap& defaults);

    // The written value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool hasWrittenValue(const QString& key) const;

    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;        // "YES", "true" and non-zero numbers are true
    qint64 integerForKey(const QString& key) const;   // 0 when absent or not a number
    double doubleForKey(const QString& key) const;    // 0 when absent or not a number

    void setValue(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // Writes what is still to be written now, on the calling thread, and
    // waits for the disk (tools and tests; the program never needs it).
    void synchronize();

private:
    struct File;

    void changed(const QString& key, const QVariant& value);

    mutable QMutex m_mutex;
    QVariantMap m_values; // what has been written, as the program sees it
    QVariantMap m_registered;
    std::shared_ptr<File> m_file;
};

#pragma once

#include <QMutex>
#include <QSettings>
#include <QVariant>
#include <memory>

// The user defaults: values written by the program live in QSettings
// (organisation "Gildmark", application "Gildmark"); registered defaults answer
// for every key that has not been written. Keys keep the names the program has
// always used ("OutputImageQuality", "LibraryCheckAtStartup", ...).
// Thread-safe.
class UserDefaults {
public:
    static UserDefaults& standard();

    // A store over an explicit settings file (tests, tools).
    explicit UserDefaults(const QString& iniPath);
    UserDefaults();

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
    void synchronize();

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

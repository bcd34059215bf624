/*
 * Serves settings from two in-memory maps and passes changes on to a settings file. A change goes
 * into m_values under m_mutex, then through changed() into the pending map of the shared File,
 * which has its own locks, so readers do not wait for the disk. One queued write() then takes
 * everything pending at once; synchronize() and the destructor call the same write() directly.
 */
#include "UserDefaults.h"

#include "WorkerGuard.h"

#include <QMap>
#include <QMutexLocker>

// The settings file and the changes not yet in it. A write takes the changes
// while it holds the file, so writes reach the file in the order they were
// taken; a QSettings is made for each write on the thread that writes, so its
// own deferred sync never runs on another thread.
struct UserDefaults::File {
    QString path;
    QSettings::Format format = QSettings::IniFormat;
    QMutex writing;              // held for a whole write
    QMutex mutex;                // guards the two below
    QMap<QString, QVariant> pending; // an invalid value removes the key
    bool scheduled = false;

    void write()
    {
        // Taken before the changes are, and held until sync() returns: a second writer waits here,
        // so it cannot put newer values in the file ahead of older ones.
        QMutexLocker hold(&writing);
        QMap<QString, QVariant> changes;
        {
            QMutexLocker lock(&mutex);
            // Swapping keeps the inner lock short, so changed() can go on adding entries during
            // the slow part.
            changes.swap(pending);
            // Cleared together with the swap: a change that comes after this point queues a write
            // of its own instead of relying on this one.
            scheduled = false;
        }
        if (changes.isEmpty())
            return;
        QSettings settings(path, format);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                settings.setValue(it.key(), it.value());
            else
                settings.remove(it.key());
        }
        settings.sync();
    }
};

namespace {

QVariantMap valuesOf(QSettings& settings)
{
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

UserDefaults::UserDefaults() : m_file(std::make_shared<File>())
{
    QSettings settings(QStringLiteral("Gildmark"), QStringLiteral("Gildmark"));
    // This QSettings is used only to find the location and format and to load the values; write()
    // later opens the same file by its path.
    m_file->path = settings.fileName();
    m_file->format = settings.format();
    m_values = valuesOf(settings);
}

UserDefaults::UserDefaults(const QString& iniPath) : m_file(std::make_shared<File>())
{
    m_file->path = iniPath;
    QSettings settings(iniPath, QSettings::IniFormat);
    m_values = valuesOf(settings);
}

UserDefaults::~UserDefaults()
{
    // A write still queued then finds nothing left to write.
    m_file->write();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto written = m_values.constFind(key);
    // A written value hides the registered one even when it is false, 0 or an empty string.
    if (written != m_values.cend())
        return *written;
    return m_registered.value(key);
}

bool UserDefaults::hasWrittenValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Values read back from an INI file arrive as text, so a stored true is recognised here by its
    // spelling; "0", "no" and an empty string all give false.
    const QString text = v.toString().trimmed();
    if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0.0;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    bool ok = false;
    const double number = v.toString().toDouble(&ok);
    // The fraction is cut off, not rounded: "2.9" gives 2 and "-2.9" gives -2.
    return ok ? static_cast<qint64>(number) : 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double number = v.toString().toDouble(&ok);
    return ok ? number : 0.0;
}

void UserDefaults::setValue(const QVariant& value, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!value.isValid())
            m_values.remove(key);
        else
            m_values.insert(key, value);
    }
    // Called after m_mutex is released, so the two mutexes are not held together.
    changed(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_values.remove(key);
    }
    changed(key, QVariant());
}

void UserDefaults::changed(const QString& key, const QVariant& value)
{
    {
        QMutexLocker lock(&m_file->mutex);
        // A later change to the same key replaces the earlier one: setting 1, then 2, before the
        // worker runs writes only 2.
        m_file->pending.insert(key, value);
        if (m_file->scheduled)
            return;
        m_file->scheduled = true;
    }
    // A weak pointer, so a queued write does not keep the File alive once the store is gone; the
    // worker then does nothing.
    std::weak_ptr<File> file = m_file;
    WorkerGuard::start("Writing the settings", [file] {
        if (const auto live = file.lock())
            live->write();
    });
}

void UserDefaults::synchronize()
{
    m_file->write();
}

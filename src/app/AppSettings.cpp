/*
 * Maps typed getters and setters onto string keys in a UserDefaults store, and supplies the
 * default values for part of those keys. Each constructor settles which store is used, its own or
 * the caller's, and then registers the whole table on it, so the accessors can rely on the
 * defaults from the first call. Values are not cached here: a getter asks the store each time, so
 * a change made through the store by key is seen by the next getter call. Keys without a table row
 * get no default from this code.
 */
#include "AppSettings.h"

#include "UserDefaults.h"

namespace {

// One row of the defaults table. The type of the QVariant matters as well as its value, since it
// is handed to the store as it stands: 90 is an int, true a bool, the texts QStrings.
struct Entry {
    // Must be Latin-1 text, because defaultsWhere converts it with fromLatin1, and must match the
    // key constant its accessor uses.
    const char* key;
    QVariant value;
    // Affects only what startupDefaults reports; the constructors register rows of both kinds.
    bool atStartup; // registered by the program at start-up; the others answer for the services
};

// Every setting that has a default, with that default.
const QList<Entry>& table()
{
    // Built on the first call and shared afterwards. Of the 19 rows, 14 are marked for start-up
    // and 5 are not. The keys are spelled out here separately from the constants below, so a
    // renamed key has to be changed in both places.
    static const QList<Entry> entries = {
        {"OutputImageQuality", 90, true},
        {"OutputImageSizeCombo", 0, true},
        {"OutputImageFormat", 1, true},
        {"ExportSizeModification", 0, true},
        {"ExportFilenameModification", 0, true},
        {"ExportFixHeight", 600, true},
        {"ExportFixWidth", 800, true},
        {"ExportFixHeight2", 600, true},
        {"ExportFixWidth2", 800, true},
        {"LibraryCheckAtStartup", true, true},
        {"AspectRatioMenuItemIndex", 0, true},
        {"SubscribedToNewsletter", false, true},
        {"ExportFilenamePrependText", QStringLiteral("framed_"), true},
        {"ExportFilenameAppendText", QStringLiteral("_framed"), true},
        {"NewsServiceURL", QStringLiteral("https://news.gildmark.app/"), false},
        {"NewsletterSubscribeURL", QStringLiteral("https://www.gildmark.app/newsletter/subscribe"), false},
        {"NewsletterListID", QStringLiteral("3f9a2c41d7"), false},
        {"ReviewPageURL", QStringLiteral("https://www.gildmark.app/review"), false},
        {"AdminImportCollectionURL", QStringLiteral("https://www.gildmark.app/"), false},
    };
    return entries;
}

// Turns the table into a map, either the start-up rows alone (14 entries) or all of them (19).
// Should two rows carry the same key, the later one would win, since insert replaces an existing
// entry.
QVariantMap defaultsWhere(bool startupOnly)
{
    QVariantMap map;
    for (const Entry& entry : table()) {
        // With startupOnly false the first test already holds and the flag is not looked at. With
        // it true, "NewsServiceURL" is left out and "OutputImageQuality" stays in.
        if (!startupOnly || entry.atStartup)
            map.insert(QString::fromLatin1(entry.key), entry.value);
    }
    return map;
}

// These texts are the names the values are stored under, so changing one cuts the accessor off
// from values already saved. It also cuts it off from the default: if this text changed but its
// table row did not, the 90 registered there would no longer be found.
const QString kOutputImageQuality = QStringLiteral("OutputImageQuality");
const QString kOutputImageFormat = QStringLiteral("OutputImageFormat");
const QString kOutputImageSizeCombo = QStringLiteral("OutputImageSizeCombo");
const QString kExportSizeModification = QStringLiteral("ExportSizeModification");
const QString kExportFixWidth = QStringLiteral("ExportFixWidth");
const QString kExportFixHeight = QStringLiteral("ExportFixHeight");
const QString kExportFixWidth2 = QStringLiteral("ExportFixWidth2");
const QString kExportFixHeight2 = QStringLiteral("ExportFixHeight2");
const QString kExportFilenameModification = QStringLiteral("ExportFilenameModification");
const QString kExportFilenamePrependText = QStringLiteral("ExportFilenamePrependText");
const QString kExportFilenameAppendText = QStringLiteral("ExportFilenameAppendText");
const QString kLastSaveURL = QStringLiteral("LastSaveURL");
const QString kAspectRatioMenuItemIndex = QStringLiteral("AspectRatioMenuItemIndex");
// The constant says "Moulding" but the stored key says "Molding"; the key's spelling is the one
// that has to stay.
const QString kMouldingShadowEnabled = QStringLiteral("MoldingFrameLayerShadowEnabled");
const QString kLibraryCheckAtStartup = QStringLiteral("LibraryCheckAtStartup");
const QString kAnalyticsEnabled = QStringLiteral("AnalyticsEnabled");
const QString kAdmin = QStringLiteral("Admin");
// Marks that the program has run before; hasLaunchedBefore tests for its presence, not its
// content.
const QString kFirstLaunch = QStringLiteral("time1");
const QString kNewsServiceURL = QStringLiteral("NewsServiceURL");
// This key contains spaces, unlike the others, and they are part of the name.
const QString kLastUpdoraID = QStringLiteral("Last Updora ID");
const QString kNewsletterSubscribeURL = QStringLiteral("NewsletterSubscribeURL");
const QString kNewsletterListID = QStringLiteral("NewsletterListID");
const QString kSubscribedToNewsletter = QStringLiteral("SubscribedToNewsletter");
const QString kReviewPageURL = QStringLiteral("ReviewPageURL");
const QString kSupportPageURL = QStringLiteral("SupportPageURL");
const QString kSoftwareUpdateFeedURL = QStringLiteral("SoftwareUpdateFeedURL");
const QString kAnalyticsVendorID = QStringLiteral("AnalyticsVendorID");
const QString kAnalyticsProductID = QStringLiteral("AnalyticsProductID");
const QString kAnalyticsAPIKey = QStringLiteral("AnalyticsAPIKey");
const QString kAnalyticsEndpoint = QStringLiteral("AnalyticsEndpoint");
const QString kLibraryServiceURL = QStringLiteral("LibraryServiceURL");
const QString kAdminExportPath = QStringLiteral("AdminExportPath");
const QString kAdminSinceDate = QStringLiteral("AdminSinceDate");
const QString kAdminLastExportStamp = QStringLiteral("AdminLastExportStamp");
const QString kAdminImportCollectionURL = QStringLiteral("AdminImportCollectionURL");

// A stored date; invalid when none (or something else) is stored.
QDateTime storedDate(const UserDefaults& store, const QString& key)
{
    // The type is compared exactly, because toDateTime would also try to convert a text. A stored
    // string such as "2020-01-01" therefore gives an invalid date, just like a missing value.
    const QVariant value = store.objectForKey(key);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

} // namespace

// m_owned is declared before m_store and so is initialised first; the raw pointer is taken from
// it, and swapping the two declarations would read an unset owner.
AppSettings::AppSettings() : m_owned(std::make_unique<UserDefaults>()), m_store(m_owned.get())
{
    registerTable();
}

AppSettings::AppSettings(const QString& iniPath)
    : m_owned(std::make_unique<UserDefaults>(iniPath)), m_store(m_owned.get())
{
    registerTable();
}

// m_owned stays null, so destroying this object leaves the caller's store alone. The table is
// still registered on that store, which anyone else using it will notice.
AppSettings::AppSettings(UserDefaults& store) : m_store(&store)
{
    registerTable();
}

// Defined here because unique_ptr needs the complete UserDefaults type to delete it, and the
// header only declares that class.
AppSettings::~AppSettings() = default;

// Called from every constructor, after m_store is set. It registers all the defaults, not just the
// start-up ones, so that the service addresses have an answer too.
void AppSettings::registerTable()
{
    m_store->registerDefaults(allDefaults());
}

QVariantMap AppSettings::startupDefaults()
{
    return defaultsWhere(true);
}

QVariantMap AppSettings::allDefaults()
{
    return defaultsWhere(false);
}

// The integer getters narrow the store's value to int and do not clamp it, and the setters store
// what they are given. Keeping a value in its range, here 0–100, is up to the caller.
int AppSettings::outputImageQuality() const { return int(m_store->integerForKey(kOutputImageQuality)); }
void AppSettings::setOutputImageQuality(int quality) { m_store->setValue(quality, kOutputImageQuality); }
int AppSettings::outputImageFormat() const { return int(m_store->integerForKey(kOutputImageFormat)); }
void AppSettings::setOutputImageFormat(int index) { m_store->setValue(index, kOutputImageFormat); }
int AppSettings::outputImageSizeCombo() const { return int(m_store->integerForKey(kOutputImageSizeCombo)); }
int AppSettings::exportSizeModification() const { return int(m_store->integerForKey(kExportSizeModification)); }
void AppSettings::setExportSizeModification(int mode) { m_store->setValue(mode, kExportSizeModification); }
int AppSettings::exportFixWidth() const { return int(m_store->integerForKey(kExportFixWidth)); }
int AppSettings::exportFixHeight() const { return int(m_store->integerForKey(kExportFixHeight)); }
int AppSettings::exportFixWidth2() const { return int(m_store->integerForKey(kExportFixWidth2)); }
int AppSettings::exportFixHeight2() const { return int(m_store->integerForKey(kExportFixHeight2)); }
int AppSettings::exportFilenameModification() const
{
    return int(m_store->integerForKey(kExportFilenameModification));
}
// The size setters and the file name mode widen to qint64, so the variant holds a 64-bit integer,
// whereas the quality and format setters store a plain int. The getters read both through
// integerForKey.
void AppSettings::setExportFixWidth(int width) { m_store->setValue(qint64(width), kExportFixWidth); }
void AppSettings::setExportFixHeight(int height) { m_store->setValue(qint64(height), kExportFixHeight); }
void AppSettings::setExportFixWidth2(int width) { m_store->setValue(qint64(width), kExportFixWidth2); }
void AppSettings::setExportFixHeight2(int height) { m_store->setValue(qint64(height), kExportFixHeight2); }
void AppSettings::setExportFilenameModification(int mode)
{
    m_store->setValue(qint64(mode), kExportFilenameModification);
}
QString AppSettings::exportFilenamePrependText() const { return m_store->stringForKey(kExportFilenamePrependText); }
void AppSettings::setExportFilenamePrependText(const QString& text)
{
    m_store->setValue(text, kExportFilenamePrependText);
}
QString AppSettings::exportFilenameAppendText() const { return m_store->stringForKey(kExportFilenameAppendText); }
void AppSettings::setExportFilenameAppendText(const QString& text) { m_store->setValue(text, kExportFilenameAppendText); }
GMTemplate::ExportSizePreferences AppSettings::exportSizePreferences() const
{
    return exportSizePreferences(*m_store);
}

// Static, so code that has only a store can get the same values without an AppSettings. It does
// not register anything: on a store with the table registered and nothing written, the result is
// mode 0 with 800 by 600 for both pairs, and on one without the table those defaults are absent.
GMTemplate::ExportSizePreferences AppSettings::exportSizePreferences(const UserDefaults& store)
{
    GMTemplate::ExportSizePreferences preferences;
    preferences.mode = int(store.integerForKey(kExportSizeModification));
    preferences.fixHeight = int(store.integerForKey(kExportFixHeight));
    preferences.fixWidth = int(store.integerForKey(kExportFixWidth));
    preferences.fixWidth2 = int(store.integerForKey(kExportFixWidth2));
    preferences.fixHeight2 = int(store.integerForKey(kExportFixHeight2));
    return preferences;
}

// Returned as the raw variant, so the caller can look at the stored type itself. There is no table
// row for it, and a caller has to allow for nothing having been saved yet.
QVariant AppSettings::lastSaveURL() const { return m_store->objectForKey(kLastSaveURL); }
void AppSettings::setLastSaveURL(const QString& url) { m_store->setValue(url, kLastSaveURL); }

int AppSettings::aspectRatioMenuItemIndex() const { return int(m_store->integerForKey(kAspectRatioMenuItemIndex)); }
void AppSettings::setAspectRatioMenuItemIndex(int index) { m_store->setValue(index, kAspectRatioMenuItemIndex); }
bool AppSettings::mouldingShadowEnabled() const { return m_store->boolForKey(kMouldingShadowEnabled); }
void AppSettings::setMouldingShadowEnabled(bool enabled) { m_store->setValue(enabled, kMouldingShadowEnabled); }
// The autosave name is used directly as the key, in the same space as the settings above. A window
// named like a setting, say "ExportFixWidth", would overwrite that setting, so names must stay
// distinct. An absent value converts to an empty array.
QByteArray AppSettings::windowFrame(const QString& autosaveName) const
{
    return m_store->objectForKey(autosaveName).toByteArray();
}
void AppSettings::setWindowFrame(const QString& autosaveName, const QByteArray& geometry)
{
    m_store->setValue(geometry, autosaveName);
}

bool AppSettings::libraryCheckAtStartup() const { return m_store->boolForKey(kLibraryCheckAtStartup); }
void AppSettings::setLibraryCheckAtStartup(bool check) { m_store->setValue(check, kLibraryCheckAtStartup); }
bool AppSettings::analyticsEnabled() const { return m_store->boolForKey(kAnalyticsEnabled); }
// Both type and text must match: a stored bool true, a number 1 or the text "yes" all leave admin
// mode off.
bool AppSettings::adminModeOn() const
{
    const QVariant value = m_store->objectForKey(kAdmin);
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("YES");
}
// Asks whether a value was written rather than reading it, so the "1" stored by setLaunchedBefore
// is only a marker and any other written value would count as well.
bool AppSettings::hasLaunchedBefore() const { return m_store->hasWrittenValue(kFirstLaunch); }
void AppSettings::setLaunchedBefore() { m_store->setValue(QStringLiteral("1"), kFirstLaunch); }

QString AppSettings::newsServiceURL() const { return m_store->stringForKey(kNewsServiceURL); }
// Kept at 64 bits in both directions, without the int cast of the other integer getters, so an
// identifier above 2147483647 survives.
qint64 AppSettings::lastUpdoraID() const { return m_store->integerForKey(kLastUpdoraID); }
void AppSettings::setLastUpdoraID(qint64 id) { m_store->setValue(id, kLastUpdoraID); }
QString AppSettings::newsletterSubscribeURL() const { return m_store->stringForKey(kNewsletterSubscribeURL); }
QString AppSettings::newsletterListID() const { return m_store->stringForKey(kNewsletterListID); }
bool AppSettings::subscribedToNewsletter() const { return m_store->boolForKey(kSubscribedToNewsletter); }
void AppSettings::setSubscribedToNewsletter(bool subscribed) { m_store->setValue(subscribed, kSubscribedToNewsletter); }
QString AppSettings::reviewPageURL() const { return m_store->stringForKey(kReviewPageURL); }
// From here to the analytics endpoint the keys have no row in the table, unlike the news,
// newsletter and review addresses.
QString AppSettings::supportPageURL() const { return m_store->stringForKey(kSupportPageURL); }
QString AppSettings::softwareUpdateFeedURL() const { return m_store->stringForKey(kSoftwareUpdateFeedURL); }
QString AppSettings::analyticsVendorID() const { return m_store->stringForKey(kAnalyticsVendorID); }
QString AppSettings::analyticsProductID() const { return m_store->stringForKey(kAnalyticsProductID); }
QString AppSettings::analyticsAPIKey() const { return m_store->stringForKey(kAnalyticsAPIKey); }
QString AppSettings::analyticsEndpoint() const { return m_store->stringForKey(kAnalyticsEndpoint); }

QString AppSettings::libraryServiceURL() const { return m_store->stringForKey(kLibraryServiceURL); }
QString AppSettings::adminExportPath() const { return m_store->stringForKey(kAdminExportPath); }
void AppSettings::setAdminExportPath(const QString& path) { m_store->setValue(path, kAdminExportPath); }
// Goes through storedDate, so callers should test isValid before using the result; the same holds
// for the last export stamp.
QDateTime AppSettings::adminSinceDate() const { return storedDate(*m_store, kAdminSinceDate); }
void AppSettings::setAdminSinceDate(const QDateTime& date) { m_store->setValue(date, kAdminSinceDate); }
QDateTime AppSettings::adminLastExportStamp() const { return storedDate(*m_store, kAdminLastExportStamp); }
void AppSettings::setAdminLastExportStamp(const QDateTime& stamp) { m_store->setValue(stamp, kAdminLastExportStamp); }
// The one admin setting with a table row, so it has an answer before anything is written.
QString AppSettings::adminImportCollectionURL() const { return m_store->stringForKey(kAdminImportCollectionURL); }

/*
 * Checks that the typed settings accessors and the INI file behind them agree on keys and stored
 * forms. One test writes the file with plain QSettings and reads it through AppSettings, another
 * goes the opposite way, so the class never vouches for itself. The writer lives in an inner
 * block, because its values must have reached the file before the reader opens it. The last test
 * starts without files and looks at defaults and at the separation of two objects.
 */
#include "AppSettings.h"

#include "TestFiles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

// Returns only a path: the file appears with the first write. The folder is new at each call, so
// two calls never share a file.
QString newSettingsFile()
{
    return TestFiles::newFolder() + QStringLiteral("/settings.ini");
}

} // namespace

// A settings file written by earlier versions reads the same through the
// typed accessors: same keys, same stored forms.
TEST(AppSettings, AnExistingSettingsFileReadsTheSame)
{
    const QString path = newSettingsFile();
    {
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("OutputImageQuality"), 75);
        old.setValue(QStringLiteral("OutputImageFormat"), 3);
        old.setValue(QStringLiteral("ExportSizeModification"), 2);
        old.setValue(QStringLiteral("ExportFixHeight"), 1200);
        old.setValue(QStringLiteral("ExportFilenamePrependText"), QStringLiteral("mine_"));
        old.setValue(QStringLiteral("LibraryCheckAtStartup"), false);
        old.setValue(QStringLiteral("MoldingFrameLayerShadowEnabled"), true);
        old.setValue(QStringLiteral("Last Updora ID"), 41);
        // Stored as text, yet the accessor answers a bool; the same goes for "time1", whose "1"
        // means that the application has been launched before.
        old.setValue(QStringLiteral("SubscribedToNewsletter"), QStringLiteral("YES"));
        old.setValue(QStringLiteral("Admin"), QStringLiteral("YES"));
        old.setValue(QStringLiteral("time1"), QStringLiteral("1"));
        old.setValue(QStringLiteral("AnalyticsVendorID"), QStringLiteral("4321"));
        // The length is given because the data is binary: two control bytes and the eight letters
        // make 10.
        old.setValue(QStringLiteral("DocumentWindow"), QByteArray("\x01\x02geometry", 10));
    }
    AppSettings settings(path);
    EXPECT_EQ(settings.outputImageQuality(), 75);
    EXPECT_EQ(settings.outputImageFormat(), 3);
    EXPECT_EQ(settings.exportSizePreferences().mode, 2);
    EXPECT_EQ(settings.exportSizePreferences().fixHeight, 1200);
    // Defaults apply key by key: mode and height come from the file, while the width, which is not
    // in it, falls back to 800.
    EXPECT_EQ(settings.exportSizePreferences().fixWidth, 800) << "the default";
    EXPECT_EQ(settings.exportFilenamePrependText(), QStringLiteral("mine_"));
    EXPECT_FALSE(settings.libraryCheckAtStartup());
    // The stored key is spelt "Molding", the accessor "moulding"; the key has to stay as it is for
    // existing files to be understood.
    EXPECT_TRUE(settings.mouldingShadowEnabled());
    EXPECT_EQ(settings.lastUpdoraID(), 41);
    EXPECT_TRUE(settings.subscribedToNewsletter());
    EXPECT_TRUE(settings.adminModeOn());
    EXPECT_TRUE(settings.hasLaunchedBefore());
    EXPECT_EQ(settings.analyticsVendorID(), QStringLiteral("4321"));
    EXPECT_EQ(settings.windowFrame(QStringLiteral("DocumentWindow")), QByteArray("\x01\x02geometry", 10));
}

// What the typed setters write lands under the same keys in the same forms.
TEST(AppSettings, WritesKeepTheKeysAndStoredForms)
{
    const QString path = newSettingsFile();
    {
        AppSettings settings(path);
        settings.setOutputImageFormat(2);
        settings.setLastUpdoraID(12);
        settings.setSubscribedToNewsletter(true);
        settings.setLaunchedBefore();
        settings.setAspectRatioMenuItemIndex(4);
        // Pushes the values to disk before the second QSettings opens the file.
        settings.store().synchronize();
    }
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("OutputImageFormat")).toInt(), 2);
    EXPECT_EQ(file.value(QStringLiteral("Last Updora ID")).toLongLong(), 12);
    EXPECT_TRUE(file.value(QStringLiteral("SubscribedToNewsletter")).toBool());
    EXPECT_EQ(file.value(QStringLiteral("time1")).toString(), QStringLiteral("1"));
    EXPECT_EQ(file.value(QStringLiteral("AspectRatioMenuItemIndex")).toInt(), 4);
    // A default copied into the file would stay there and hide any later change of the table.
    EXPECT_FALSE(file.contains(QStringLiteral("OutputImageQuality"))) << "defaults are never written";
}

// The defaults answer from the one table until a value is written, and one
// settings object never sees another's values.
TEST(AppSettings, DefaultsComeFromTheTableAndEachObjectIsItsOwn)
{
    AppSettings first(newSettingsFile());
    AppSettings second(newSettingsFile());
    EXPECT_EQ(first.outputImageQuality(), 90);
    EXPECT_EQ(first.outputImageFormat(), 1);
    EXPECT_TRUE(first.libraryCheckAtStartup());
    EXPECT_FALSE(first.mouldingShadowEnabled()) << "not registered: off until written";
    EXPECT_FALSE(first.hasLaunchedBefore());
    EXPECT_TRUE(first.newsServiceURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(first.reviewPageURL().startsWith(QStringLiteral("https://")));
    first.setOutputImageQuality(40);
    first.setMouldingShadowEnabled(true);
    EXPECT_EQ(first.outputImageQuality(), 40);
    // Still 90 although the other object now holds 40: a written value stays with its own file.
    EXPECT_EQ(second.outputImageQuality(), 90);
    EXPECT_FALSE(second.mouldingShadowEnabled());
    const QVariantMap startup = AppSettings::startupDefaults();
    const QVariantMap all = AppSettings::allDefaults();
    // Checks one direction only: each start-up default must be in the full table with the same
    // value, while the full table may hold more.
    for (auto it = startup.cbegin(); it != startup.cend(); ++it)
        EXPECT_EQ(all.value(it.key()), it.value()) << it.key().toStdString();
}

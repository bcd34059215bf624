/*
 * Runs the shared updater against a loopback HTTP server and checks which alert it shows and which
 * page it opens. Each case sets the server's answer, clears what was recorded, calls check(), then
 * reads the alert title and the opened URLs. The updater is a shared object, so SetUp gives it a
 * version and a recording opener, and TearDown takes that opener away again.
 */
#include "SoftwareUpdater.h"

#include "LoopbackHTTPServer.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

class SoftwareUpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        updater.setCurrentVersion(QStringLiteral("3.9"));
        updater.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The opener captures this fixture, which is destroyed after the test while the shared
        // updater lives on.
        updater.setURLOpener({});
    }
    void check()
    {
        // The spy exists before the call, so a check that finishes inside checkForUpdates is
        // counted too; otherwise the wait lasts at most five seconds. A failed assertion here
        // leaves only this helper, not the test that called it.
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        updater.checkForUpdates(scriptedAlerts(), feedAddress);
        if (finished.isEmpty())
            ASSERT_TRUE(finished.wait(5000));
    }
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    LoopbackHTTPServer server;
    QString feedAddress; // the application's setting, handed in
    QList<QUrl> opened;
};

} // namespace

TEST_F(SoftwareUpdaterTest, TellsWhetherANewerVersionExists)
{
    feedAddress = server.url(QStringLiteral("/version.json")).toString();
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString title;
        bool opens;
    };
    const QString newer = QStringLiteral("A newer version of Gildmark is available");
    // Versions are expected to compare number by number: 3.10 comes after 3.9, though as text it
    // would sort before it, and 3.9.0 equals 3.9.
    const Case cases[] = {
        {"3.10 is newer than 3.9", 200, R"({"version": "3.10", "url": "https://gildmark.test/get"})", newer, true},
        {"newer, no page", 200, R"({"version": "4.0"})", newer, false},
        {"a page that is no web address", 200, R"({"version": "4.0", "url": "file:///etc"})", newer, false},
        {"the same", 200, R"({"version": "3.9.0"})", QStringLiteral("Gildmark is up to date"), false},
        {"older", 200, R"({"version": "3.1"})", QStringLiteral("Gildmark is up to date"), false},
        {"not JSON", 200, "<html>", QStringLiteral("The version check failed"), false},
        {"no version", 200, R"({"version": "<b>x</b>"})", QStringLiteral("The version check failed"), false},
        {"server error", 500, R"({"version": "9.0"})", QStringLiteral("The version check failed"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedAlerts().reset();
        opened.clear();
        server.responseStatus = c.status;
        server.responseBody = c.body;
        check();
        ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
        EXPECT_EQ(scriptedAlerts().alerts[0].title, c.title);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.opens)
            EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://gildmark.test/get")));
    }
}

TEST_F(SoftwareUpdaterTest, WithoutAnAddressItSaysSoAndAsksNothing)
{
    for (const char* address : {"", "file:///etc/version.json"}) {
        SCOPED_TRACE(address);
        scriptedAlerts().reset();
        feedAddress = QString::fromLatin1(address);
        check();
        ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
        EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("No address for the version check"));
    }
    // Checked after both addresses, so neither may have reached the server.
    EXPECT_TRUE(server.requests.isEmpty());
}

/*
 * Checks version strings, launch counters, store links, block timing, the text popover and calls
 * by method name. The counters rest on two kinds of state: numbers kept in a settings file, and
 * marks in the process for what this run has already counted. resetRunStateForTesting() clears the
 * marks but not the numbers, so calling it in the middle of a test acts as a restart of the
 * application. The two recorder classes declare Q_OBJECT in a source file, which is why its moc
 * output is included at the end.
 */
#include "QMKitUtils.h"

#include "GildmarkVersion.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QWidget>

namespace {

// Takes the place of the browser. QDesktopServices calls the handler by its method name, so open
// has to be a slot.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Q_INVOKABLE lets the methods be found by name at run time. The three differ in their argument
// (none, a QVariant, an int) to cover the ways a value is handed over.
class Performer : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE void refresh() { calls.append(QStringLiteral("refresh")); }
    Q_INVOKABLE void show(const QVariant& value) { calls.append(value.toString()); }
    Q_INVOKABLE void count(int n) { calls.append(QString::number(n)); }
};

class QMKitUtilsTest : public testing::Test {
protected:
    void SetUp() override { QMKitUtils::resetRunStateForTesting(); }
    // The marks belong to the process and not to the fixture, so they are also cleared for
    // whatever test runs next.
    void TearDown() override { QMKitUtils::resetRunStateForTesting(); }

    // Each case counts in a settings file of its own.
    UserDefaults defaults{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
};

} // namespace

TEST_F(QMKitUtilsTest, VersionStringsComeFromTheBuild)
{
    EXPECT_EQ(QMKitUtils::applicationName(), QStringLiteral("Gildmark"));
    EXPECT_EQ(QMKitUtils::shortVersionString(), QStringLiteral(GILDMARK_VERSION_SHORT));
    EXPECT_EQ(QMKitUtils::versionString(), QStringLiteral(GILDMARK_VERSION_LONG));
    EXPECT_TRUE(QMKitUtils::versionString().startsWith(QMKitUtils::shortVersionString()));
}

TEST_F(QMKitUtilsTest, LaunchCounterCountsEachRunOnce)
{
    // Asking for the launches only reads the number, so a new settings file gives 0 until load()
    // counts.
    EXPECT_EQ(QMKitUtils::launches(defaults), 0);
    QMKitUtils::load(defaults); // first run ever
    QMKitUtils::load(defaults);
    EXPECT_EQ(QMKitUtils::launches(defaults), 1);
    QMKitUtils::resetRunStateForTesting(); // second run
    QMKitUtils::load(defaults);
    EXPECT_EQ(QMKitUtils::launches(defaults), 2);
}

TEST_F(QMKitUtilsTest, FeatureCountersCountOncePerRunAndContinueFromASetValue)
{
    const QString feature = QStringLiteral("Newsletter");
    // Unlike launches(), asking here also counts: the first question in a run adds one, and later
    // ones in that run repeat the answer.
    EXPECT_EQ(QMKitUtils::launchesForFeature(feature, defaults), 1);
    EXPECT_EQ(QMKitUtils::launchesForFeature(feature, defaults), 1);
    // The number is stored under "Launches-" followed by the feature's name, so features do not
    // disturb each other.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Launches-Newsletter")), 1);

    QMKitUtils::resetRunStateForTesting(); // second run
    EXPECT_EQ(QMKitUtils::launchesForFeature(feature, defaults), 2);

    const QString review = QStringLiteral("App Store Review 2");
    EXPECT_EQ(QMKitUtils::launchesForFeature(review, defaults), 1);
    // Setting a number does not clear the mark of this run. The answer stays 7 now and becomes 8
    // after the next restart.
    QMKitUtils::setLaunches(7, review, defaults);
    EXPECT_EQ(QMKitUtils::launchesForFeature(review, defaults), 7); // already counted in this run
    QMKitUtils::resetRunStateForTesting(); // third run
    EXPECT_EQ(QMKitUtils::launchesForFeature(review, defaults), 8);
    // Asked once or more in each of three runs, so 3, untouched by the number set for the other
    // feature.
    EXPECT_EQ(QMKitUtils::launchesForFeature(feature, defaults), 3);
}

TEST_F(QMKitUtilsTest, StorePageOpensUnchangedInTheBrowser)
{
    UrlRecorder recorder;
    // Both web schemes go to the recorder, so that no browser starts during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    EXPECT_TRUE(QMKitUtils::openMacAppStoreForURL(QStringLiteral("https://store.example/app/id123?mt=12")));
    // Only web addresses are passed on: a file address and an empty string are refused, and just
    // one URL gets recorded.
    EXPECT_FALSE(QMKitUtils::openMacAppStoreForURL(QStringLiteral("file:///usr/bin/xterm")));
    EXPECT_FALSE(QMKitUtils::openMacAppStoreForURL(QString()));
    // Handlers are registered for the whole process and point to the local recorder, so they must
    // be removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl(QStringLiteral("https://store.example/app/id123?mt=12")));
}

TEST_F(QMKitUtilsTest, TimingRunsTheBlockOnce)
{
    int runs = 0;
    const qint64 ns = QMKitUtils::nanosecsToExecute(QString(), [&runs]() { ++runs; });
    EXPECT_EQ(runs, 1);
    // A block this short may measure as 0 on a coarse clock, so 0 is accepted.
    EXPECT_GE(ns, 0);
}

TEST_F(QMKitUtilsTest, PopoverShowsTheTextWithMarginsBesideTheAnchor)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With no widget to anchor to, no popover is made and the answer is null.
    EXPECT_EQ(QMKitUtils::displayPopoverWithText(QStringLiteral("x"), nullptr,
                                                 QMKitUtils::PopoverEdge::Bottom, QRect()), nullptr);

    const QString text = QStringLiteral("Hello popover");
    QWidget* popover = QMKitUtils::displayPopoverWithText(text, &window, QMKitUtils::PopoverEdge::Bottom,
                                                          QRect(10, 20, 40, 30));
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    const QSize textSize = popover->fontMetrics().size(0, text);
    // The margins are 15 on the left and right and 10 above and below, which adds 30 by 20 to the
    // text.
    EXPECT_EQ(popover->size(), textSize + QSize(30, 20));
    // Below the anchor, centred on it (within what a window frame may add).
    const QRect anchor(window.mapToGlobal(QPoint(10, 20)), QSize(40, 30));
    // QRect::bottom() is the last row inside the rectangle, so the first row below the anchor is
    // bottom() + 1. Up to 3 more pixels are allowed.
    EXPECT_GE(popover->geometry().top(), anchor.bottom() + 1);
    EXPECT_LE(popover->geometry().top(), anchor.bottom() + 4);
    EXPECT_NEAR(popover->geometry().center().x(), anchor.center().x(), 3);

    QImage image(popover->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    popover->render(&image);
    // The corner lies in the margin, so its colour serves as the background whatever the palette
    // is.
    const QColor background = image.pixelColor(0, 0);
    bool inkInText = false;
    // Searches the text area, which starts after the margins at (15, 10). One differing pixel is
    // enough, because glyph shapes depend on the font.
    for (int y = 10; y < 10 + textSize.height(); ++y)
        for (int x = 15; x < 15 + textSize.width(); ++x)
            inkInText |= image.pixelColor(x, y) != background;
    EXPECT_TRUE(inkInText);
    for (int x = 0; x < 15; ++x) // the left margin stays empty
        EXPECT_EQ(image.pixelColor(x, popover->height() / 2), background);
    popover->close();
}

TEST_F(QMKitUtilsTest, PerformSelectorNamedCallsOnlyWhatTheReceiverHas)
{
    Performer performer;
    EXPECT_TRUE(performSelectorNamed(&performer, QStringLiteral("refresh"), QVariant()));
    // A trailing colon means that the method takes one argument, so "show:" finds show(const
    // QVariant&).
    EXPECT_TRUE(performSelectorNamed(&performer, QStringLiteral("show:"), QStringLiteral("shown")));
    EXPECT_TRUE(performSelectorNamed(&performer, QStringLiteral("count:"), 3));
    // The method exists, but "three" cannot become an int, so the call is refused and not made
    // with 0.
    EXPECT_FALSE(performSelectorNamed(&performer, QStringLiteral("count:"), QStringLiteral("three")));
    EXPECT_FALSE(performSelectorNamed(&performer, QStringLiteral("missing:"), 1));
    EXPECT_FALSE(performSelectorNamed(nullptr, QStringLiteral("refresh"), QVariant()));
    // Exactly three entries: the refused calls have run nothing.
    EXPECT_EQ(performer.calls, QStringList({"refresh", "shown", "3"}));
}

#include "QMKitUtilsTest.moc"

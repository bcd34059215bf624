/*
 * Checks a settings class that keeps its keys and values in an ini file. A read answers with the
 * written value, else the registered default, else an empty value of the asked type. The first
 * three tests cover that lookup, persistence and the reading of text as a bool. The last one
 * blocks the background pool to show that a change answers at once while the file waits for a
 * worker.
 */
#include "UserDefaults.h"

#include "TestEventLoop.h"
#include "TestFiles.h"
#include "WorkerThreads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

TEST(UserDefaults, RegisteredValueAnswersUntilWritten)
{
    UserDefaults defaults(TestFiles::newFolder() + "/settings.ini");
    defaults.registerDefaults({{"OutputImageQuality", 90}, {"LibraryCheckAtStartup", true}});

    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 90);
    EXPECT_FALSE(defaults.hasWrittenValue("OutputImageQuality"));
    EXPECT_TRUE(defaults.boolForKey("LibraryCheckAtStartup"));

    defaults.setValue(75, "OutputImageQuality");
    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 75);
    EXPECT_TRUE(defaults.hasWrittenValue("OutputImageQuality"));

    // Removal takes away the written 75 but not the registered default, so the read falls back to
    // 90.
    defaults.removeObjectForKey("OutputImageQuality");
    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 90);
}

TEST(UserDefaults, WrittenValuesSurviveANewInstance)
{
    const QString path = TestFiles::newFolder() + "/settings.ini";
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("framed_"), "ExportFilenamePrependText");
        defaults.setValue(0.25, "Zoom");
        // The next instance takes the values from the file, so they are flushed before it opens
        // the same path.
        defaults.synchronize();
    }
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("ExportFilenamePrependText"), "framed_");
    EXPECT_DOUBLE_EQ(again.doubleForKey("Zoom"), 0.25);
}

TEST(UserDefaults, TypedReadsOfAbsentAndTextualValues)
{
    UserDefaults defaults(TestFiles::newFolder() + "/settings.ini");
    EXPECT_FALSE(defaults.boolForKey("MoldingFrameLayerShadowEnabled"));
    EXPECT_EQ(defaults.integerForKey("Missing"), 0);
    EXPECT_EQ(defaults.stringForKey("Missing"), QString());

    struct Case { QVariant value; bool expected; };
    // "NO" is the telling case: QVariant's own toBool() reads text as true unless it is empty, "0"
    // or "false", so "NO" needs a rule of its own.
    const Case cases[] = {{"YES", true}, {"NO", false}, {"true", true}, {"0", false}, {1, true}, {false, false}};
    for (const Case& c : cases) {
        defaults.setValue(c.value, "Admin");
        EXPECT_EQ(defaults.boolForKey("Admin"), c.expected) << c.value.toString().toStdString();
    }
}

// A write reaches the file on a worker, never on the thread that made the
// change: QSettings syncs to disk under a lock file, which a busy disk makes
// slow. The program sees its change at once all the same.
TEST(UserDefaults, WritesReachTheFileOnAWorkerAndAnswerAtOnce)
{
    const QString path = TestFiles::newFolder() + "/settings.ini";
    auto fileHolds = [&path](const char* text) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    UserDefaults defaults(path);

    // Every worker busy: the write waits for one.
    QThreadPool* workers = WorkerThreads::pool(WorkerThreads::Kind::Background);
    std::mutex mutex;
    std::condition_variable changed;
    int busy = 0;
    bool released = false;
    // The jobs refer to this test's locals, so they must be released before it returns. Keep
    // ASSERT out of the lines up to the release: an early return would leave workers waiting on a
    // destroyed mutex.
    for (int i = 0; i < workers->maxThreadCount(); ++i)
        workers->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++busy;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    {
        // Without this wait a worker could still be free to take the write, and the check of the
        // unwritten file below would fail by chance.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return busy == workers->maxThreadCount(); });
    }

    defaults.setValue(QStringLiteral("framed_"), "ExportFilenamePrependText");
    defaults.setValue(75, "OutputImageQuality");
    defaults.removeObjectForKey("OutputImageQuality");
    defaults.setValue(80, "OutputImageQuality");
    QCoreApplication::processEvents(); // where Qt's own deferred sync would run
    EXPECT_EQ(defaults.stringForKey("ExportFilenamePrependText"), "framed_");
    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 80);
    EXPECT_FALSE(fileHolds("framed_")) << "written on the calling thread";

    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    // 80 has to win over the earlier 75 and the removal, so later changes must not be overtaken by
    // earlier ones.
    EXPECT_TRUE(TestEventLoop::waitFor([&] { return fileHolds("framed_") && fileHolds("OutputImageQuality=80"); }));
    UserDefaults again(path);
    EXPECT_EQ(again.integerForKey("OutputImageQuality"), 80);
}

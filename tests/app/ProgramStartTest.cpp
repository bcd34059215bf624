// The program itself, started as a user starts it (offscreen, on its own
// data folders): start-ups that cannot go as planned say so in a window, and
// a termination signal ends the program at any moment, an alert up or not.
#include "SingleInstance.h"
#include "TestEventLoop.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kProgram = QStringLiteral(GILDMARK_BINARY_DIR "/bin/gildmark");

// Fresh data, settings and runtime folders for one run of the program. The
// runtime folder (where the socket lives) has a short path, as the system's
// has: a socket's path may not be longer than about a hundred characters.
struct ProgramFolders {
    ProgramFolders()
    {
        for (const char* sub : {"data", "config", "cache"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("GILDMARK_STARTUP_PROBE"), QStringLiteral("1"));
        return environment;
    }
    QString dataFolder() const { return root + QStringLiteral("/data/Gildmark3"); }

    QString root = TestFiles::newFolder(QStringLiteral("program"));
    QTemporaryDir runtime{QStringLiteral("/tmp/gm-XXXXXX")};
};

} // namespace

// Run in a child process: holds the data folder of a run of the program, as
// a copy that never answers (the lock alone) or as a running copy (lock and
// socket), until it is killed.
TEST(ProgramStartHelper, HoldTheDataFolder)
{
    const QString folder = qEnvironmentVariable("GILDMARK_HOLD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of ProgramStart tests";
    QDir().mkpath(folder);
    QLockFile deaf(folder + QStringLiteral("/Gildmark.lock"));
    SingleInstance running(folder, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (qEnvironmentVariable("GILDMARK_HOLD_AS") == QLatin1String("deaf"))
        ASSERT_TRUE(deaf.tryLock(0));
    else
        ASSERT_TRUE(running.listen());
    std::printf("holding\n");
    std::fflush(stdout);
    QThread::sleep(600); // until killed
}

// Start-ups that run into something: each shows its alert in a window once
// the program runs (never before), the program waits there for the user, and
// a termination signal then ends it at once. Where the copy that held the
// data folder is gone, the start takes its place.
TEST(ProgramStart, StartupAlertsShowInAWindowAndATerminationSignalEndsTheProgram)
{
    if (!QFileInfo(kProgram).isExecutable())
        GTEST_SKIP() << "the program is not built";
    enum class Holder { None, Deaf, Gone };
    struct Case {
        const char* name;
        bool unreadablePhoto;
        bool fullDisk;
        Holder holder;
        const char* alert; // the alert's title in the log; null: the document window opens
    };
    const Case cases[] = {
        {"an unreadable photo", true, false, Holder::None, "Alert: Image could not be opened"},
        {"a full data folder", false, true, Holder::None, "Alert: Gildmark cannot start."},
        {"another copy that does not answer", true, false, Holder::Deaf,
         "Alert: Another copy of Gildmark is running but does not answer."},
        {"the other copy is gone", false, false, Holder::Gone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolders folders;
        QProcess holder;
        if (c.holder != Holder::None) {
            QProcessEnvironment environment = folders.environment();
            environment.insert(QStringLiteral("GILDMARK_HOLD_FOLDER"), folders.dataFolder());
            environment.insert(QStringLiteral("GILDMARK_HOLD_AS"),
                               c.holder == Holder::Deaf ? QStringLiteral("deaf") : QStringLiteral("running"));
            holder.setProcessEnvironment(environment);
            holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProgramStartHelper.*")});
            QByteArray said;
            ASSERT_TRUE(TestEventLoop::waitFor([&] {
                said += holder.readAllStandardOutput();
                return said.contains("holding\n") || holder.state() == QProcess::NotRunning;
            }));
            ASSERT_TRUE(said.contains("holding\n")) << said.toStdString();
            if (c.holder == Holder::Gone) {
                holder.kill(); // gone without a word: its lock and socket stay behind
                holder.waitForFinished();
            }
        }
        QStringList arguments;
        if (c.unreadablePhoto) {
            const QString empty = folders.root + QStringLiteral("/empty.jpg");
            QFile(empty).open(QIODevice::WriteOnly);
            arguments << empty;
        }
        QProcess program;
        program.setProcessEnvironment(folders.environment());
        if (c.fullDisk) {
            program.setChildProcessModifier([] {
                // Every file write fails as on a full disk.
                ::signal(SIGXFSZ, SIG_IGN);
                struct rlimit none {0, 0};
                ::setrlimit(RLIMIT_FSIZE, &none);
            });
        }
        program.start(kProgram, arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray errors, output;
        const bool shown = TestEventLoop::waitFor([&] {
            errors += program.readAllStandardError();
            output += program.readAllStandardOutput();
            return (c.alert ? errors.contains(c.alert) : output.contains("exposed"))
                || program.state() == QProcess::NotRunning;
        }, 60000);
        EXPECT_TRUE(shown && program.state() == QProcess::Running)
            << "ended without a window: " << errors.toStdString();
        if (!c.alert)
            EXPECT_FALSE(errors.contains("Alert:")) << errors.toStdString();

        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = TestEventLoop::waitFor([&] { return program.state() == QProcess::NotRunning; }, 15000);
        EXPECT_TRUE(ended) << "the termination signal was lost";
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished();
        }
    }
}

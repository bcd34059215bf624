// The program itself, started as a user starts it (offscreen, on its own
// data folders): start-ups that cannot go as planned say so in a window, and
// a termination signal ends the program at any moment, an alert up or not.
#include "SingleInstance.h"
#include "TestEventLoop.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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
                // Every file write fails as on a full disk. (The limit's
                // signal is left as it is: the program itself must not end by it.)
                ::signal(SIGXFSZ, SIG_DFL);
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

// What the program's run is told of its folders and platform.
const char* const kProgramEnvironment[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                           "QT_QPA_PLATFORM"};

// Run in a child process: becomes the program, started on file names given
// as the system's bytes (hex, comma-separated), which a QProcess argument
// (a QString) could not carry.
TEST(ProgramStartHelper, StartOnRawNames)
{
    const QByteArray names = qgetenv("GILDMARK_RAW_ARGUMENTS");
    if (names.isEmpty())
        GTEST_SKIP() << "runs only as the child of ProgramStart tests";
    // The test main of this process set folders of its own: the program gets
    // those of its run.
    for (const char* name : kProgramEnvironment)
        qputenv(name, qgetenv(QByteArray("GILDMARK_PROGRAM_") + name));
    QList<QByteArray> arguments{QFile::encodeName(kProgram)};
    for (const QByteArray& name : names.split(','))
        arguments << QByteArray::fromHex(name);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    FAIL() << "the program could not be started";
}

// A file whose name is not UTF-8, or holds a newline, opens from the command
// line and from a second start's hand-over, as any other file does. A file
// that is missing is given after it each time: its alert says the files were
// looked at, and it is the only one.
TEST(ProgramStart, OddFileNamesOpenFromTheCommandLineAndTheHandOver)
{
    if (!QFileInfo(kProgram).isExecutable())
        GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* name;
        QByteArray fileName;
    };
    const Case cases[] = {
        {"a name that is not UTF-8", QByteArray("Str\xE4nde \xFF.png")},
        {"a newline in the name", QByteArray("two\nlines.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolders folders;
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(Qt::darkCyan);
            ASSERT_TRUE(photo.save(&buffer, "PNG"));
        }
        const QByteArray odd = QFile::encodeName(folders.root) + '/' + c.fileName;
        const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
        ::close(fd);
        const QByteArray missing = QFile::encodeName(folders.root) + "/missing.jpg";
        auto start = [&](QProcess& process) {
            QProcessEnvironment environment = folders.environment();
            environment.insert(QStringLiteral("GILDMARK_RAW_ARGUMENTS"),
                               QString::fromLatin1(odd.toHex() + ',' + missing.toHex()));
            for (const char* name : kProgramEnvironment)
                environment.insert(QStringLiteral("GILDMARK_PROGRAM_") + QLatin1String(name),
                                   environment.value(QLatin1String(name)));
            process.setProcessEnvironment(environment);
            process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProgramStartHelper.StartOnRawNames")});
            return process.waitForStarted(10000);
        };
        // The alerts logged, and those of them about the missing file.
        auto alerts = [](const QByteArray& log) { return log.count("Alert: Image could not be opened"); };
        auto aboutMissing = [](const QByteArray& log) {
            int count = 0;
            for (const QByteArray& line : log.split('\n'))
                count += line.contains("Alert: Image could not be opened") && line.contains("missing.jpg") ? 1 : 0;
            return count;
        };

        QProcess first;
        ASSERT_TRUE(start(first));
        QByteArray errors;
        ASSERT_TRUE(TestEventLoop::waitFor([&] {
            errors += first.readAllStandardError();
            return alerts(errors) >= 1 || first.state() == QProcess::NotRunning;
        }, 60000)) << errors.toStdString();
        EXPECT_EQ(alerts(errors), 1) << errors.toStdString();
        EXPECT_EQ(aboutMissing(errors), 1) << errors.toStdString();

        QProcess second;
        ASSERT_TRUE(start(second));
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << "handed over";
        ASSERT_TRUE(TestEventLoop::waitFor([&] {
            errors += first.readAllStandardError();
            return alerts(errors) >= 2 || first.state() == QProcess::NotRunning;
        }, 30000)) << errors.toStdString();
        EXPECT_EQ(alerts(errors), 2) << errors.toStdString();
        EXPECT_EQ(aboutMissing(errors), 2) << errors.toStdString();

        ::kill(pid_t(first.processId()), SIGTERM);
        if (!first.waitForFinished(15000)) {
            first.kill();
            first.waitForFinished();
        }
    }
}

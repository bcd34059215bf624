// The running copy's server for other starts, used as careless and hostile
// local processes use it: many hand-overs while an alert is up, connections
// that never finish their message, a process out of file descriptors.
#include "GMDocumentController.h"
#include "MessageBoxAlertPresenter.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "SingleInstance.h"
#include "TestEventLoop.h"
#include "TestFiles.h"
#include "TestSettings.h"
#include "XSDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

// A client of the server that sends its message at once and keeps what it is answered.
struct Sender {
    explicit Sender(const QString& server, const QByteArray& message)
    {
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] { reply += socket.readAll(); });
        // A busy server's queue may make the connection wait a moment.
        QObject::connect(&socket, &QLocalSocket::connected, &socket, [this, message] { socket.write(message); });
        socket.connectToServer(server);
    }
    QLocalSocket socket;
    QByteArray reply;
};

} // namespace

// Second starts hand unreadable files over one after another while the alert
// about the first is still up. Each is answered at once, and each reaches the
// document controller from the event loop itself: never inside a socket read,
// never inside another hand-over, never inside an alert.
TEST(SingleInstanceServer, HandOversWhileAnAlertIsUpNeverReenter)
{
    struct Case {
        const char* name;
        bool messageBoxes; // the program's own boxes, left open; else the test's presenter
    };
    const Case cases[] = {{"alerts left open by the test's presenter", false}, {"message boxes left open", true}};
    constexpr int kStarts = 60;
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    controller->closeAllDocuments();
    const std::shared_ptr<AppSettings> settings = TestSettings::make();
    controller->setDocumentSettings(*settings, QMRAnalytics::sharedAnalytics());
    const QString empty = TestFiles::newFolder() + QStringLiteral("/empty.jpg");
    QFile(empty).open(QIODevice::WriteOnly);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<MessageBoxAlertPresenter> boxes;
        if (c.messageBoxes) {
            boxes = std::make_shared<MessageBoxAlertPresenter>();
            controller->setAlertPresenter(*boxes);
        } else {
            scriptedAlerts().reset();
            controller->setAlertPresenter(scriptedAlerts());
            scriptedAlerts().setLeavesAlertsOpen(true);
        }
        const QString folder = TestFiles::newFolder(QStringLiteral("running")) + QStringLiteral("/Gildmark3");
        SingleInstance running(folder, TestFiles::newFolder(QStringLiteral("sockets")));
        QString error;
        ASSERT_TRUE(running.listen(&error)) << error.toStdString();

        // Wired as the program wires it, with a watch on how each arrives.
        const int level = QThread::currentThread()->loopLevel();
        int depth = 0, deepest = 0, handled = 0;
        bool nestedLoop = false;
        QObject::connect(&running, &SingleInstance::filesReceived, controller, [&](const QStringList& paths) {
            deepest = std::max(deepest, ++depth);
            nestedLoop = nestedLoop || QThread::currentThread()->loopLevel() != level;
            controller->openFiles(paths);
            --depth;
            ++handled;
        });

        std::vector<std::unique_ptr<Sender>> starts;
        for (int i = 0; i < kStarts; ++i) {
            const QString path = i == 0 ? empty : QStringLiteral("%1/missing-%2.jpg").arg(QFileInfo(empty).path()).arg(i);
            starts.push_back(std::make_unique<Sender>(running.serverName(), SingleInstance::encodeMessage({path})));
        }
        const bool allHandled = TestEventLoop::waitFor([&] {
            return handled == kStarts
                && std::all_of(starts.begin(), starts.end(), [](const auto& s) { return s->reply == "OK\n"; });
        });
        EXPECT_TRUE(allHandled) << handled << " handled";
        EXPECT_EQ(deepest, 1);
        EXPECT_FALSE(nestedLoop);
        EXPECT_TRUE(controller->documents().isEmpty());
        EXPECT_TRUE(running.isListening());

        if (c.messageBoxes) {
            // One box says it for all of them, with the reason of each.
            QMessageBox* box = boxes->currentBox();
            ASSERT_TRUE(box);
            // The box says it once the event loop has turned.
            EXPECT_TRUE(TestEventLoop::waitFor(
                [&] { return box->text() == QStringLiteral("%1 files could not be opened").arg(kStarts); }, 5000))
                << box->text().toStdString();
            EXPECT_TRUE(box->detailedText().contains(QStringLiteral("it is empty")));
            EXPECT_TRUE(box->detailedText().contains(QStringLiteral("there is no such file")));
            EXPECT_EQ(boxes->waitingCount(), 0);
            box->buttons().first()->click();
            EXPECT_FALSE(boxes->currentBox());
        } else {
            ASSERT_EQ(scriptedAlerts().alerts.size(), kStarts);
            EXPECT_EQ(scriptedAlerts().alerts.first().title, QStringLiteral("Image could not be opened"));
            EXPECT_EQ(scriptedAlerts().alerts.first().subject, empty);
            EXPECT_TRUE(scriptedAlerts().alerts.first().message.contains(QStringLiteral("it is empty")));
            EXPECT_TRUE(scriptedAlerts().alerts.last().message.contains(QStringLiteral("there is no such file")));
            while (scriptedAlerts().answerOpenAlert())
                ;
        }
        scriptedAlerts().reset();
        controller->setAlertPresenter(scriptedAlerts());
    }
}

// ---- At the descriptor limit ----

// UndefinedBehaviorSanitizer's vptr check probes an object's vtable through a
// pipe before reading it; with no descriptor free the pipe cannot be made and
// the check calls a sound object's vptr invalid (it does so in a program of a
// few lines with no code of ours). A sanitized child that runs at the limit on
// purpose therefore gets the suppressions it was given plus one for vptr
// reports; every other check stays on.
static void keepVptrChecksOutOfTheLimit(QProcessEnvironment& environment, const QString& folder)
{
    const QString options = environment.value(QStringLiteral("UBSAN_OPTIONS"));
    if (options.isEmpty())
        return;
    QByteArray suppressions = "vptr:*\n";
    static const QRegularExpression given(QStringLiteral("(?:^|:)suppressions=([^:]+)"));
    QRegularExpressionMatchIterator it = given.globalMatch(options);
    QString last;
    while (it.hasNext())
        last = it.next().captured(1);
    QFile givenFile(last);
    if (!last.isEmpty() && givenFile.open(QIODevice::ReadOnly))
        suppressions += givenFile.readAll();
    const QString path = folder + QStringLiteral("/ubsan.supp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(suppressions), suppressions.size());
    file.close();
    environment.insert(QStringLiteral("UBSAN_OPTIONS"), options + QStringLiteral(":suppressions=") + path);
}

// Run in a child process: a running copy whose process may open only a few
// more descriptors than it has; it reports when it listens (again) and what
// it is handed.
TEST(SingleInstanceServerHelper, ServeUnderADescriptorLimit)
{
    const QString folder = qEnvironmentVariable("GILDMARK_LIMIT_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of SingleInstanceServer.IdleConnectionsAreClosedAndTheServerListensOn";
    SingleInstance running(folder, qEnvironmentVariable("GILDMARK_LIMIT_SOCKETS"));
    running.setReadTimeLimit(300);
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = rlim_t(open + qEnvironmentVariable("GILDMARK_LIMIT_MARGIN").toInt());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    QString error;
    ASSERT_TRUE(running.listen(&error)) << error.toStdString();
    running.setRelistenInterval(50);
    QObject::connect(&running, &SingleInstance::listeningAgain, [] {
        std::printf("listening again\n");
        std::fflush(stdout);
    });
    QStringList received;
    QObject::connect(&running, &SingleInstance::filesReceived, [&](const QStringList& paths) { received = paths; });
    std::printf("listening\n");
    std::fflush(stdout);
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !received.isEmpty(); }, 60000));
    std::printf("received %s\n", qPrintable(received.join(QLatin1Char(' '))));
    std::fflush(stdout);
}

// Local processes open connections and never finish their message, more of
// them than the running copy has descriptors to spare. They are cut off
// after the read time limit, and the server keeps listening (or listens again
// once descriptors are free): a real second start still hands its photo over.
TEST(SingleInstanceServer, IdleConnectionsAreClosedAndTheServerListensOn)
{
    struct Case {
        const char* name;
        int margin;      // descriptors the running copy may open beyond those it has
        bool stopsOnce;  // the limit is hit: Qt's server closes itself and comes back
    };
    const Case cases[] = {
        {"more connections than the cap", 48, false},
        {"fewer descriptors than the cap", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestFiles::newFolder(QStringLiteral("limited")) + QStringLiteral("/Gildmark3");
        const QString sockets = TestFiles::newFolder(QStringLiteral("sockets"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GILDMARK_LIMIT_FOLDER"), folder);
        environment.insert(QStringLiteral("GILDMARK_LIMIT_SOCKETS"), sockets);
        environment.insert(QStringLiteral("GILDMARK_LIMIT_MARGIN"), QString::number(c.margin));
        keepVptrChecksOutOfTheLimit(environment, TestFiles::newFolder(QStringLiteral("sanitizer")));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SingleInstanceServerHelper.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        auto read = [&] {
            output += child.readAllStandardOutput();
            return output;
        };
        ASSERT_TRUE(TestEventLoop::waitFor([&] { return read().contains("listening\n"); }, 30000));

        SingleInstance sender(folder, sockets);
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 3 * SingleInstance::kMaximumConnections; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(sender.serverName());
            socket->write("GILDMARK-OPEN 1\n/half/a/message"); // never finished
            idle.push_back(std::move(socket));
        }
        const bool allClosed = TestEventLoop::waitFor([&] {
            return std::all_of(idle.begin(), idle.end(),
                               [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; });
        }, 30000);
        EXPECT_TRUE(allClosed) << "connections left open by the running copy";

        // A real second start, as soon as the running copy listens.
        const QString photo = QStringLiteral("/photos/handed over.jpg");
        const bool handedOver = TestEventLoop::waitFor([&] { return sender.sendToRunningInstance({photo}, 1000); }, 30000);
        EXPECT_TRUE(handedOver);
        EXPECT_TRUE(TestEventLoop::waitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
        read();
        EXPECT_TRUE(output.contains("received " + photo.toUtf8())) << output.toStdString();
        EXPECT_EQ(output.contains("listening again"), c.stopsOnce) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }
}

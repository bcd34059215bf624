// The program: one process per user's data folder that opens photos in
// document windows. Everything that lives in different layers is wired here.
#include "AdminTools.h"
#include "AlertPresenter.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "AppStyle.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "FrameEditorStores.h"
#include "GMAdminController.h"
#include "GMFEWindowController.h"
#include "GMDocumentController.h"
#include "GMTemplate.h"
#include "GildmarkVersion.h"
#include "ImageDecoding.h"
#include "LibraryUpdateWindowController.h"
#include "MessageBoxAlertPresenter.h"
#include "NativeFileNames.h"
#include "NetworkAnalyticsSink.h"
#include "QMKitUtils.h"
#include "QMRAnalytics.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "WorkerThreads.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// With GILDMARK_STARTUP_PROBE set, the first document window's first exposure
// is reported on standard output ("exposed <ms since start>"); the value
// "quit" then ends the run (the start-up benchmark).
class StartupProbe : public QObject {
public:
    StartupProbe(const QElapsedTimer& clock, AppDelegate& application, bool quitAfter)
        : m_clock(clock), m_application(application), m_quitAfter(quitAfter)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Expose && isDocumentWindow(watched)) {
            m_done = true;
            qApp->removeEventFilter(this);
            std::printf("exposed %lld\n", static_cast<long long>(m_clock.elapsed()));
            std::fflush(stdout);
            if (m_quitAfter)
                QTimer::singleShot(0, &m_application.lifecycle(), &AppLifecycle::terminateFromSignal);
        }
        return false;
    }

private:
    bool isDocumentWindow(QObject* object) const
    {
        for (XSDocument* document : m_application.context().documentController().documents()) {
            if (document->window() && static_cast<QObject*>(document->window()->windowHandle()) == object)
                return true;
        }
        return false;
    }

    const QElapsedTimer& m_clock;
    AppDelegate& m_application;
    bool m_quitAfter;
    bool m_done = false;
};

// The makers of what lives in layers above the application (document window,
// library update window, frame editor, admin tools), wired here where every
// layer is in sight. The frame editor is made on first use and kept in
// `frameEditor`.
AppContext::Factories applicationFactories(std::unique_ptr<GMFEWindowController>& frameEditor)
{
    AppContext::Factories factories;
    factories.documentWindow = [](XSDocument& document, AppDelegate& application) -> QWidget* {
        return XSDocumentWindowController::defaultController(document, &application)->window();
    };
    factories.adminTools = [](AppDelegate& application) -> std::unique_ptr<AdminTools> {
        return std::make_unique<GMAdminController>(application.managedObjectContext(),
                                                  application.context().alerts(), application.context().settings());
    };
    factories.libraryUpdateWindow = [](AppDelegate& application) -> std::unique_ptr<LibraryUpdateWindowInterface> {
        auto controller = std::make_unique<LibraryUpdateWindowController>(
            application.context().alerts(), &application.context().stores(), application.context().settings());
        controller->setMoc(application.managedObjectContext());
        return controller;
    };
    factories.frameEditorWindow = [&frameEditor](AppDelegate& application) -> QWidget* {
        if (!frameEditor) {
            // Before a frame is deleted the editor looks through the open documents' designs.
            AppContext& context = application.context();
            GMDocumentController* documents = &context.documentController();
            frameEditor = std::make_unique<GMFEWindowController>(
                FrameEditorStores::fromStores(context.stores(), context.alerts(), [documents] {
                    QList<std::shared_ptr<GMTemplate>> designs;
                    for (XSDocument* document : documents->documents())
                        designs << document->docTemplate();
                    return designs;
                }),
                context.settings(), context.analytics());
        }
        return frameEditor->window();
    };
    // "Show in Frame Editor" of the library browser: the application opens the
    // editor, then hands it the record.
    factories.showInFrameEditor = [&frameEditor](ManagedObject* record) {
        if (frameEditor)
            frameEditor->displayObject(record);
    };
    // Before the stores are saved at quit, the field being edited ends its
    // editing, as leaving it does, so what was typed reaches its record.
    factories.commitEditing = [] {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        return true;
    };
    factories.cleanupBeforeTermination = [&frameEditor] {
        if (frameEditor)
            frameEditor->cleanupBeforeTermination();
    };
    return factories;
}

// A start that cannot go on says why in a window, and ends when the user has
// read it (or at a termination signal).
int cannotStart(QApplication& app, AlertPresenter& alerts, SingleInstance::Failure failure, const QString& reason,
                const QStringList& paths)
{
    QTextStream(stderr) << reason << Qt::endl;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.buttons = {QObject::tr("Quit")};
    if (failure == SingleInstance::Failure::AnotherCopy) {
        alert.title = QObject::tr("Another copy of Gildmark is running but does not answer.");
        alert.message = paths.isEmpty()
            ? QObject::tr("Quit the other copy, or wait until it answers, then start Gildmark again.")
            : QObject::tr("The photos could not be handed to it. Quit the other copy, or wait until it answers, "
                          "then open them again.");
        alert.details = paths.join(QLatin1Char('\n'));
    } else {
        alert.title = QObject::tr("Gildmark cannot start.");
        alert.message = reason;
        if (failure == SingleInstance::Failure::FolderNotWritable)
            alert.message += QLatin1Char(' ')
                + QObject::tr("Make room on the disk or make the folder writable, then start Gildmark again.");
    }
    if (TerminationSignals* termination = TerminationSignals::install())
        QObject::connect(termination, &TerminationSignals::terminationRequested, &app, [] { QCoreApplication::exit(1); });
    alerts.show(alert, [](int) { QCoreApplication::exit(1); });
    // This run's one event loop (nothing else was set up): the alert shows
    // without blocking, and its answer or a signal ends the loop.
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    // From the first write on, one past the file-size limit fails (EFBIG) and
    // is reported, rather than ending the program.
    TerminationSignals::ignoreFileSizeLimitSignal();
    QApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationVersion(QStringLiteral(GILDMARK_VERSION_SHORT));
    QApplication::setDesktopFileName(QStringLiteral("gildmark"));
    QApplication app(argc, argv);
    QApplication::setStyle(new AppStyle);
    ImageDecoding::raiseAllocationLimit();
    // Qt's pool serves the window's painting: its threads are made here, at
    // the main thread's priority, before any lowered worker could make them.
    WorkerThreads::prepareQtPool();

    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Frames photos."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QObject::tr("Photos to open."), QStringLiteral("[files…]"));
    // The arguments as the system's bytes (QApplication has taken its own out
    // of argv): a file name need not be UTF-8.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << NativeFileNames::decode(QByteArray(argv[i]));
    parser.process(arguments);
    QStringList paths;
    for (const QString& argument : parser.positionalArguments())
        paths << QFileInfo(argument).absoluteFilePath();

    // One running application per data folder: a second start hands over its
    // files and ends.
    // (Without a data folder there are no stores to guard; the stores then
    // report the missing folder themselves.)
    const QString dataFolder = AppStores::defaultApplicationSupportFolder();
    SingleInstance instance(dataFolder);
    if (!dataFolder.isEmpty() && instance.sendToRunningInstance(paths, 1500))
        return 0;
    // The program's one alert queue, handed to every part through the
    // application's context.
    const auto alerts = std::make_shared<MessageBoxAlertPresenter>();
    app.setWindowIcon(QIcon(BundleResources::pathForResource(QStringLiteral("gildmark.png"))));
    QString reason;
    if (!dataFolder.isEmpty() && !instance.listen(&reason)) {
        // Another start may be taking the place right now; give it a moment.
        if (instance.failure() == SingleInstance::Failure::AnotherCopy && instance.sendToRunningInstance(paths, 3000))
            return 0;
        // The other copy may have gone meanwhile: its place is taken.
        if (!instance.listen(&reason))
            return cannotStart(app, *alerts, instance.failure(), reason, paths);
    }
    // From here on a termination signal ends the run from the event loop, at
    // any moment (only a picture being written is waited for).
    TerminationSignals* termination = TerminationSignals::install();

    // The application's settings over the program's settings file, handed
    // down from the context to every part that reads or writes one.
    const auto settings = std::make_shared<AppSettings>();
    QMKitUtils::load(settings->store()); // counts this launch

    // The frame editor is made on first use; it goes before the delegate,
    // which deletes its window.
    std::unique_ptr<GMFEWindowController> frameEditor;
    AppContext context(dataFolder, alerts, applicationFactories(frameEditor), settings);
    // Usage events go to the address in the settings (none: nothing is sent).
    auto analyticsSink = std::make_shared<NetworkAnalyticsSink>();
    analyticsSink->setEndpoint(settings->analyticsEndpoint());
    context.analytics().setSink(analyticsSink);
    AppDelegate delegate(context);

    GMDocumentController* controller = &context.documentController();
    // Handed over from the event loop (SingleInstance queues it), never inside a socket read.
    QObject::connect(&instance, &SingleInstance::filesReceived, controller, &GMDocumentController::openFiles);
    if (termination)
        QObject::connect(termination, &TerminationSignals::terminationRequested, &delegate.lifecycle(),
                         &AppLifecycle::terminateFromSignal);

    StartupProbe probe(clock, delegate, qEnvironmentVariable("GILDMARK_STARTUP_PROBE") == QLatin1String("quit"));
    if (qEnvironmentVariableIsSet("GILDMARK_STARTUP_PROBE"))
        app.installEventFilter(&probe);

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    delegate.lifecycle().openInitialDocuments(paths);
    const int status = app.exec();
    frameEditor.reset();
    return status;
}

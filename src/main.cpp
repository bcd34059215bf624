// The program: one process per user's data folder that opens photos in
// document windows. Everything that lives in different layers is wired here.
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "AppStores.h"
#include "BundleResources.h"
#include "GMDocumentController.h"
#include "GMTemplate.h"
#include "GildmarkVersion.h"
#include "ImageDecoding.h"
#include "MessageBoxAlertPresenter.h"
#include "QMKitUtils.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// A plain window showing the framed photo, with the document's menu actions.
// It stands in until the document window is wired in here.
QWidget* makePlainDocumentWindow(XSDocument& document)
{
    auto* window = new QMainWindow;
    window->resize(1000, 760);
    auto* picture = new QLabel(window);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(200, 150);
    window->setCentralWidget(picture);
    const GMTemplatePtr design = document.docTemplate();
    auto redraw = [picture, design] {
        const QSizeF framed = design->sizeFromOriginal();
        if (framed.isEmpty())
            return;
        const QSizeF fitted = framed.scaled(QSizeF(picture->size()) * 0.9, Qt::KeepAspectRatio);
        picture->setPixmap(QPixmap::fromImage(design->imageWithSize(fitted)));
    };
    auto* timer = new QTimer(window);
    timer->setSingleShot(true);
    timer->setInterval(60);
    QObject::connect(timer, &QTimer::timeout, picture, redraw);
    QObject::connect(design.get(), &GMTemplate::modelChanged, timer, qOverload<>(&QTimer::start));
    QObject::connect(design.get(), &GMTemplate::layerChanged, timer, qOverload<>(&QTimer::start));
    struct ResizeRedraw : QObject {
        QTimer* timer;
        explicit ResizeRedraw(QTimer* t) : QObject(t), timer(t) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                timer->start();
            return false;
        }
    };
    picture->installEventFilter(new ResizeRedraw(timer));

    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    QMenu* file = window->menuBar()->addMenu(QObject::tr("&File"));
    file->addAction(QObject::tr("&New"), QKeySequence::New, controller, &GMDocumentController::newDocument);
    file->addAction(QObject::tr("&Open…"), QKeySequence::Open, controller, &GMDocumentController::openDocument);
    file->addSeparator();
    file->addAction(QObject::tr("&Close"), QKeySequence::Close, &document, &XSDocument::performClose);
    file->addAction(QObject::tr("&Save…"), QKeySequence::Save, &document, &XSDocument::saveDocument);
    file->addSeparator();
    file->addAction(QObject::tr("Page Set&up…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &document,
                    &XSDocument::runPageLayout);
    file->addAction(QObject::tr("&Print…"), QKeySequence::Print, &document, &XSDocument::printDocument);
    file->addAction(QObject::tr("Design &Report"), &document, &XSDocument::generateDesignReport);
    file->addSeparator();
    file->addAction(QObject::tr("&Quit"), QKeySequence::Quit, AppDelegate::shared(), &AppDelegate::terminate);

    document.windowControllerDidLoadNib(nullptr);
    return window;
}

// With GILDMARK_STARTUP_PROBE set, the first document window's first exposure
// is reported on standard output ("exposed <ms since start>"); the value
// "quit" then ends the run (the start-up benchmark).
class StartupProbe : public QObject {
public:
    StartupProbe(const QElapsedTimer& clock, bool quitAfter) : m_clock(clock), m_quitAfter(quitAfter) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Expose && isDocumentWindow(watched)) {
            m_done = true;
            qApp->removeEventFilter(this);
            std::printf("exposed %lld\n", static_cast<long long>(m_clock.elapsed()));
            std::fflush(stdout);
            if (m_quitAfter)
                QTimer::singleShot(0, AppDelegate::shared(), &AppDelegate::terminateFromSignal);
        }
        return false;
    }

private:
    static bool isDocumentWindow(QObject* object)
    {
        for (XSDocument* document : GMDocumentController::sharedDocumentController()->documents()) {
            if (document->window() && static_cast<QObject*>(document->window()->windowHandle()) == object)
                return true;
        }
        return false;
    }

    const QElapsedTimer& m_clock;
    bool m_quitAfter;
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationVersion(QStringLiteral(GILDMARK_VERSION_SHORT));
    QApplication::setDesktopFileName(QStringLiteral("gildmark"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ImageDecoding::raiseAllocationLimit();

    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Frames photos."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QObject::tr("Photos to open."), QStringLiteral("[files…]"));
    parser.process(app);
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
    QString reason;
    if (!dataFolder.isEmpty() && !instance.listen(&reason)) {
        // Another start may be taking the place right now; give it a moment.
        if (instance.sendToRunningInstance(paths, 3000))
            return 0;
        QTextStream(stderr) << reason << Qt::endl;
        return 1;
    }

    AlertPresenter::setShared(std::make_shared<MessageBoxAlertPresenter>());
    app.setWindowIcon(QIcon(BundleResources::pathForResource(QStringLiteral("gildmark.png"))));
    QMKitUtils::load(); // counts this launch

    AppDelegate delegate;
    XSDocumentWindowController::install();

    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    QObject::connect(&instance, &SingleInstance::filesReceived, controller, &GMDocumentController::openFiles);
    if (TerminationSignals* termination = TerminationSignals::install())
        QObject::connect(termination, &TerminationSignals::terminationRequested, &delegate,
                         &AppDelegate::terminateFromSignal);

    StartupProbe probe(clock, qEnvironmentVariable("GILDMARK_STARTUP_PROBE") == QLatin1String("quit"));
    if (qEnvironmentVariableIsSet("GILDMARK_STARTUP_PROBE"))
        app.installEventFilter(&probe);

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    delegate.openInitialDocuments(paths);
    return app.exec();
}

// Writes PNG pictures of the program's windows in named states (the document
// window, the frame editor, the library update window, the admin tools and
// the services' windows), on the offscreen platform, with the application's
// own data kept in a temporary folder (the user's library, templates and
// settings are never touched). Every state starts from clean data: a library
// and templates copied afresh from the starter files into a folder of its
// own, and no settings written by an earlier state.
//
//   gm_screenshots [--photo photo.jpg] [--output folder] [--state name [name ...]] [--list]
#include "ImageDecoding.h"
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AlertPresenter.h"
#include "Animations.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppStyle.h"
#include "GMDocumentController.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Alerts cannot be answered here: they are printed and take their first
// button, from the event loop as a user's answer would come.
class PrintingAlertPresenter : public AlertPresenter {
public:
    using AlertPresenter::show;
    void show(const Alert& alert, Answer answered) override
    {
        std::fprintf(stderr, "alert: %s %s\n", qPrintable(alert.title), qPrintable(alert.message));
        if (answered)
            QTimer::singleShot(0, qApp, [answered] { answered(0); });
    }
    void presentError(const GMError& error, Answer answered) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(error.localizedDescription));
        if (answered)
            QTimer::singleShot(0, qApp, [answered] { answered(0); });
    }
};

// One large screen, so floating panels are placed beside the windows as on a
// desktop (the offscreen platform's own screen is 800 x 600), and far from it
// a small one for the window as it fits a small screen: 1024 x 600 points at
// whatever scale the pictures are taken (its pixels are scaled up to keep it so).
QByteArray platformWithLargeScreen(const QString& folder)
{
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return "offscreen";
    bool scaled = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaled);
    const double factor = scaled && scale > 0 ? scale : 1.0;
    // The platform makes the screen whose name comes first the primary one.
    file.write(QStringLiteral(R"({"screens": [{"name": "Screenshots", "x": 0, "y": 0, "width": 2560, "height": 1600,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                              R"( {"name": "Screenshots small", "x": 10000, "y": 10000, "width": %1, "height": %2,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(qRound(1024 * factor))
                   .arg(qRound(600 * factor))
                   .toUtf8());
    return "offscreen:configfile=" + QFile::encodeName(path);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    qputenv("QT_QPA_PLATFORM", platformWithLargeScreen(sandbox.path()));
    for (const char* sub : {"data", "config", "cache"})
        QDir(sandbox.path()).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/cache")));

    QApplication app(argc, argv);
    ImageDecoding::raiseAllocationLimit();
    QApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationName(QStringLiteral("Gildmark"));
    QApplication::setStyle(new AppStyle);
    Animations::setInstant(true);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pictures of the program's windows in named states."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("photo"), QStringLiteral("Open <file> (default: the start-up photo)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("Write the pictures into <folder>."),
                      QStringLiteral("folder"), QStringLiteral("screenshots")});
    parser.addOption({QStringLiteral("state"),
                      QStringLiteral("Picture only this state; the names after it are states too (repeatable)."),
                      QStringLiteral("name")});
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("More states to picture."),
                                 QStringLiteral("[name…]"));
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size (default 1280x820)."),
                      QStringLiteral("WxH"), QStringLiteral("1280x820")});
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the states and stop.")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("list"))) {
        for (const ScreenshotState* state : ScreenshotState::all())
            std::printf("%-24s %s\n", state->name, state->description);
        return 0;
    }
    // `--state a b` pictures a and b: the names after the option are states as well.
    const QStringList wanted = parser.values(QStringLiteral("state")) + parser.positionalArguments();
    QStringList unknown = wanted;
    for (const ScreenshotState* state : ScreenshotState::all())
        unknown.removeAll(QString::fromLatin1(state->name));
    if (!unknown.isEmpty()) {
        std::fprintf(stderr, "screenshots: no state named %s (--list names them)\n",
                     qPrintable(unknown.join(QStringLiteral(", "))));
        return 1;
    }
    const QString output = parser.value(QStringLiteral("output"));
    const QString photo = parser.value(QStringLiteral("photo"));
    if (!photo.isEmpty() && !QFileInfo(photo).isFile()) {
        std::fprintf(stderr, "screenshots: no photo at %s\n", qPrintable(photo));
        return 1;
    }
    const QStringList sizeParts = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    const QSize size(sizeParts.value(0).toInt(), sizeParts.value(1).toInt());
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", qPrintable(output));
        return 1;
    }

    // Every state's application shows its alerts through this one.
    const auto alerts = std::make_shared<PrintingAlertPresenter>();

    int written = 0;
    for (const ScreenshotState* state : ScreenshotState::all()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(state->name)))
            continue;
        // Clean data for the state: nothing an earlier state changed (a
        // favourite marked, a setting written) shows in its picture.
        QSettings(QStringLiteral("Gildmark"), QStringLiteral("Gildmark")).clear();
        const QString support =
            QDir(sandbox.path()).filePath(QStringLiteral("data/%1/Gildmark3").arg(QString::fromLatin1(state->name)));
        QImage picture;
        {
            AppContext::Factories factories;
            // The pictures' user, whom the newsletter form is filled from.
            factories.userCard = [] {
                return std::optional(UserCard{QStringLiteral("Maren"), QStringLiteral("Ostby"), QString()});
            };
            AppContext application(support, alerts, std::move(factories));
            AppDelegate delegate(application);
            // The document windows open in this application.
            delegate.context().documentController().setWindowFactory(
                XSDocumentWindowController::windowFactory(&delegate));
            ScreenshotContext context(delegate, {photo, size});
            state->prepare(context);
            context.settle(context.hasDocument() ? 400 : 100);
            picture = context.grab();
        }
        const QString path = QDir(output).filePath(QString::fromLatin1(state->name) + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(path)) {
            std::fprintf(stderr, "screenshots: cannot picture %s into %s\n", state->name, qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        std::fflush(stdout);
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "screenshots: no state matched\n");
        return 1;
    }
    return 0;
}

// The library update window: before a run, in the middle of a run and after a
// run that could not store everything. The runs are real: a library server on
// this machine serves a small published collection (two of whose pictures are
// missing) to the update engine, which stores it in the application's library.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "AppStores.h"
#include "LibraryServer.h"
#include "LibraryUpdateProtocol.h"
#include "LibraryUpdateWindowController.h"
#include "StarterLibrary.h"

#include <QDir>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>

namespace {

namespace Protocol = LibraryUpdateProtocol;
using namespace StarterLibrary;

// Draws an upright strip shaded from left to right so that it looks rounded: dark at the left
// edge, brightest at 0.35 of the width (about pixel 17 of 48), dark again at the right. For a
// colour of brightness 200 the three stops are 125, 250 and about 154. The fill covers the whole
// image, which matters because a new QImage starts with undefined pixels.
QImage side(const QColor& colour)
{
    QImage image(48, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, colour.darker(160));
    gradient.setColorAt(0.35, colour.lighter(125));
    gradient.setColorAt(1, colour.darker(130));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// The pictures are made by a function stored in the entry and run when the entry's pictures are
// wanted. It captures the colour by value because it outlives this call.
FrameEntry moulding(const QString& name, const QString& ref, const QColor& colour)
{
    return {name, QStringLiteral("Moulding"), QString(), ref,
            [colour] {
                FramePictures pictures;
                // All four edges get the same strip, each under its own name, so one moulding
                // brings four pictures to the published library.
                for (const char* edge : {"Left Image", "Top Image", "Right Image", "Bottom Image"})
                    pictures.pictures.append({QString::fromLatin1(edge), side(colour)});
                return pictures;
            },
            {}};
}

// A mat is described by its colour alone: its picture function is left empty, where a moulding has
// a function and no colour.
FrameEntry mat(const QString& name, const QString& ref, const QColor& colour)
{
    return {name, QStringLiteral("Color Mat"), QString(), ref, {}, colour};
}

// Two sets of three mouldings and two mats each give ten frames. The state that stops in the
// middle of a run waits for the seventh frame record, so the collection needs at least seven; with
// fewer, that run would go on until it finished or the time limit struck.
QList<CollectionEntry> coastalCollection()
{
    SetEntry driftwood{QStringLiteral("Driftwood"), QStringLiteral("Sun-bleached woods with linen mats."), {}};
    driftwood.frames = {moulding(QStringLiteral("Bleached Ash"), QStringLiteral("CO-101"), QColor(196, 186, 168)),
                        moulding(QStringLiteral("Grey Driftwood"), QStringLiteral("CO-102"), QColor(140, 136, 128)),
                        moulding(QStringLiteral("Sea Salt Pine"), QStringLiteral("CO-103"), QColor(214, 206, 188)),
                        mat(QStringLiteral("Linen"), QStringLiteral("CO-111"), QColor(232, 226, 210)),
                        mat(QStringLiteral("Sand"), QStringLiteral("CO-112"), QColor(216, 198, 160))};
    SetEntry harbour{QStringLiteral("Harbour"), QStringLiteral("Painted mouldings in harbour colours."), {}};
    harbour.frames = {moulding(QStringLiteral("Harbour Blue"), QStringLiteral("CO-201"), QColor(52, 84, 122)),
                      moulding(QStringLiteral("Buoy Red"), QStringLiteral("CO-202"), QColor(160, 48, 40)),
                      moulding(QStringLiteral("Rope White"), QStringLiteral("CO-203"), QColor(236, 232, 222)),
                      mat(QStringLiteral("Slate Blue"), QStringLiteral("CO-211"), QColor(92, 108, 128)),
                      mat(QStringLiteral("Sea Foam"), QStringLiteral("CO-212"), QColor(196, 222, 212))};
    return {{QStringLiteral("Coastal"), QStringLiteral("Weathered woods and painted mouldings from the shore."),
             {driftwood, harbour}}};
}

// A published library on this machine and its server; the server goes after
// the window's controller (objects kept by the context go in reverse order).
struct PublishedLibrary : QObject {
    // Members are destroyed in reverse order, so the server goes before the temporary folder it
    // serves is removed. Keep the folder declared first.
    QTemporaryDir root;
    std::unique_ptr<LibraryServer> server;
};

// Publishes the collection in a temporary folder and returns a listening server, or null when
// either step fails; the states then stop without making a window. Call it before makeWindow(),
// because the order of the two keep() calls decides which is destroyed last.
LibraryServer* startServer(ScreenshotContext& c)
{
    auto* published = c.keep(std::make_unique<PublishedLibrary>());
    const QDir root(published->root.path());
    const QString graphics = root.filePath(Protocol::kGraphicsFolder);
    // The result is a message, and an empty one means the tree was written.
    const QString error = writeUpdateTree(coastalCollection(), root.filePath(Protocol::kStandardFolder), graphics);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "screenshots: cannot publish a library: %s\n", qPrintable(error));
        return nullptr;
    }
    // Two pictures the server cannot find.
    const QStringList pictures = QDir(graphics).entryList(QDir::Files, QDir::Name);
    // The files are removed after the tree is written, so the published records still name them
    // and the run meets the gap. Sorting by name makes it the second and seventh file each time,
    // and value() gives an empty name instead of reading past the end of a short list.
    for (int i : {1, 6})
        QFile::remove(QDir(graphics).filePath(pictures.value(i)));
    published->server = std::make_unique<LibraryServer>(LibraryServer::configurationForRoot(root.path()));
    // The server has to be listening before makeWindow() asks it for its service address.
    if (!published->server->listen())
        return nullptr;
    return published->server.get();
}

LibraryUpdateWindowController* makeWindow(ScreenshotContext& c, LibraryServer* server)
{
    AppContext& context = c.application().context();
    auto* controller = c.keep(
        std::make_unique<LibraryUpdateWindowController>(context.alerts(), &context.stores(), context.settings()));
    AppDelegate* delegate = &c.application();
    // The library was last updated before the collection was published.
    delegate->setValue(QDateTime(QDate(2025, 12, 1), QTime(0, 0), QTimeZone::utc()), Protocol::kLastUpdateDateKey);
    // Gives the window the application's own library, which is where a run stores its frames.
    controller->setMoc(delegate->managedObjectContext());
    // The state before a run passes null: it starts no update, so the window keeps the service
    // address it came with.
    if (server)
        controller->setServiceURL(server->serviceURL());
    // With no animation the window takes its new size at once when the log opens, so a picture
    // cannot catch it halfway.
    controller->setResizeAnimationDuration(0);
    // The log's lines stamped with one fixed time, so every picture is the same.
    controller->setClock([] { return QDateTime(QDate(2024, 5, 14), QTime(9, 30, 12), QTimeZone::utc()); });
    c.setSubject(controller->window());
    return controller;
}

void showLog(LibraryUpdateWindowController* controller)
{
    // setChecked() changes the button without emitting clicked(), so the handler is called by
    // hand, after the button already shows its new state.
    controller->showLogButton()->setChecked(true);
    controller->showLogButtonPressed();
}

// Shows the window with its log, starts a run and waits until the loop is
// ended (after 20 seconds at the latest).
void runUntilQuit(QEventLoop& loop, LibraryUpdateWindowController* controller)
{
    // The loop is also the timer's context object: if the run ends early and the loop is
    // destroyed, the pending timer goes with it and cannot reach a dead loop.
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    controller->showWindow();
    showLog(controller);
    // The run is started just before the loop is entered. A quit() that arrives before exec() has
    // no effect, so a signal that came that early would leave the wait to the timer.
    controller->startUpdating();
    loop.exec();
}

const ScreenshotState idle("update-idle", "the library update window before a run", [](ScreenshotContext& c) {
    makeWindow(c, nullptr)->showWindow();
});

const ScreenshotState running("update-running", "a library update storing frames, its log shown",
                              [](ScreenshotContext& c) {
                                  LibraryServer* server = startServer(c);
                                  if (!server)
                                      return;
                                  LibraryUpdateWindowController* controller = makeWindow(c, server);
                                  // The server holds its answer from the seventh frame record on,
                                  // so the run waits there.
                                  QEventLoop loop;
                                  int frames = 0;
                                  // With the loop as context object, the connection ends when the
                                  // loop is destroyed at the end of the state. Later requests then
                                  // cannot reach the captured local variables.
                                  QObject::connect(&server->http(), &HTTPServer::requestReceived, &loop,
                                                   [&](const QByteArray& path) {
                                                       // The counter rises for frame record requests alone,
                                                       // because the second test is skipped for other
                                                       // paths. Requests one to six return here, the
                                                       // seventh goes on, and later ones return again.
                                                       if (!path.contains("/Frames/") || ++frames != 7)
                                                           return;
                                                       HTTPServer::Fault hold;
                                                       // Two minutes is well beyond the 20-second limit of
                                                       // the wait, so the run is still under way when the
                                                       // loop ends.
                                                       hold.delayMs = 120'000;
                                                       server->http().setFault(path.left(path.lastIndexOf('/') + 1) + '*', hold);
                                                       loop.quit();
                                                   });
                                  runUntilQuit(loop, controller);
                              });

const ScreenshotState finished("update-finished", "a library update that could not store every frame",
                               [](ScreenshotContext& c) {
                                   LibraryServer* server = startServer(c);
                                   if (!server)
                                       return;
                                   LibraryUpdateWindowController* controller = makeWindow(c, server);
                                   QEventLoop loop;
                                   // Connected before the run starts, so the finishing signal
                                   // cannot be missed. The two pictures removed in startServer()
                                   // are what keep this run from storing every frame.
                                   QObject::connect(controller, &LibraryUpdateWindowController::updateFinished, &loop,
                                                    &QEventLoop::quit);
                                   runUntilQuit(loop, controller);
                               });

} // namespace

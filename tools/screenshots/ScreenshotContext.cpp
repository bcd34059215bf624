/*
 * Drives the application's windows for one picture and puts them away afterwards. The accessors
 * for the document window go through openDocument(), which does its work once and ends the process
 * on failure, so states can call them in any order. A state may name another subject and add
 * floating windows; grab() paints these together after settle() has let events and pool work
 * finish. Windows are held by QPointer, so one deleted in the meantime is skipped, while
 * controllers handed to keep() live until the destructor.
 */
#include "ScreenshotContext.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "GMDocumentController.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMTemplate.h"
#include "QMBlocksAdditions.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

ScreenshotContext::ScreenshotContext(AppDelegate& application, Options options)
    : m_application(application), m_options(std::move(options))
{
}

ScreenshotContext::~ScreenshotContext()
{
    // A window the application keeps (the newsletter and review windows) goes
    // out of sight; the ones the state made go with their controllers.
    if (m_subject && (!m_windowController || m_subject != m_windowController->window()))
        m_subject->hide();
    // Popped one at a time from the back, since a vector does not promise the order in which it
    // destroys its elements. Later objects may use earlier ones, as an update window uses its
    // server.
    while (!m_kept.empty())
        m_kept.pop_back();
    // Floating windows deleted along with their owners above have become null here; those that
    // remain are hidden.
    for (const QPointer<QWidget>& floating : std::as_const(m_floating)) {
        if (floating)
            floating->hide();
    }
    if (m_document) {
        // The change count is cleared first, so a document the state has altered closes as an
        // unchanged one.
        m_document->updateChangeCount(XSDocument::ChangeType::Cleared);
        m_document->close();
    }
    // With zero milliseconds the timed loop is skipped, but pool work is still waited for and one
    // last turn carries out the deferred deletions.
    settle(0);
}

bool ScreenshotContext::openDocument()
{
    if (m_document)
        return true;
    GMDocumentController* documents = &m_application.context().documentController();
    GMError error;
    // When a photo is given, its document takes the place of the untitled one in this variable. If
    // opening it fails the variable becomes null, and the tool stops below.
    XSDocument* document = documents->openUntitledDocumentAndDisplay(true, &error);
    if (document && !m_options.photo.isEmpty())
        document = documents->openDocumentWithContentsOfURL(QUrl::fromLocalFile(m_options.photo), true, &error);
    XSDocumentWindowController* controller =
        document ? XSDocumentWindowController::controllerForWindow(document->window()) : nullptr;
    if (!controller) {
        // Every state of the document window needs it: the tool stops.
        std::fprintf(stderr, "screenshots: cannot open the document: %s\n", qPrintable(error.localizedDescription));
        std::exit(1);
    }
    // Both members must be set before window() is called below: window() calls openDocument()
    // again, and the set document is what makes that inner call return at once.
    m_document = document;
    m_windowController = controller;
    // expandedTo() takes the larger value for width and height separately: with a minimum of 1000
    // by 600, a request for 800 by 900 would give 1000 by 900.
    if (m_options.windowSize.isValid())
        window()->resize(m_options.windowSize.expandedTo(XSDocumentWindowController::kMinimumSize));
    window()->activateWindow();
    settle();
    // The photo's pixels are decoded on workers: pictures show the whole photo.
    for (int waited = 0; m_document && m_document->isPhotoLoading() && waited < 30000; waited += 20)
        settle(20);
    return true;
}

XSDocument* ScreenshotContext::document()
{
    openDocument();
    return m_document;
}

XSDocumentWindowController* ScreenshotContext::windowController()
{
    openDocument();
    return m_windowController;
}

QMainWindow* ScreenshotContext::window()
{
    return openDocument() ? qobject_cast<QMainWindow*>(m_windowController->window()) : nullptr;
}

GMMainLayoutViewController* ScreenshotContext::mainLayout()
{
    return openDocument() ? m_windowController->mainLayoutViewController() : nullptr;
}

GMLayersPaletteController* ScreenshotContext::palette()
{
    return openDocument() ? m_windowController->layersPaletteController() : nullptr;
}

void ScreenshotContext::setSubject(QWidget* window)
{
    m_subject = window;
}

QWidget* ScreenshotContext::subject()
{
    // A subject deleted in the meantime reads as null, and the document window takes its place,
    // opened now if need be.
    if (m_subject)
        return m_subject;
    return window();
}

void ScreenshotContext::addFloatingWindow(QWidget* window)
{
    // A window added twice would be painted twice, so repeats are dropped, as is null.
    if (window && !m_floating.contains(window))
        m_floating.append(window);
}

GMLayerPtr ScreenshotContext::addLibraryFrame(const QString& frameType, const QString& nameContains)
{
    if (!openDocument())
        return nullptr;
    // Sorted by name, so the first match is the same on each run. The text is matched without
    // regard to case, and left at its default it matches any name of that type.
    const auto frames = fetchObjectsOfEntityNamed(
        m_application.managedObjectContext(), QStringLiteral("Frame"), {SortDescriptor{QStringLiteral("name"), true, {}}},
        [&]() -> Predicate {
            return [frameType, nameContains](const ManagedObject& object) {
                const auto& frame = static_cast<const Frame&>(object);
                return frame.frametype() && frame.frametype()->name() == frameType &&
                       frame.name().contains(nameContains, Qt::CaseInsensitive);
            };
        });
    if (!frames || frames->isEmpty())
        return nullptr;
    const auto layer = FrameLayerFromFrame(static_cast<Frame*>(frames->first()));
    if (!layer)
        return nullptr;
    // The layer joins the template before the palette is asked to select it.
    m_document->docTemplate()->addTopmostFrameLayer(layer);
    if (GMLayersPaletteController* controller = palette())
        controller->selectLayer(layer);
    return layer;
}

void ScreenshotContext::select(const GMLayerPtr& layer)
{
    if (GMLayersPaletteController* controller = palette())
        controller->selectLayer(layer);
}

void ScreenshotContext::settle(int milliseconds)
{
    // One timer serves both loops, so the 30-second limit on waiting for the pool includes the
    // time already spent in the first loop.
    QElapsedTimer timer;
    timer.start();
    auto turn = [] {
        // processEvents() does not carry out deleteLater() requests by itself, so these are sent
        // explicitly on the next line.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    while (timer.elapsed() < milliseconds) {
        turn();
        QThread::msleep(5);
    }
    // Work handed to the pool comes back through the event loop.
    while (!QThreadPool::globalInstance()->waitForDone(10) && timer.elapsed() < 30'000)
        turn();
    // Delivers results posted between the last turn and the pool falling idle, and is the sole
    // turn when there was nothing to wait for.
    turn();
}

QImage ScreenshotContext::grab()
{
    QWidget* shown = subject();
    if (!shown)
        return {};
    QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPoint origin = shown->mapToGlobal(QPoint(0, 0));
    QPainter painter(&picture);
    for (const QPointer<QWidget>& floating : std::as_const(m_floating)) {
        if (!floating || !floating->isVisible())
            continue;
        // Screen positions become picture positions by subtracting the subject's origin: a panel
        // at (340, 200) over a subject at (100, 80) is painted at (240, 120). Parts beyond the
        // subject's edges are cut off.
        painter.drawImage(floating->mapToGlobal(QPoint(0, 0)) - origin, floating->grab().toImage());
    }
    // Painting has to end before the image is handed back.
    painter.end();
    return picture;
}

#include "ScreenshotContext.h"

#include "AppDelegate.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMTemplate.h"
#include "QMBlocksAdditions.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>

ScreenshotContext::ScreenshotContext(XSDocument* document, XSDocumentWindowController* windowController)
    : m_document(document), m_windowController(windowController)
{
}

QMainWindow* ScreenshotContext::window() const
{
    return qobject_cast<QMainWindow*>(m_windowController->window());
}

GMMainLayoutViewController* ScreenshotContext::mainLayout() const
{
    return m_windowController->mainLayoutViewController();
}

GMLayersPaletteController* ScreenshotContext::palette() const
{
    return m_windowController->layersPaletteController();
}

GMLayerPtr ScreenshotContext::addLibraryFrame(const QString& frameType, const QString& nameContains)
{
    AppDelegate* app = AppDelegate::shared();
    if (!app)
        return nullptr;
    const auto frames = fetchObjectsOfEntityNamed(
        app->managedObjectContext(), QStringLiteral("Frame"), {SortDescriptor{QStringLiteral("name"), true, {}}},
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
    m_document->docTemplate()->addTopmostFrameLayer(layer);
    if (GMLayersPaletteController* controller = palette()) {
        controller->addFrameLayer(layer);
        controller->selectLayer(layer);
    }
    return layer;
}

void ScreenshotContext::select(const GMLayerPtr& layer)
{
    if (GMLayersPaletteController* controller = palette())
        controller->selectLayer(layer);
}

void ScreenshotContext::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

QImage ScreenshotContext::grab() const
{
    return window()->grab().toImage();
}

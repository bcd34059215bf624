/*
 * Keeps three process-wide callables behind one mutex and runs them on request. A setter swaps a
 * callable in under the lock; a maker or openURL copies it out under the lock and calls the copy
 * after release, so a callable may itself use this class without deadlocking on the non-recursive
 * mutex. Without a registered callable the makers answer null, while openURL goes to the desktop.
 */
#include "AppActionHooks.h"

#include "LibraryUpdateWindowInterface.h"

#include <QDesktopServices>
#include <QMutex>

namespace {

QMutex g_mutex;
AppActionHooks::LibraryUpdateWindowFactory g_libraryUpdateWindowFactory;
AppActionHooks::FrameEditorWindowFactory g_frameEditorWindowFactory;
AppActionHooks::URLOpener g_urlOpener;

} // namespace

void AppActionHooks::setLibraryUpdateWindowFactory(LibraryUpdateWindowFactory factory)
{
    QMutexLocker lock(&g_mutex);
    g_libraryUpdateWindowFactory = std::move(factory);
}

std::unique_ptr<LibraryUpdateWindowInterface> AppActionHooks::makeLibraryUpdateWindow()
{
    LibraryUpdateWindowFactory factory;
    {
        QMutexLocker lock(&g_mutex);
        factory = g_libraryUpdateWindowFactory;
    }
    return factory ? factory() : nullptr;
}

bool AppActionHooks::hasLibraryUpdateWindowFactory()
{
    QMutexLocker lock(&g_mutex);
    return bool(g_libraryUpdateWindowFactory);
}

void AppActionHooks::setFrameEditorWindowFactory(FrameEditorWindowFactory factory)
{
    QMutexLocker lock(&g_mutex);
    g_frameEditorWindowFactory = std::move(factory);
}

QWidget* AppActionHooks::makeFrameEditorWindow()
{
    FrameEditorWindowFactory factory;
    {
        QMutexLocker lock(&g_mutex);
        factory = g_frameEditorWindowFactory;
    }
    return factory ? factory() : nullptr;
}

void AppActionHooks::setURLOpener(URLOpener opener)
{
    QMutexLocker lock(&g_mutex);
    g_urlOpener = std::move(opener);
}

bool AppActionHooks::openURL(const QUrl& url)
{
    URLOpener opener;
    {
        QMutexLocker lock(&g_mutex);
        opener = g_urlOpener;
    }
    // Registering an empty opener brings the desktop back, since only a filled one is preferred.
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

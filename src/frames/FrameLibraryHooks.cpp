/*
 * Keeps three replaceable callbacks in file-level variables, and the getters test theirs before
 * calling, because invoking an empty std::function is an error rather than a null answer.
 */
#include "FrameLibraryHooks.h"

#include "FrameImage.h"

namespace {
FrameLibraryHooks::ContextProvider g_context;
FrameLibraryHooks::FolderProvider g_folder;
FrameLibraryHooks::IconBuilder g_iconBuilder;
} // namespace

void FrameLibraryHooks::setLibraryContextProvider(ContextProvider provider)
{
    g_context = std::move(provider);
}

ManagedObjectContext* FrameLibraryHooks::libraryContext()
{
    return g_context ? g_context() : nullptr;
}

void FrameLibraryHooks::setFramesGraphicsFolderProvider(FolderProvider provider)
{
    g_folder = std::move(provider);
    // Comes after the assignment, so that a folder looked up again from here on is answered by the
    // new provider.
    FrameImage::forgetImagesFolder();
}

QString FrameLibraryHooks::framesGraphicsFolder()
{
    return g_folder ? g_folder() : QString();
}

void FrameLibraryHooks::setIconBuilder(IconBuilder builder)
{
    g_iconBuilder = std::move(builder);
}

QImage FrameLibraryHooks::buildIcon(Frame& frame, const QSize& size)
{
    return g_iconBuilder ? g_iconBuilder(frame, size) : QImage();
}

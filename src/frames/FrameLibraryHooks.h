#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class Frame;
class ManagedObjectContext;

// What the library records need from the layers above them: the application's
// library context and frame-graphics folder (installed by the application
// delegate) and the drawing of frame icons (installed with the frame layers).
// Until something is installed the answers are empty.
class FrameLibraryHooks {
public:
    using ContextProvider = std::function<ManagedObjectContext*()>;
    using FolderProvider = std::function<QString()>;
    // Draws the icon of the frame at the size; a null image when the frame's
    // type has no layer.
    using IconBuilder = std::function<QImage(Frame& frame, const QSize& size)>;

    static void setLibraryContextProvider(ContextProvider provider);
    static ManagedObjectContext* libraryContext();

    // Setting a provider also forgets the folder FrameImage has kept.
    static void setFramesGraphicsFolderProvider(FolderProvider provider);
    static QString framesGraphicsFolder();

    static void setIconBuilder(IconBuilder builder);
    static QImage buildIcon(Frame& frame, const QSize& size);
};

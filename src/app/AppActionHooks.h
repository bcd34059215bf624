#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class LibraryUpdateWindowInterface;
class QWidget;

// The windows the application's actions open that live in layers above the
// application (the library update window, the frame editor), and the door to
// the desktop for addresses. The program's start-up registers the factories;
// until then the actions say the window is not available.
class AppActionHooks {
public:
    using LibraryUpdateWindowFactory = std::function<std::unique_ptr<LibraryUpdateWindowInterface>()>;
    // The frame editor's window (a top-level widget the application keeps).
    using FrameEditorWindowFactory = std::function<QWidget*()>;
    using URLOpener = std::function<bool(const QUrl&)>;

    static void setLibraryUpdateWindowFactory(LibraryUpdateWindowFactory factory);
    static std::unique_ptr<LibraryUpdateWindowInterface> makeLibraryUpdateWindow();
    static bool hasLibraryUpdateWindowFactory();

    static void setFrameEditorWindowFactory(FrameEditorWindowFactory factory);
    static QWidget* makeFrameEditorWindow();

    // Opens an address with the desktop (QDesktopServices unless replaced, as tests do).
    static void setURLOpener(URLOpener opener);
    static bool openURL(const QUrl& url);
};

#pragma once

#include "GMLayer.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class AppDelegate;
class GMLayersPaletteController;
class GMMainLayoutViewController;
class XSDocument;
class XSDocumentWindowController;
class QMainWindow;
class QWidget;

// What a screenshot state works with: the document window (opened on first
// use, showing the photo), any other window the state pictures instead, and
// helpers that act as a user would.
class ScreenshotContext {
public:
    struct Options {
        QString photo;    // empty: the start-up photo of an untitled document
        QSize windowSize; // of the document window
    };

    // The state works in the application (its stores, its windows' actions).
    ScreenshotContext(AppDelegate& application, Options options);
    AppDelegate& application() { return m_application; }
    ~ScreenshotContext(); // closes what the state opened

    // The document and its window, opened on first use (a document that
    // cannot be opened ends the tool with an error).
    XSDocument* document();
    XSDocumentWindowController* windowController();
    QMainWindow* window();
    GMMainLayoutViewController* mainLayout();
    GMLayersPaletteController* palette();
    bool hasDocument() const { return m_document != nullptr; }

    // The window the picture is taken of: the document window unless the
    // state names another one.
    void setSubject(QWidget* window);
    QWidget* subject();
    // A window of its own (a floating panel, a sheet) that floats over the
    // subject and belongs in the picture, drawn where it stands.
    void addFloatingWindow(QWidget* window);

    // Keeps an object the state made (a window's controller) until the
    // picture is taken; objects go in the reverse order they came.
    template <class T>
    T* keep(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        m_kept.push_back(std::unique_ptr<QObject>(object.release()));
        return raw;
    }

    // Puts a frame of the starter library around the design (inside any frame
    // already there: the newest frame is outermost), the way picking it in
    // the library does; the first frame of the type whose name contains the
    // text. Null when the library has none.
    GMLayerPtr addLibraryFrame(const QString& frameType, const QString& nameContains = {});
    // Selects the layer in the palette, as a click on its icon does.
    void select(const GMLayerPtr& layer);
    // Runs the event loop for at least the time, then until the thread pool's
    // work (thumbnails, previews) is done and its results have arrived.
    void settle(int milliseconds = 400);
    // A picture of the subject with its floating windows.
    QImage grab();

private:
    bool openDocument();

    AppDelegate& m_application;
    Options m_options;
    XSDocument* m_document = nullptr;
    XSDocumentWindowController* m_windowController = nullptr;
    QPointer<QWidget> m_subject;
    QList<QPointer<QWidget>> m_floating;
    std::vector<std::unique_ptr<QObject>> m_kept;
};

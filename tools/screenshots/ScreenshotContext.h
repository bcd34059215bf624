#pragma once

#include "GMLayer.h"

#include <QImage>
#include <QString>

class GMLayersPaletteController;
class GMMainLayoutViewController;
class XSDocument;
class XSDocumentWindowController;
class QMainWindow;

// What a screenshot state works with: the open document, its window and the
// window's controllers, plus helpers that act as a user would.
class ScreenshotContext {
public:
    ScreenshotContext(XSDocument* document, XSDocumentWindowController* windowController);

    XSDocument* document() const { return m_document; }
    XSDocumentWindowController* windowController() const { return m_windowController; }
    QMainWindow* window() const;
    GMMainLayoutViewController* mainLayout() const;
    GMLayersPaletteController* palette() const;

    // Puts a frame of the starter library around the design (inside any frame
    // already there: the newest frame is outermost), the way picking it in
    // the library does; the first frame of the type whose name contains the
    // text. Null when the library has none.
    GMLayerPtr addLibraryFrame(const QString& frameType, const QString& nameContains = {});
    // Selects the layer in the palette, as a click on its icon does.
    void select(const GMLayerPtr& layer);
    // Runs the event loop for the time, so delayed redraws and layouts happen.
    void settle(int milliseconds = 400);
    // A picture of the whole window.
    QImage grab() const;

private:
    XSDocument* m_document;
    XSDocumentWindowController* m_windowController;
};

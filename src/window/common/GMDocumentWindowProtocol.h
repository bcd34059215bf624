#pragma once

#include "GMLibraryFrame.h"

#include <QMetaObject>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class AppDelegate;
class AppSettings;
class GMLayersPaletteController;
class GMPanelManagerViewController;
class GMTemplate;
class GMTemplatesViewController;
class GuideTargets;
class QMRAnalytics;
class QObject;
class Variation;
class WindowController;
class XSDocument;

// What the areas of a document window (canvas, panels, browsers, bottom bar)
// ask of the window they are in. The window hands it to each area when it
// makes it; an area never reaches for the window's own controllers. Every
// answer is safe before the window's layout is loaded: no layout, no
// template, nothing replaced.
class GMDocumentWindowProtocol {
public:
    virtual ~GMDocumentWindowProtocol() = default;

    // The controller of the window the areas' views are in.
    virtual WindowController* windowController() = 0;
    // The document shown; null for a window without one.
    virtual XSDocument* document() const = 0;
    // The application the window belongs to; null for a window outside one.
    virtual AppDelegate* application() const = 0;
    // The user's settings and the usage analytics, the application's (those
    // of the window's document).
    virtual AppSettings& settings() const = 0;
    virtual QMRAnalytics& analytics() const = 0;
    // Where the areas register the controls the intro guide points at.
    virtual GuideTargets& guideTargets() = 0;
    // The layers palette made with the canvas; the canvas registers it here.
    virtual GMLayersPaletteController* layersPaletteController() const = 0;
    virtual void setLayersPaletteController(GMLayersPaletteController* controller) = 0;
    // Calls the handler whenever the modifier keys held change while the
    // window is in use, as long as the context lives.
    virtual QMetaObject::Connection observeModifierKeys(QObject* context,
                                                        std::function<void(Qt::KeyboardModifiers)> handler) = 0;

    // The window's layout (canvas, panels, bar) is made.
    virtual bool isLayoutLoaded() const = 0;
    // The design the window's layout shows.
    virtual std::shared_ptr<GMTemplate> layoutTemplate() const = 0;
    // The photo file becomes the design's photo (the layout tells the user
    // when it is no photo). False when nothing was imported.
    virtual bool replaceImageWithFile(const QString& path) = 0;
    // The variation's design replaces the window's. False when it could not
    // be read (the layout has told the user).
    virtual bool replaceTemplateWithVariation(const Variation* variation) = 0;
    // Finds the library's frames a stored design names.
    virtual GMLibraryFrameLookup libraryFrameLookup() const = 0;
    // The accordion of the library, templates and variations panels.
    virtual GMPanelManagerViewController* libraryPanelManager() const = 0;
    // Opens the TEMPLATES panel and answers its controller.
    virtual GMTemplatesViewController* openTemplatesPanel() = 0;
};

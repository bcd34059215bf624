#pragma once

#include "AppDelegate.h"
#include "GMDocumentWindowProtocol.h"
#include "WindowController.h"
#include "XSDocument.h"

#include <QList>
#include <QPointer>
#include <QSize>

#include <memory>

class AlertPresenter;
class GMLayersPaletteController;
class GMMainLayoutViewController;
class GuideTargets;
class ModifierRelay;
class QTimer;

// The window of one document: builds the tree of view controllers in the
// window's set-up order, gives it the document's design, lets the document
// fill the layers palette, and keeps the window's size and place between runs
// ("DocumentWindow"). It relays changes of the modifier keys (flagsChanged)
// and takes the document's menu actions (save, print, close...).
//
// The document owns the controller, and the controller owns the window.
class XSDocumentWindowController : public WindowController, public GMDocumentWindowProtocol {
    Q_OBJECT
public:
    static inline const QString kFrameAutosaveName = QStringLiteral("DocumentWindow");
    // The window's minimum size where its screen holds it; on a smaller
    // screen the screen's available area is the minimum (the panels then
    // scroll their content).
    static constexpr QSize kMinimumSize{790, 740};
    static constexpr QSize kDefaultSize{1280, 820};

    // The window of the document in the application, which answers the
    // application's menu actions (Preferences, Quit, the library's...); without
    // one they show disabled. The window shows its alerts through the
    // document's presenter.
    explicit XSDocumentWindowController(XSDocument* document, AppDelegate* application = nullptr);
    ~XSDocumentWindowController() override;

    // A new controller over the document (not yet loaded).
    static XSDocumentWindowController* defaultController(XSDocument& document, AppDelegate* application = nullptr);
    // The maker of the document window in the application (for the application's context).
    static XSDocument::WindowFactory windowFactory(AppDelegate* application);
    // The controller of a document window; null for any other widget.
    static XSDocumentWindowController* controllerForWindow(const QWidget* window);

    XSDocument* document() const override;
    AppDelegate* application() const override { return m_application; }
    AppSettings& settings() const override { return m_settings; }
    QMRAnalytics& analytics() const override { return m_analytics; }
    // Where the window registers the controls a guide may point at: its
    // application's, or its own for a window without one (no guide reaches it).
    GuideTargets& guideTargets() override;
    GMMainLayoutViewController* mainLayoutViewController() const;
    // The palette made with the canvas; it registers itself here.
    GMLayersPaletteController* layersPaletteController() const override;
    void setLayersPaletteController(GMLayersPaletteController* controller) override;

    // What the window's areas ask of it.
    WindowController* windowController() override { return this; }
    QMetaObject::Connection observeModifierKeys(QObject* context,
                                                std::function<void(Qt::KeyboardModifiers)> handler) override;
    bool isLayoutLoaded() const override { return !m_mainLayout.isNull(); }
    std::shared_ptr<GMTemplate> layoutTemplate() const override;
    bool replaceImageWithFile(const QString& path) override;
    bool replaceTemplateWithVariation(const Variation* variation) override;
    GMLibraryFrameLookup libraryFrameLookup() const override;
    GMPanelManagerViewController* libraryPanelManager() const override;
    GMTemplatesViewController* openTemplatesPanel() override;

signals:
    // The modifier keys held changed while the window is in use.
    void flagsChanged(Qt::KeyboardModifiers modifiers);

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerDocumentActions();
    // New, Open and Quit, and the application's own actions.
    void registerApplicationActions();
    // Roots of the window's areas in Tab order: layers palette, canvas, left
    // panels, right panels, bottom bar.
    QList<QWidget*> tabAreas() const;
    void restoreFrame();
    void saveFrame();
    // kMinimumSize, as far as the window's screen holds it.
    void fitMinimumSizeToScreen();

    QPointer<XSDocument> m_document;
    AlertPresenter& m_alerts;
    AppSettings& m_settings;
    QMRAnalytics& m_analytics;
    QPointer<AppDelegate> m_application;
    std::unique_ptr<GuideTargets> m_ownGuideTargets;
    QPointer<GMMainLayoutViewController> m_mainLayout;
    QPointer<GMLayersPaletteController> m_layersPaletteController;
    ModifierRelay* m_modifierRelay = nullptr;
    QTimer* m_frameSaveTimer = nullptr;
};

/*
 * Builds and runs the window of one document. loadWindow() makes it, windowDidLoad() fills it with
 * the main layout, menus and actions, and windowWillClose() saves its frame and lets go of its
 * contents. Until windowDidLoad() has run, m_mainLayout is null, and the methods that go through
 * it answer with null, false or an empty value. Actions are forwarded to the document or the
 * application after a test that the target still exists.
 */
#include "XSDocumentWindowController.h"

#include "AppContext.h"
#include "AppSettings.h"
#include "AppDelegate.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMDocumentController.h"
#include "GMDocumentDialogs.h"
#include "GMDocumentMenus.h"
#include "GMBottomBarViewController.h"
#include "GMDocumentWindow.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplatesViewController.h"
#include "GuideTargets.h"
#include "ModifierRelay.h"
#include "ScreenPlacement.h"
#include "XSDocument.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace {
// The window carries its controller under this property; loadWindow() writes it and
// controllerForWindow() reads it.
constexpr const char* kControllerProperty = "gm_documentWindowController";
// A drag of the window sends many events; the frame is saved once they have paused this long.
constexpr int kFrameSaveDelayMilliseconds = 500;
} // namespace

XSDocumentWindowController::XSDocumentWindowController(XSDocument* document, AppDelegate* application)
    : WindowController(document), m_document(document), m_alerts(document->alerts()),
      m_settings(document->settings()), m_analytics(document->analytics()), m_application(application)
{
    // The document closes its window itself (and may delete it without a
    // close event reaching it); the window's clean-up runs then.
    if (document)
        connect(document, &XSDocument::documentWillClose, this, [this] { windowIsClosing(); });
}

XSDocumentWindowController::~XSDocumentWindowController() = default;

// Gives the application's shared targets while there is an application, otherwise a set of this
// controller's own, made on first use and kept as long as the controller. The reference should not
// be held longer than its owner lives.
GuideTargets& XSDocumentWindowController::guideTargets()
{
    if (m_application)
        return m_application->context().guideTargets();
    if (!m_ownGuideTargets)
        m_ownGuideTargets = std::make_unique<GuideTargets>();
    return *m_ownGuideTargets;
}

XSDocumentWindowController* XSDocumentWindowController::defaultController(XSDocument& document,
                                                                          AppDelegate* application)
{
    return new XSDocumentWindowController(&document, application);
}

XSDocument::WindowFactory XSDocumentWindowController::windowFactory(AppDelegate* application)
{
    // The factory may be called long after it was made. The guarded pointer is null if the
    // application object has gone by then, and the controller works without one.
    QPointer<AppDelegate> guard(application);
    return [guard](XSDocument& document) -> QWidget* { return defaultController(document, guard)->window(); };
}

void XSDocumentWindowController::registerApplicationActions()
{
    // New and Open… go to the controller that made this window's document.
    setActionHandler(QStringLiteral("newDocument"), [this](QObject*) {
        // Looked up at the time of the action; without a controller for the document, nothing
        // happens.
        if (GMDocumentController* documents = GMDocumentController::controllerOfDocument(m_document))
            documents->newDocument();
    });
    setActionHandler(QStringLiteral("openDocument"), [this](QObject*) {
        if (GMDocumentController* documents = GMDocumentController::controllerOfDocument(m_document))
            documents->openDocument();
    });
    // Without an application these actions get no handler at all, unlike the two above.
    if (!m_application)
        return;
    // The application's own actions, answered by the application.
    const std::pair<const char*, void (*)(AppDelegate&)> applicationActions[] = {
        {"terminate", [](AppDelegate& d) { d.terminate(); }},
        {"showPreferences", [](AppDelegate& d) { d.showPreferences(); }},
        {"checkForLibraryUpdates", [](AppDelegate& d) { d.checkForLibraryUpdates(true); }},
        {"updateLibrary", [](AppDelegate& d) { d.updateLibrary(); }},
        {"openFramesEditor", [](AppDelegate& d) { d.openFramesEditor(); }},
        {"saveAction", [](AppDelegate& d) { d.saveAction(); }},
        {"resetLibraryUpdates", [](AppDelegate& d) { d.resetLibraryUpdates(); }},
        {"openManual", [](AppDelegate& d) { d.openManual(); }},
        {"showIntroGuide", [](AppDelegate& d) { d.showIntroGuide(); }},
        {"gotoHomepageURL", [](AppDelegate& d) { d.gotoHomepageURL(); }},
        {"openProductSocialPage", [](AppDelegate& d) { d.openProductSocialPage(); }},
        {"openMakerSocialPage", [](AppDelegate& d) { d.openMakerSocialPage(); }},
        {"subscribeToNewsletter", [](AppDelegate& d) { d.subscribeToNewsletter(); }},
        {"showMASReviewDialog", [](AppDelegate& d) { d.showMASReviewDialog(); }},
        {"sendFeedback", [](AppDelegate& d) { d.sendFeedback(); }},
        {"checkUpdates", [](AppDelegate& d) { d.checkUpdates(); }},
    };
    for (const auto& [name, perform] : applicationActions) {
        setActionHandler(
            QString::fromLatin1(name),
            [this, perform = perform](QObject*) {
                if (m_application)
                    perform(*m_application);
            },
            [this] { return !m_application.isNull(); });
    }
}

XSDocumentWindowController* XSDocumentWindowController::controllerForWindow(const QWidget* window)
{
    if (!window)
        return nullptr;
    // The property holds a plain QObject pointer, so it must be stored and read as exactly that
    // type. A window without the property gives null, as does one whose property names another
    // class.
    return qobject_cast<XSDocumentWindowController*>(window->property(kControllerProperty).value<QObject*>());
}

XSDocument* XSDocumentWindowController::document() const
{
    return m_document;
}

GMMainLayoutViewController* XSDocumentWindowController::mainLayoutViewController() const
{
    return m_mainLayout;
}

GMLayersPaletteController* XSDocumentWindowController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void XSDocumentWindowController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

QMetaObject::Connection XSDocumentWindowController::observeModifierKeys(
    QObject* context, std::function<void(Qt::KeyboardModifiers)> handler)
{
    // The connection ends with the context object, so the handler may use it freely; the returned
    // handle allows disconnecting earlier.
    return connect(this, &XSDocumentWindowController::flagsChanged, context, std::move(handler));
}

std::shared_ptr<GMTemplate> XSDocumentWindowController::layoutTemplate() const
{
    return m_mainLayout ? m_mainLayout->docTemplate() : nullptr;
}

bool XSDocumentWindowController::replaceImageWithFile(const QString& path)
{
    return m_mainLayout && m_mainLayout->replaceImageWithFile(path);
}

bool XSDocumentWindowController::replaceTemplateWithVariation(const Variation* variation)
{
    return m_mainLayout && m_mainLayout->replaceTemplateWithVariation(variation);
}

GMLibraryFrameLookup XSDocumentWindowController::libraryFrameLookup() const
{
    return m_mainLayout ? m_mainLayout->libraryFrameLookup() : GMLibraryFrameLookup();
}

GMPanelManagerViewController* XSDocumentWindowController::libraryPanelManager() const
{
    GMMainSplitViewController* split = m_mainLayout ? m_mainLayout->mainSplitViewController() : nullptr;
    return split ? split->libraryPanelManagerViewController() : nullptr;
}

GMTemplatesViewController* XSDocumentWindowController::openTemplatesPanel()
{
    GMMainSplitViewController* split = m_mainLayout ? m_mainLayout->mainSplitViewController() : nullptr;
    if (!split)
        return nullptr;
    // Opens the panel before handing out its controller, so the caller's next step is visible to
    // the user.
    split->openTemplatesPanel();
    return split->templatesViewController();
}

QWidget* XSDocumentWindowController::loadWindow()
{
    auto* window = new GMDocumentWindow;
    // Set before the window is returned, so it can be traced back to this controller from the
    // start.
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(this));
    window->setObjectName(kFrameAutosaveName);
    return window;
}

// The order matters: the layout and its views come first, then the design, then what depends on
// the canvas, the frame, the menus and the actions.
void XSDocumentWindowController::windowDidLoad()
{
    WindowController::windowDidLoad();
    auto* window = qobject_cast<QMainWindow*>(this->window());

    m_mainLayout = new GMMainLayoutViewController(this, m_alerts, this);
    m_mainLayout->setRepresentedObject(m_document.data());
    // Loads the views of the tree; the canvas hands its palette to this controller.
    setRootViewController(m_mainLayout);
    // The palette controller arrives while the views load, so before the call above this would
    // still pass null.
    m_mainLayout->setLayersPaletteController(m_layersPaletteController);
    window->setCentralWidget(m_mainLayout->view());
    if (m_document)
        m_mainLayout->setDocTemplate(m_document->docTemplate());
    m_mainLayout->stage2Setup();
    if (m_document) {
        // The dialogs the document asks for: save, close prompt, print, page set-up.
        new GMDocumentDialogs(m_document, m_alerts, window);
        m_document->windowControllerDidLoadNib();
    }
    patchResponderChain();

    // The window opens with the keyboard focus on the canvas, which takes no
    // keys; otherwise the first widget in the tab order (the layers palette or
    // a panel) would take it and select or open something on its own.
    if (GMDesignView* canvas = m_mainLayout->designView()) {
        // Any focus reason will do that is not Tab, as the point is only to place the focus.
        canvas->setFocus(Qt::OtherFocusReason);
        // Photos opened later get a screen rendition with every pixel the canvas shows.
        if (m_document) {
            // The provider is kept by the document and may be asked after the canvas has gone; it
            // then answers with an empty size.
            QPointer<GMDesignView> shown = canvas;
            m_document->setPhotoViewSizeProvider([shown] { return shown ? shown->largestSizeOnScreen() : QSize(); });
            // The document's own renders (the design report) show the canvas busy.
            connect(m_document, &XSDocument::busyRenderingChanged, canvas, [shown](bool busy) {
                if (!shown)
                    return;
                if (busy)
                    shown->showPause();
                else
                    shown->hidePause();
            });
        }
    }
    if (auto* documentWindow = qobject_cast<GMDocumentWindow*>(window))
        documentWindow->setTabAreas([this] { return tabAreas(); });

    // The minimum of the screen the window reopens on.
    restoreFrame();
    fitMinimumSizeToScreen();
    GMDocumentMenus::buildMenuBar(window, m_application);
    registerDocumentActions();
    registerApplicationActions();

    m_modifierRelay = new ModifierRelay(window);
    // One signal is passed on as another, which is what observeModifierKeys() connects to.
    connect(m_modifierRelay, &ModifierRelay::flagsChanged, this, &XSDocumentWindowController::flagsChanged);

    // Made last on purpose: eventFilter() tests for the timer, so the resizing done by
    // restoreFrame() does not lead to a save.
    m_frameSaveTimer = new QTimer(this);
    m_frameSaveTimer->setSingleShot(true);
    m_frameSaveTimer->setInterval(kFrameSaveDelayMilliseconds);
    connect(m_frameSaveTimer, &QTimer::timeout, this, &XSDocumentWindowController::saveFrame);
}

// Lists the areas in order: layers palette, canvas, library panels, right-hand panels, bottom bar.
// Parts that do not exist yet are left out.
QList<QWidget*> XSDocumentWindowController::tabAreas() const
{
    QList<QWidget*> areas;
    if (m_layersPaletteController)
        areas << m_layersPaletteController->layersPalette();
    if (!m_mainLayout)
        return areas;
    areas << m_mainLayout->designView();
    if (GMMainSplitViewController* split = m_mainLayout->mainSplitViewController())
        if (GMPanelManagerViewController* left = split->libraryPanelManagerViewController())
            areas << left->view();
    if (GMPanelManagerViewController* right = m_mainLayout->panelManagerViewController())
        areas << right->view();
    if (GMBottomBarViewController* bar = m_mainLayout->bottomBarViewController())
        areas << bar->view();
    // The palette and canvas are added unchecked above; this drops the null ones, so callers can
    // use each entry directly.
    areas.removeAll(nullptr);
    return areas;
}

void XSDocumentWindowController::registerDocumentActions()
{
    // Each action is available only while the document exists and is not being saved, which keeps
    // a second save or a close from starting in the middle of one.
    const auto forward = [this](const char* action, void (XSDocument::*method)()) {
        setActionHandler(
            QString::fromLatin1(action),
            [this, method](QObject*) {
                if (m_document)
                    (m_document.data()->*method)();
            },
            [this] { return m_document && !m_document->isSaving(); });
    };
    forward("saveDocument", &XSDocument::saveDocument);
    forward("saveDocumentAs", &XSDocument::saveDocumentAs);
    forward("printDocument", &XSDocument::printDocument);
    forward("runPageLayout", &XSDocument::runPageLayout);
    forward("generateDesignReport", &XSDocument::generateDesignReport);
    forward("performClose", &XSDocument::performClose);
}

void XSDocumentWindowController::fitMinimumSizeToScreen()
{
    if (isWindowLoaded())
        window()->setMinimumSize(ScreenPlacement::fittedToScreen(window(), kMinimumSize));
}

void XSDocumentWindowController::restoreFrame()
{
    QWidget* window = this->window();
    const QByteArray saved = m_settings.windowFrame(kFrameAutosaveName);
    // restoreGeometry() returns false for data it cannot use; the default size then applies, just
    // as when nothing was saved.
    if (saved.isEmpty() || !window->restoreGeometry(saved))
        window->resize(kDefaultSize);
}

void XSDocumentWindowController::saveFrame()
{
    if (isWindowLoaded())
        m_settings.setWindowFrame(kFrameAutosaveName, window()->saveGeometry());
}

// Watches the window for three things: its frame to save, its minimum size to fit to the screen,
// and its first placing when shown. The event is not consumed here but goes on to the base class.
bool XSDocumentWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (isWindowLoaded() && watched == window() && m_frameSaveTimer &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move) && window()->isVisible())
        m_frameSaveTimer->start();
    // On another screen the minimum is fitted again; shown, with its frame
    // known, the window is fitted into the screen once more.
    if (isWindowLoaded() && watched == window()
        && (event->type() == QEvent::Move || event->type() == QEvent::ScreenChangeInternal))
        fitMinimumSizeToScreen();
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Show) {
        // The minimum is fitted first, because a minimum larger than the screen would keep the
        // window from being fitted into it.
        fitMinimumSizeToScreen();
        ScreenPlacement::keepOnScreen(window());
    }
    return WindowController::eventFilter(watched, event);
}

void XSDocumentWindowController::windowWillClose()
{
    // Comes first, so that a text still being edited is taken over while the layout and document
    // are there to receive it.
    if (isWindowLoaded())
        window()->setFocus(); // ends any editing in progress
    if (m_frameSaveTimer)
        m_frameSaveTimer->stop();
    saveFrame();
    if (m_mainLayout) {
        if (GMMainSplitViewController* split = m_mainLayout->mainSplitViewController()) {
            if (GMDesignViewController* canvas = split->designViewController())
                canvas->removeAllTrackingAreas();
            if (GMTemplatesViewController* templates = split->templatesViewController())
                templates->emptyTemplates();
        }
    }
    // The base class comes last, after the clean-up that still needs the window and its layout.
    WindowController::windowWillClose();
}

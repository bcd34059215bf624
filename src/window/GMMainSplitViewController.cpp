/*
 * Builds the left panels and the canvas, places them side by side in a splitter and connects them
 * to the rest of the window. The constructor makes every controller and fills the panels,
 * awakeFromNib lays out the two panes, and stage2Setup names the panels, puts them in the
 * accordion and hands the shared controllers on. Links to the window and the parent layout are
 * found by casts, so a step whose cast gives null is skipped silently and not tried again here.
 */
#include "GMMainSplitViewController.h"

#include "GMBottomBarViewController.h"
#include "GMDesignViewController.h"
#include "GMLibraryViewController.h"
#include "GMMainLayoutViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMSplitView.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsViewController.h"
#include "GuideTargets.h"
#include "XSDocumentWindowController.h"

// A null window is accepted for the base class, which then gets a null window controller; the same
// null pointer goes on to the content controllers.
GMMainSplitViewController::GMMainSplitViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                     QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts)
{
    m_leftAccordion = new GMPanelManagerViewController(windowController(), this);
    m_designViewController = new GMDesignViewController(window, m_alerts, this);
    m_templatesPanel = new GMPanelViewController(windowController(), this);
    m_variationsPanel = new GMPanelViewController(windowController(), this);
    m_libraryPanel = new GMPanelViewController(windowController(), this);
    m_libraryViewController = new GMLibraryViewController(window, m_alerts, this);
    m_templatesViewController = new GMTemplatesViewController(window, m_alerts, this);
    m_variationsViewController = new GMVariationsViewController(window, m_alerts, this);

    // Only the two panes become children here; the three panels join the accordion later, in
    // stage2Setup.
    addChild(m_leftAccordion);
    addChild(m_designViewController);

    // The panels' views are loaded before their content goes in.
    m_libraryPanel->view();
    m_templatesPanel->view();
    m_variationsPanel->view();
    m_libraryPanel->setCustomViewController(m_libraryViewController);
    m_templatesPanel->setCustomViewController(m_templatesViewController);
    m_variationsPanel->setCustomViewController(m_variationsViewController);
}

QWidget* GMMainSplitViewController::loadView()
{
    // A registered builder takes precedence. Its view must be a GMSplitView, or splitView()
    // returns null and awakeFromNib places no panes.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    return new GMSplitView(Qt::Horizontal);
}

void GMMainSplitViewController::awakeFromNib()
{
    // The canvas draws with the window's view state from its first paint.
    if (auto* layout = qobject_cast<GMMainLayoutViewController*>(parentViewController()))
        m_designViewController->setViewState(layout->viewState());
    GMSplitView* split = splitView();
    if (!split)
        return;
    QWidget* left = m_leftAccordion->view();
    // The divider's range comes from these limits on the left widget itself.
    left->setMinimumWidth(kMinimumLeftWidth);
    left->setMaximumWidth(kMaximumLeftWidth);
    // The order of adding sets the pane indexes used below: 0 is the left side, 1 the canvas.
    split->addWidget(left);
    split->addWidget(m_designViewController->view());
    // With factors 0 and 1, extra width from a resize goes to the canvas.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // A split 1000 wide gives 250 and 750. One not yet laid out, say 100 wide, would give -150, so
    // the canvas gets at least 1; a size of 0 would collapse it.
    split->setSizes({kMinimumLeftWidth, std::max(1, split->width() - kMinimumLeftWidth)});
}

GMSplitView* GMMainSplitViewController::splitView()
{
    return qobject_cast<GMSplitView*>(view());
}

void GMMainSplitViewController::stage2Setup()
{
    if (auto* controller = qobject_cast<XSDocumentWindowController*>(windowController()))
        m_designViewController->setLayersPaletteController(controller->layersPaletteController());
    m_templatesPanel->setPanelName(tr("TEMPLATES"));
    m_variationsPanel->setPanelName(tr("VARIATIONS"));
    m_libraryPanel->setPanelName(tr("LIBRARY"));
    // Panels are added in the order VARIATIONS, TEMPLATES, LIBRARY, each already named.
    m_leftAccordion->addPanel(m_variationsPanel);
    m_leftAccordion->addPanel(m_templatesPanel);
    m_leftAccordion->addPanel(m_libraryPanel);
    // The intro guide points at the panels (title bar and content), not at what they show.
    if (auto* documentWindow = qobject_cast<XSDocumentWindowController*>(windowController())) {
        GuideTargets& targets = documentWindow->guideTargets();
        targets.registerControl(QStringLiteral("variationsPanel"), m_variationsPanel->view());
        targets.registerControl(QStringLiteral("templatesPanel"), m_templatesPanel->view());
        targets.registerControl(QStringLiteral("libraryPanel"), m_libraryPanel->view());
    }
    // The parent layout must have its bottom bar by now, since the bar receives the library and
    // canvas controllers only here.
    if (auto* layout = qobject_cast<GMMainLayoutViewController*>(parentViewController())) {
        if (GMBottomBarViewController* bar = layout->bottomBarViewController()) {
            bar->setLibraryViewController(m_libraryViewController);
            bar->setDesignViewController(m_designViewController);
        }
    }
}

void GMMainSplitViewController::openTemplatesPanel()
{
    m_leftAccordion->openPanel(m_templatesPanel, true);
}

void GMMainSplitViewController::openLibraryPanel()
{
    m_leftAccordion->openPanel(m_libraryPanel, true);
}

// Despite the name, this accordion holds all three left panels.
GMPanelManagerViewController* GMMainSplitViewController::libraryPanelManagerViewController() const
{
    return m_leftAccordion;
}

GMDesignViewController* GMMainSplitViewController::designViewController() const
{
    return m_designViewController;
}

GMPanelViewController* GMMainSplitViewController::templatesPanelViewController() const
{
    return m_templatesPanel;
}

GMPanelViewController* GMMainSplitViewController::variationsPanelViewController() const
{
    return m_variationsPanel;
}

GMPanelViewController* GMMainSplitViewController::libraryPanelViewController() const
{
    return m_libraryPanel;
}

GMLibraryViewController* GMMainSplitViewController::libraryViewController() const
{
    return m_libraryViewController;
}

GMTemplatesViewController* GMMainSplitViewController::templatesViewController() const
{
    return m_templatesViewController;
}

GMVariationsViewController* GMMainSplitViewController::variationsViewController() const
{
    return m_variationsViewController;
}

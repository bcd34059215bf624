#pragma once

#include "ViewController.h"

#include <QPointer>

class AlertPresenter;
class GMDocumentWindowProtocol;
class GMDesignViewController;
class GMLibraryViewController;
class GMPanelManagerViewController;
class GMPanelViewController;
class GMSplitView;
class GMTemplatesViewController;
class GMVariationsViewController;

// The left side of the window and the canvas, in a split view: the left
// accordion (VARIATIONS, TEMPLATES, LIBRARY) beside the design canvas. The
// divider moves between 250 and 500 pixels from the left and starts at 250; a
// window resize keeps the left side's width.
class GMMainSplitViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("MainSplitView");
    static constexpr int kMinimumLeftWidth = 250;
    static constexpr int kMaximumLeftWidth = 500;

    // The window's alerts are shown through `alerts`, which outlives it.
    GMMainSplitViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);

    void stage2Setup();
    // Open those left panels (animated).
    void openTemplatesPanel();
    void openLibraryPanel();

    GMSplitView* splitView();
    GMPanelManagerViewController* libraryPanelManagerViewController() const;
    GMDesignViewController* designViewController() const;
    GMPanelViewController* templatesPanelViewController() const;
    GMPanelViewController* variationsPanelViewController() const;
    GMPanelViewController* libraryPanelViewController() const;
    GMLibraryViewController* libraryViewController() const;
    GMTemplatesViewController* templatesViewController() const;
    GMVariationsViewController* variationsViewController() const;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    AlertPresenter& m_alerts;
    QPointer<GMPanelManagerViewController> m_leftAccordion;
    QPointer<GMDesignViewController> m_designViewController;
    QPointer<GMPanelViewController> m_templatesPanel;
    QPointer<GMPanelViewController> m_variationsPanel;
    QPointer<GMPanelViewController> m_libraryPanel;
    QPointer<GMLibraryViewController> m_libraryViewController;
    QPointer<GMTemplatesViewController> m_templatesViewController;
    QPointer<GMVariationsViewController> m_variationsViewController;
};

#pragma once

#include "GMLayer.h"
#include "GMLibraryFrame.h"
#include "ViewController.h"

#include <QPointer>

#include <memory>

class AlertPresenter;
class GMDocumentWindowProtocol;
class GMBottomBarViewController;
class GMDesignView;
class GMLayerPanelController;
class GMLayersPaletteController;
class GMMainSplitViewController;
class GMOverlayControlsViewController;
class GMPanelManagerViewController;
class GMPanelViewController;
class GMTemplate;
class GMTemplateControlsViewController;
class GMViewState;
class Variation;
class XSDocument;

// The root of a document window's tree: the left side and canvas (main split),
// the right accordion (DESIGN SETTINGS, LAYER SETTINGS, OVERLAYS) and the
// bottom bar. Its represented object is the document. It shows the selected
// layer's inspector and takes the window's actions: opening panels, the plus
// and minus buttons, replacing the photo, applying a saved design, moving the
// keyboard focus to the layers.
class GMMainLayoutViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("MainLayoutView");
    static constexpr int kRightPaneWidth = 270;

    // The window's alerts are shown through `alerts`, which outlives it.
    GMMainLayoutViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMMainLayoutViewController() override;

    XSDocument* document() const;
    GMViewState* viewState() const;
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    // Hands the design to the canvas, the palette, the design settings, the
    // bottom bar and the overlay controls.
    void setDocTemplate(const std::shared_ptr<GMTemplate>& design);
    GMLayersPaletteController* layersPaletteController() const;
    void setLayersPaletteController(GMLayersPaletteController* controller);

    GMMainSplitViewController* mainSplitViewController() const;
    GMBottomBarViewController* bottomBarViewController() const;
    GMDesignView* designView() const;
    GMPanelManagerViewController* panelManagerViewController() const;
    GMPanelViewController* designSettingsPanel() const;
    GMPanelViewController* layerSettingsPanel() const;
    GMPanelViewController* overlaysPanel() const;
    GMTemplateControlsViewController* templateControlsViewController() const;
    GMOverlayControlsViewController* overlayControlsViewController() const;

    void stage2Setup();

    // The palette's selection changed: shows the selected layer's panel. A
    // selection made while the panels change (an old inspector's field ending
    // its edit as it leaves) is shown once they have changed, so the panels end
    // with the selection of the moment.
    void layerSelected();
    // Puts the inspector into LAYER SETTINGS (the one before goes).
    void substituteControlsPanelWith(GMLayerPanelController* inspector, const GMLayerPtr& layer);
    // Applies a saved design; false (after telling the user) when its archive
    // does not decode.
    bool replaceTemplateWithVariation(const Variation* variation);
    bool replaceTemplateWithData(const QByteArray& archive);
    // Finds the frames of saved designs in the window's application library
    // (opened on the first frame asked for); empty without an application.
    GMLibraryFrameLookup libraryFrameLookup() const;

    // Plus and minus act on the open left panel; LIBRARY takes no plus, and a
    // minus only while it shows the favourites.
    bool addButtonEnabled() const;
    bool removeButtonEnabled() const;
    void addButtonPressed(QObject* sender);
    void removeButtonPressed(QObject* sender);
    // Asks for a photo (window-modal dialog) and makes it the design's photo.
    void replaceImage(QObject* sender);
    // Makes the file the design's photo and selects it; false (after telling
    // the user) when it cannot be read.
    bool replaceImageWithFile(const QString& path);

    void openLibraryPanel(QObject* sender);
    void openTemplatesPanel(QObject* sender);
    void openVariationsPanel(QObject* sender);
    void openDesignSettingsPanel(QObject* sender);
    void openLayerSettingsPanel(QObject* sender);
    void openOverlaysPanel(QObject* sender);
    void focusOnLayers(QObject* sender);
    // The bottom bar's Share, from the menu.
    void shareDesign(QObject* sender);

    void removeObservations() override;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    void registerActions();
    void clearLayerSettings();
    void showPanelOfSelectedLayer();

    QPointer<GMViewState> m_viewState;
    std::shared_ptr<GMTemplate> m_template;
    QPointer<GMLayersPaletteController> m_layersPaletteController;
    QPointer<GMMainSplitViewController> m_mainSplit;
    QPointer<GMBottomBarViewController> m_bottomBar;
    QPointer<GMPanelManagerViewController> m_rightAccordion;
    QPointer<GMPanelViewController> m_designSettingsPanel;
    QPointer<GMPanelViewController> m_layerSettingsPanel;
    QPointer<GMPanelViewController> m_overlaysPanel;
    QPointer<GMTemplateControlsViewController> m_templateControls;
    QPointer<GMOverlayControlsViewController> m_overlayControls;
    QPointer<GMDesignView> m_designView;
    QPointer<QWidget> m_splitView;
    QPointer<QWidget> m_panelView;
    QPointer<QWidget> m_bottomBarView;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_showFrameConnection;
    bool m_showingSelection = false;
    bool m_selectionChangedMeanwhile = false;
};

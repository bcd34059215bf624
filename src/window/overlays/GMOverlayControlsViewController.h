#pragma once

#include "GMLayer.h"
#include "ViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "GMColorWell.h"
#include "GMImageView.h"
#include "GMPanelForm.h"
#include "GMToolbarViewController.h"
#include "GMToolbarViewControllerProtocol.h"

class AlertPresenter;
class GMImageOverlayLayer;
class GMLayersPaletteController;
class GMTemplate;
class GMTextOverlayLayer;
class QMRAnalytics;

// The controls of the OVERLAYS panel. It adds image overlays (a picture over
// the design: a logo, a signature) and text overlays (styled text whose words
// may come from the photo's metadata), and shows the controls of the overlay
// being edited: for a picture the well, opacity and scale; for text the text
// view, opacity and scale, the font, the text colour, a black or white
// background for the text view and the menu of metadata placeholders. With
// no overlay of a kind to edit, a one-line hint stands in for its controls. The
// icon toolbar at its top ("Image", "Text") switches between the two sets of
// controls.
class GMOverlayControlsViewController : public ViewController, public GMToolbarViewControllerProtocol {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("OverlayControls");
    enum OverlayType { ImageOverlay = 0, TextOverlay = 1 };
    static constexpr int kNoOverlayType = -1;
    // The longer side of the picture the well shows.
    static constexpr int kWellImageSide = 120;
    // The side of the background button's swatch.
    static constexpr int kSwatchSide = 18;

    // The window's alerts are shown through `alerts`, and the use of the
    // controls is counted in `analytics`; both outlive it.
    GMOverlayControlsViewController(WindowController* windowController, AlertPresenter& alerts,
                                    QMRAnalytics& analytics, QObject* owner = nullptr);
    ~GMOverlayControlsViewController() override;

    virtual void setDocTemplate(const std::shared_ptr<GMTemplate>& design);
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    virtual void setLayersPaletteController(GMLayersPaletteController* controller);
    GMLayersPaletteController* layersPaletteController() const;

    int currentOverlayType() const { return m_currentOverlayType; }
    // Shows the controls of the type (0 image, 1 text) and selects its overlay.
    virtual void setCurrentOverlayType(int type);
    GMLayerPtr imageOverlayLayer() const { return m_imageOverlayLayer; }
    virtual void setImageOverlayLayer(const GMLayerPtr& layer);
    GMLayerPtr textOverlayLayer() const { return m_textOverlayLayer; }
    virtual void setTextOverlayLayer(const GMLayerPtr& layer);
    // Switches between the image and the text controls.
    virtual void toggleView(QObject* sender);

    void activateViewController() override;
    void removeObservations() override;

    // ---- Actions ----
    // A new overlay on top of the design, selected; false when the design
    // refused it (it is being drawn), after telling the user.
    bool addImageOverlay();
    bool addTextOverlay();
    // Opens the dialog that chooses the picture of the image overlay.
    void selectImage();
    // A picture was dropped on the well.
    void imageDragged();
    void backgroundColorButtonClicked();
    void fontButtonPressed();
    // Inserts the placeholder of the tag at the text view's caret; a negative
    // tag ("Select") does nothing.
    void insertTemplateText(int tag);
    // The toolbar selected an icon (by a click, or by code).
    void toolbarIconClicked(qsizetype icon, const QString& name) override;

    // Makes the file the image overlay's picture; nothing for an empty path.
    void updateOverlayImageWithPath(const QString& path);
    bool isBlackBackground() const { return m_isBlackBackground; }

    // ---- Controls (for tests and the screenshot tool) ----
    GMToolbarViewController* toolbarViewController() const { return m_toolbarViewController; }
    QWidget* imageOverlayControlsView() const { return m_imageOverlayControlsView; }
    QWidget* textOverlayControlsView() const { return m_textOverlayControlsView; }
    QWidget* visibleControlsView() const;
    GMImageView* imageOverlayWell() const { return m_imageOverlayWell; }
    QLineEdit* imageOverlayOpacityTextField() const { return m_imageOverlayOpacityTextField; }
    QLineEdit* imageOverlayScaleTextField() const { return m_imageOverlayScaleTextField; }
    QLineEdit* textOverlayOpacityTextField() const { return m_textOverlayOpacityTextField; }
    QLineEdit* textOverlayScaleTextField() const { return m_textOverlayScaleTextField; }
    QTextEdit* textView() const { return m_textView; }
    QToolButton* backgroundColorButton() const { return m_backgroundColorButton; }
    QComboBox* metadataPopUpButton() const { return m_metadataPopUpButton; }
    QPushButton* addImageOverlayButton() const { return m_addImageButton; }
    QPushButton* chooseImageButton() const { return m_chooseImageButton; }
    GMColorWell* textColorWell() const { return m_textColorWell; }
    QLabel* imageHint() const { return m_imageHint; }
    QLabel* textHint() const { return m_textHint; }
    // The swatch the background button shows: the colour the next click gives.
    QColor backgroundButtonSwatchColor() const;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    AlertPresenter& m_alerts;
    QMRAnalytics& m_analytics;
    std::shared_ptr<GMImageOverlayLayer> imageOverlay() const;
    std::shared_ptr<GMTextOverlayLayer> textOverlay() const;
    void showControlsForOverlayType(int type);
    void selectActiveLayer();
    void setImagePath(const QString& path);
    // The well shows the edited overlay's picture (empty without one).
    void showOverlayImageInWell();
    void updateBackgroundColorButtonImage();
    void buildMetadataMenu();
    void loadTextIntoView();
    void textViewChanged();
    void applyTextColor(const QColor& color);
    void designChanged();
    void refreshControls();
    bool insertOverlay(const GMLayerPtr& layer);
    QColor shownTextColor() const;

    std::shared_ptr<GMTemplate> m_template;
    QPointer<GMLayersPaletteController> m_layersPaletteController;
    int m_currentOverlayType = ImageOverlay;
    GMLayerPtr m_imageOverlayLayer;
    GMLayerPtr m_textOverlayLayer;
    bool m_isBlackBackground = false;
    bool m_loadingText = false;
    bool m_metadataMenuBuilt = false;
    QList<QMetaObject::Connection> m_designConnections;

    QPointer<GMToolbarViewController> m_toolbarViewController;
    QPointer<QWidget> m_toolbarContainerView;
    QPointer<QStackedWidget> m_overlayControlsContainerView;
    QPointer<QWidget> m_imageOverlayControlsView;
    QPointer<QWidget> m_textOverlayControlsView;
    QPointer<GMPanelForm> m_imageForm;
    QPointer<GMPanelForm> m_textForm;
    QPointer<GMImageView> m_imageOverlayWell;
    QPointer<QLineEdit> m_imageOverlayOpacityTextField;
    QPointer<QLineEdit> m_imageOverlayScaleTextField;
    QPointer<QLineEdit> m_textOverlayOpacityTextField;
    QPointer<QLineEdit> m_textOverlayScaleTextField;
    QPointer<QTextEdit> m_textView;
    QPointer<QToolButton> m_backgroundColorButton;
    QPointer<QLabel> m_imageHint;
    QPointer<QLabel> m_textHint;
    QPointer<QComboBox> m_metadataPopUpButton;
    QPointer<QPushButton> m_addImageButton;
    QPointer<QPushButton> m_addTextButton;
    QPointer<QPushButton> m_chooseImageButton;
    QPointer<QPushButton> m_fontButton;
    QPointer<GMColorWell> m_textColorWell;
};

#pragma once

#include "GMLayerPanelController.h"
#include "GMColorWell.h"
#include "QMRotateView.h"

#include <QLineEdit>
#include <QSlider>

class GMPictureFrameLayer;

// The inspector of a full frame ("FullFrameControl"): shadow, opacity,
// saturation and lightness (with resets), the colourise colour with its
// eyedropper, and the quarter turns of the frame's pictures. The moulding's
// inspector adds its widths.
class GMFullFrameLayerPanelController : public GMLayerPanelController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("FullFrameControl");

    GMFullFrameLayerPanelController(GMDocumentWindowProtocol* window, GMLayerPtr layer, QObject* owner = nullptr);
    ~GMFullFrameLayerPanelController() override;

    std::shared_ptr<GMPictureFrameLayer> pictureFrameLayer() const;

    // Binds the rotation control to the new layer's quarter turns (and ends
    // the binding to the one before).
    void setRepresentedObject(std::any object) override;
    void removeObservations() override;
    void performLayout() override;
    void refreshControls() override;

    // Actions.
    void resetLightness();
    void resetSaturation();
    void colorizeClicked();
    void eyedropperClicked();
    // With colourise on and the colour panel showing, the panel edits the
    // colourise colour.
    void activateColorWell();

    GMColorWell* colorizeColorWell() const { return m_colorizeColorWell; }
    QMRotateView* rotateView() const { return m_rotateView; }
    QLineEdit* saturationTextField() const { return m_saturationTextField; }
    QLineEdit* lightnessTextField() const { return m_lightnessTextField; }
    QLineEdit* opacityTextField() const { return m_opacityTextField; }
    QLineEdit* shadowTextField() const { return m_shadowTextField; }

protected:
    GMFullFrameLayerPanelController(const QString& nibName, GMDocumentWindowProtocol* window, GMLayerPtr layer,
                                    QObject* owner);
    void buildControls(GMPanelForm& form) override;
    // The controls every picture frame has.
    void buildPictureFrameControls(GMPanelForm& form);

private:
    QPointer<GMColorWell> m_colorizeColorWell;
    QPointer<QMRotateView> m_rotateView;
    QPointer<QLineEdit> m_saturationTextField;
    QPointer<QLineEdit> m_lightnessTextField;
    QPointer<QLineEdit> m_opacityTextField;
    QPointer<QLineEdit> m_shadowTextField;
    bool m_rotationBound = false;
};

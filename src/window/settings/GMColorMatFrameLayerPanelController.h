#pragma once

#include "GMColorWell.h"
#include "GMSideLockPanelController.h"

#include <QLineEdit>
#include <QSlider>

class GMColorMatLayer;

// The inspector of a colour mat ("ColorMatFrameControl"): the mat and bevel
// colours with their eyedroppers, the four widths, the bevel's width, opacity
// and shadow. With the lock on (as it starts when the four widths are equal),
// the left width sets the other three; holding Alt frees them while the key
// is down. The shadow's length is enabled while the mat casts a shadow.
class GMColorMatFrameLayerPanelController : public GMSideLockPanelController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("ColorMatFrameControl");

    GMColorMatFrameLayerPanelController(GMDocumentWindowProtocol* window, GMLayerPtr layer,
                                        QObject* owner = nullptr);

    std::shared_ptr<GMColorMatLayer> colorMatLayer() const;

    // The left width slider moved to the value.
    void leftSliderMoved(double value);
    void matEyedropperClicked();
    void bevelEyedropperClicked();

    GMColorWell* matColorWell() const { return m_matColorWell; }
    GMColorWell* bevelColorWell() const { return m_bevelColorWell; }
    QSlider* leftSlider() const { return m_leftSlider; }
    QSlider* rightSlider() const { return m_rightSlider; }
    QSlider* topSlider() const { return m_topSlider; }
    QSlider* bottomSlider() const { return m_bottomSlider; }
    QLineEdit* leftWidthTextField() const { return m_leftWidthTextField; }
    QLineEdit* rightWidthTextField() const { return m_rightWidthTextField; }
    QLineEdit* topWidthTextField() const { return m_topWidthTextField; }
    QLineEdit* bottomWidthTextField() const { return m_bottomWidthTextField; }
    QLineEdit* opacityTextField() const { return m_opacityTextField; }
    QLineEdit* shadowTextField() const { return m_shadowTextField; }
    QLineEdit* bevelWidthTextField() const { return m_bevelWidthTextField; }

protected:
    void buildControls(GMPanelForm& form) override;
    bool sidesAreEqual() const override;
    void moveSidesToLeft() override;

private:
    QPointer<GMColorWell> m_matColorWell;
    QPointer<GMColorWell> m_bevelColorWell;
    QPointer<QSlider> m_leftSlider, m_rightSlider, m_topSlider, m_bottomSlider;
    QPointer<QLineEdit> m_leftWidthTextField, m_rightWidthTextField, m_topWidthTextField, m_bottomWidthTextField;
    QPointer<QLineEdit> m_opacityTextField, m_shadowTextField, m_bevelWidthTextField;
};

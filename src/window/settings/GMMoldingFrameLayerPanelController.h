#pragma once

#include "GMFullFrameLayerPanelController.h"

class GMMoldingFrameLayer;

// The inspector of mouldings, with and without corners ("MoldingFrameControl"):
// the full frame's controls plus the moulding's width and how far it lies
// over the photo.
class GMMoldingFrameLayerPanelController : public GMFullFrameLayerPanelController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("MoldingFrameControl");

    GMMoldingFrameLayerPanelController(GMDocumentWindowProtocol* window, GMLayerPtr layer, QObject* owner = nullptr);

    std::shared_ptr<GMMoldingFrameLayer> moldingFrameLayer() const;
    QLineEdit* frameWidthTextField() const { return m_frameWidthTextField; }
    QLineEdit* frameOverImageTextField() const { return m_frameOverImageTextField; }
    QSlider* frameWidthSlider() const { return m_frameWidthSlider; }

protected:
    void buildControls(GMPanelForm& form) override;

private:
    QPointer<QLineEdit> m_frameWidthTextField;
    QPointer<QLineEdit> m_frameOverImageTextField;
    QPointer<QSlider> m_frameWidthSlider;
};

#pragma once

#include "GMSideLockPanelController.h"

#include <QLineEdit>
#include <QSlider>

class GMImageLayer;

// The photo's inspector ("ImageLayerControl"): the four crops, shown in
// percent. With the lock on, the left crop sets all four (and no pair above
// 0.95). Holding Alt inverts the lock while the key is down.
class GMImageLayerPanelController : public GMSideLockPanelController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("ImageLayerControl");
    // The largest crop a locked pair can take: 0.95 split evenly.
    static constexpr double kLockedCropLimit = 0.475;

    GMImageLayerPanelController(GMDocumentWindowProtocol* window, GMLayerPtr layer, QObject* owner = nullptr);

    std::shared_ptr<GMImageLayer> imageLayer() const;

    // The left crop control moved to the value.
    void cropLeftMoved(double value);

    QSlider* cropLeftSlider() const { return m_cropLeftSlider; }
    QLineEdit* cropLeftTextField() const { return m_cropLeftTextField; }
    QLineEdit* cropRightTextField() const { return m_cropRightTextField; }
    QLineEdit* cropTopTextField() const { return m_cropTopTextField; }
    QLineEdit* cropBottomTextField() const { return m_cropBottomTextField; }

protected:
    void buildControls(GMPanelForm& form) override;
    bool sidesAreEqual() const override;
    void moveSidesToLeft() override;

private:
    QPointer<QSlider> m_cropLeftSlider;
    QPointer<QLineEdit> m_cropLeftTextField;
    QPointer<QLineEdit> m_cropRightTextField;
    QPointer<QLineEdit> m_cropTopTextField;
    QPointer<QLineEdit> m_cropBottomTextField;
};

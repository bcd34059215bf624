#pragma once

#include "GMLayerPanelController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

class GMImageLayer;

// The photo's inspector ("ImageLayerControl"): the four crops, shown in
// percent. With the lock on, the left crop sets all four (and no pair above
// 0.95). Holding Alt inverts the lock while the key is down.
class GMImageLayerPanelController : public GMLayerPanelController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("ImageLayerControl");
    // The largest crop a locked pair can take: 0.95 split evenly.
    static constexpr double kLockedCropLimit = 0.475;

    GMImageLayerPanelController(WindowController* windowController, GMLayerPtr layer, QObject* owner = nullptr);

    std::shared_ptr<GMImageLayer> imageLayer() const;
    bool lockSliders() const { return m_lockSliders; }
    void setLockSliders(bool locked);
    bool altWasPressed() const { return m_altWasPressed; }

    // The left crop control moved to the value.
    void cropLeftMoved(double value);
    // The modifier keys changed (Alt inverts the lock while held).
    void flagsChanged(Qt::KeyboardModifiers modifiers);

    QSlider* cropLeftSlider() const { return m_cropLeftSlider; }
    QLineEdit* cropLeftTextField() const { return m_cropLeftTextField; }
    QLineEdit* cropRightTextField() const { return m_cropRightTextField; }
    QLineEdit* cropTopTextField() const { return m_cropTopTextField; }
    QLineEdit* cropBottomTextField() const { return m_cropBottomTextField; }
    QCheckBox* lockCheckBox() const { return m_lockCheckBox; }

protected:
    void buildControls(GMPanelForm& form) override;

private:
    bool m_lockSliders = false;
    bool m_altWasPressed = false;
    QPointer<QSlider> m_cropLeftSlider;
    QPointer<QLineEdit> m_cropLeftTextField;
    QPointer<QLineEdit> m_cropRightTextField;
    QPointer<QLineEdit> m_cropTopTextField;
    QPointer<QLineEdit> m_cropBottomTextField;
    QPointer<QCheckBox> m_lockCheckBox;
};

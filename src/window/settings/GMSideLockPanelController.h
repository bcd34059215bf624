#pragma once

#include "GMLayerPanelController.h"

#include <QCheckBox>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

// The base of the inspectors whose left control can set all four sides: with
// the lock on, moving the left value moves the other three; holding Alt
// inverts the lock while the key is down (the document window reports the
// modifier keys).
class GMSideLockPanelController : public GMLayerPanelController {
    Q_OBJECT
public:
    GMSideLockPanelController(const QString& nibName, WindowController* windowController, GMLayerPtr layer,
                              bool locked, QObject* owner = nullptr);

    bool lockSliders() const { return m_lockSliders; }
    // Sets the lock and shows it in the controls.
    void setLockSliders(bool locked);
    bool altWasPressed() const { return m_altWasPressed; }
    // The modifier keys changed: Alt going down or up inverts the lock.
    void flagsChanged(Qt::KeyboardModifiers modifiers);

    QCheckBox* lockCheckBox() const { return m_lockCheckBox; }

protected:
    // A form getter for a number of the layer; empty once the layer is gone.
    template <class Layer>
    static std::function<QVariant()> numberGetter(const std::weak_ptr<Layer>& weak, double (Layer::*get)() const)
    {
        return [weak, get]() -> QVariant {
            const auto layer = weak.lock();
            return layer ? QVariant(((*layer).*get)()) : QVariant();
        };
    }

    bool m_lockSliders;
    QPointer<QCheckBox> m_lockCheckBox;

private:
    bool m_altWasPressed = false;
};

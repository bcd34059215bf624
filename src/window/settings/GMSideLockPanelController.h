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
//
// The lock box never sits ticked beside sides that differ: turning the lock
// on (the box) moves the other three sides to the left one at once, and a
// lock that finds the sides different (a change made elsewhere, an undo, Alt
// let go after one side moved alone) turns itself off. Only while Alt holds a
// lock on that was off do the sides wait for the left value to move. The
// controls of the three sides the lock drives are disabled while it is on.
class GMSideLockPanelController : public GMLayerPanelController {
    Q_OBJECT
public:
    GMSideLockPanelController(const QString& nibName, GMDocumentWindowProtocol* window, GMLayerPtr layer,
                              bool locked, QObject* owner = nullptr);

    bool lockSliders() const { return m_lockSliders; }
    // Sets the lock, as the lock box does: on, it moves the other three
    // sides to the left one.
    void setLockSliders(bool locked);
    bool altWasPressed() const { return m_altWasPressed; }
    // The modifier keys changed: Alt going down or up inverts the lock.
    void flagsChanged(Qt::KeyboardModifiers modifiers);

    QCheckBox* lockCheckBox() const { return m_lockCheckBox; }

    void refreshControls() override;

protected:
    // Whether the four sides hold the same value.
    virtual bool sidesAreEqual() const = 0;
    // Moves the other three sides to the left one (as a move of the left
    // control under the lock does).
    virtual void moveSidesToLeft() = 0;
    // Runs a change of several sides: the lock keeps still until it is over.
    void changingSides(const std::function<void()>& change);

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
    void showLock(bool locked);

    bool m_altWasPressed = false;
    bool m_changingSides = false;
};

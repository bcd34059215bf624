/*
 * Keeps the lock state of the side controls. Setting the lock on moves the sides first, whereas
 * Alt merely flips the flag through showLock. Both end in refreshControls, which drops a lock
 * whose sides differ unless Alt is down or changingSides is running.
 */
#include "GMSideLockPanelController.h"

#include "GMDocumentWindowProtocol.h"

#include <QScopedValueRollback>

GMSideLockPanelController::GMSideLockPanelController(const QString& nibName, GMDocumentWindowProtocol* window,
                                                     GMLayerPtr layer, bool locked, QObject* owner)
    : GMLayerPanelController(nibName, window, std::move(layer), owner)
    , m_lockSliders(locked)
{
    if (GMDocumentWindowProtocol* documentWindow = this->documentWindow())
        documentWindow->observeModifierKeys(this, [this](Qt::KeyboardModifiers modifiers) { flagsChanged(modifiers); });
}

void GMSideLockPanelController::setLockSliders(bool locked)
{
    m_lockSliders = locked;
    if (locked)
        changingSides([this] { moveSidesToLeft(); });
    refreshControls();
}

void GMSideLockPanelController::showLock(bool locked)
{
    m_lockSliders = locked;
    refreshControls();
}

void GMSideLockPanelController::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers & Qt::AltModifier;
    // Acts on transitions alone, so a report of another key while Alt stays down doesn't flip the
    // lock again.
    if (alt && !m_altWasPressed) {
        m_altWasPressed = true;
        showLock(!m_lockSliders);
    } else if (!alt && m_altWasPressed) {
        // Cleared before showLock, because refreshControls skips its check of the sides while this
        // is set.
        m_altWasPressed = false;
        showLock(!m_lockSliders);
    }
}

void GMSideLockPanelController::changingSides(const std::function<void()>& change)
{
    // Puts the former value back even if the change throws or runs inside another one.
    const QScopedValueRollback<bool> guard(m_changingSides, true);
    change();
}

void GMSideLockPanelController::refreshControls()
{
    // A lock held on by Alt waits for the left value to move.
    if (m_lockSliders && !m_altWasPressed && !m_changingSides && m_layer && !sidesAreEqual())
        m_lockSliders = false;
    GMLayerPanelController::refreshControls();
}

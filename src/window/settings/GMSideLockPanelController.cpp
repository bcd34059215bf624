#include "GMSideLockPanelController.h"

#include "XSDocumentWindowController.h"

GMSideLockPanelController::GMSideLockPanelController(const QString& nibName, WindowController* windowController,
                                                     GMLayerPtr layer, bool locked, QObject* owner)
    : GMLayerPanelController(nibName, windowController, std::move(layer), owner)
    , m_lockSliders(locked)
{
    if (XSDocumentWindowController* window = documentWindowController())
        connect(window, &XSDocumentWindowController::flagsChanged, this, &GMSideLockPanelController::flagsChanged);
}

void GMSideLockPanelController::setLockSliders(bool locked)
{
    m_lockSliders = locked;
    refreshControls();
}

void GMSideLockPanelController::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers & Qt::AltModifier;
    if (alt && !m_altWasPressed) {
        m_altWasPressed = true;
        setLockSliders(!m_lockSliders);
    } else if (!alt && m_altWasPressed) {
        m_altWasPressed = false;
        setLockSliders(!m_lockSliders);
    }
}

/*
 * Links one shared colour dialog to whichever well is active. Activating a well loads its colour
 * into the dialog; from then on the dialog's change signal passes through panelColorChanged to
 * that well. A flag separates colours loaded by the program from those to be passed on.
 */
#include "GMColorPanel.h"

#include "AppLifecycle.h"
#include "GMColorWell.h"

#include <QApplication>
#include <QColorDialog>

GMColorPanel& GMColorPanel::shared()
{
    static GMColorPanel* panel = [] {
        auto* made = new GMColorPanel;
        // Goes with the application, and with it the dialog.
        made->setParent(qApp);
        return made;
    }();
    return *panel;
}

GMColorPanel::~GMColorPanel()
{
    // The dialog is created without a parent, so it has to be deleted here.
    delete m_dialog.data();
}

QColorDialog* GMColorPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QColorDialog;
        m_dialog->setWindowTitle(tr("Colors"));
        m_dialog->setOptions(AppLifecycle::colorPanelOptions() | QColorDialog::NoButtons
                             | QColorDialog::DontUseNativeDialog);
        m_dialog->setModal(false);
        m_dialog->setWindowFlag(Qt::Tool);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, &GMColorPanel::panelColorChanged);
    }
    return m_dialog;
}

bool GMColorPanel::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

void GMColorPanel::orderFront()
{
    QColorDialog* panel = dialog();
    panel->show();
    panel->raise();
}

// Hides the dialog only; the active well stays active.
void GMColorPanel::orderOut()
{
    if (m_dialog)
        m_dialog->hide();
}

// A null well just deactivates the current one.
void GMColorPanel::activateWell(GMColorWell* well)
{
    if (m_activeWell == well)
        return;
    GMColorWell* previous = m_activeWell;
    m_activeWell = well;
    if (previous)
        previous->setActive(false);
    if (well) {
        well->setActive(true);
        // Setting the colour makes the dialog signal a change; without the flag the well would
        // receive its own colour back as if the user had picked it.
        m_settingColor = true;
        dialog()->setCurrentColor(well->color());
        m_settingColor = false;
    }
}

void GMColorPanel::deactivateWell(GMColorWell* well)
{
    // A call from a well that is not active must leave the active one alone.
    if (!well || m_activeWell != well)
        return;
    m_activeWell = nullptr;
    well->setActive(false);
}

QColor GMColorPanel::color() const
{
    // Invalid as long as no dialog has been made; asking does not create one.
    return m_dialog ? m_dialog->currentColor() : QColor();
}

void GMColorPanel::setColor(const QColor& color)
{
    QColorDialog* panel = dialog();
    if (panel->currentColor() == color) {
        // The dialog tells nothing for its own colour; the well still takes it.
        panelColorChanged(color);
        return;
    }
    panel->setCurrentColor(color);
}

void GMColorPanel::panelColorChanged(const QColor& color)
{
    if (m_settingColor || !m_activeWell)
        return;
    m_activeWell->takeColorFromPanel(color);
}

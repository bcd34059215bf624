/*
 * Gives the layer inspectors their shared life cycle: building the view, following the design and
 * picking colours. loadView() makes the form, lets the subclass fill it through buildControls(),
 * connects to the design's signals and shows the first values. From then on layerChanged and
 * modelChanged lead to refreshControls(), until removeObservations() or the destructor drops the
 * connections.
 */
#include "GMLayerPanelController.h"

#include "GMColorPanel.h"
#include "GMColorWell.h"
#include "GMEyedropper.h"
#include "GMPanelForm.h"
#include "GMLayersPaletteController.h"
#include "GMTemplate.h"
#include "NamedImages.h"
#include "ThreadHelpers.h"
#include "GMDocumentWindowProtocol.h"

#include <QPixmap>
#include <QToolButton>

GMLayerPanelController::GMLayerPanelController(const QString& nibName, GMDocumentWindowProtocol* window,
                                               GMLayerPtr layer, QObject* owner)
    : ViewController(nibName, window ? window->windowController() : nullptr, owner), m_layer(std::move(layer)),
      m_window(window)
{
}

GMLayerPanelController::~GMLayerPanelController()
{
    stopObservingDesign();
}

GMLayersPaletteController* GMLayerPanelController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void GMLayerPanelController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

std::shared_ptr<GMTemplate> GMLayerPanelController::design() const
{
    // Asked of the layer at each call, so the answer follows the layer when it leaves its design.
    return m_layer ? m_layer->inTemplate() : nullptr;
}

GMDocumentWindowProtocol* GMLayerPanelController::documentWindow() const
{
    // m_window is a plain pointer that does not notice the window's end, so it is handed out only
    // while there is still a window controller.
    return windowController() ? m_window : nullptr;
}

void GMLayerPanelController::activateViewController()
{
    if (m_layersPaletteController && m_layer)
        m_layersPaletteController->selectLayer(m_layer);
}

QWidget* GMLayerPanelController::loadView()
{
    // A builder registered for this nib name takes over completely: no form is made,
    // buildControls() is not called and the design is not followed from here.
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new QWidget;
    view->setObjectName(nibName());
    m_form = new GMPanelForm(view);
    // The controls must exist before refreshControls() below can fill them.
    buildControls(*m_form);
    m_form->addStretch();
    observeDesign();
    refreshControls();
    return view;
}

void GMLayerPanelController::buildControls(GMPanelForm&) {}

void GMLayerPanelController::refreshControls()
{
    // Null until the view is loaded, and also when a registered builder made the view.
    if (m_form)
        m_form->refresh();
}

void GMLayerPanelController::observeDesign()
{
    // Drops earlier connections first, so a repeated call does not refresh twice for one change.
    stopObservingDesign();
    const auto owner = design();
    if (!owner)
        return;
    m_designConnections.append(connect(owner.get(), &GMTemplate::layerChanged, this, [this] { refreshControls(); }));
    m_designConnections.append(connect(owner.get(), &GMTemplate::modelChanged, this, [this] { refreshControls(); }));
}

void GMLayerPanelController::stopObservingDesign()
{
    // The stored handles end just these connections and leave any others between the two objects
    // alone.
    for (const QMetaObject::Connection& connection : m_designConnections)
        disconnect(connection);
    m_designConnections.clear();
}

void GMLayerPanelController::removeObservations()
{
    stopObservingDesign();
}

QToolButton* GMLayerPanelController::makeEyedropperButton(GMPanelForm& form, std::function<GMColorWell*()> well)
{
    QToolButton* button = form.makeSmallButton(QString(), tr("Pick a colour from the window"));
    const QImage picture = NamedImages::imageNamed(QStringLiteral("eyedropper.png"));
    if (!picture.isNull()) {
        button->setIcon(QPixmap::fromImage(picture));
        button->setIconSize(QSize(18, 18));
    } else {
        button->setText(tr("Pick"));
    }
    button->setFixedSize(28, 24);
    // The well is made after the button (the button follows it on its row).
    connect(button, &QToolButton::clicked, this, [this, well] {
        // Asked for at the click; a null well means that nothing is picked.
        if (GMColorWell* target = well())
            displayColorPickerForColorWell(target);
    });
    return button;
}

void GMLayerPanelController::displayColorPickerForColorWell(GMColorWell* well)
{
    // The well can be destroyed before the delayed call or during the pick, so both closures test
    // this pointer first.
    QPointer<GMColorWell> target = well;
    // After the click that asked for it has ended.
    RunAfterDelay(
        [target] {
            if (!target)
                return;
            GMColorPanel& panel = GMColorPanel::shared();
            panel.activateWell(target);
            GMEyedropper::pick([target](const QColor& color) {
                if (!target)
                    return;
                GMColorPanel& shared = GMColorPanel::shared();
                // Another well may have become active while the pick was waiting for its click, so
                // the target is activated again before the panel takes the colour.
                shared.activateWell(target);
                shared.setColor(color);
            });
        },
        0);
}

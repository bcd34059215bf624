#pragma once

#include "GMLayer.h"
#include "ViewController.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>

class GMColorWell;
class GMDocumentWindowProtocol;
#include "GMPanelForm.h"
class GMLayersPaletteController;
class GMTemplate;

// The base of the layer inspectors shown in the LAYER SETTINGS panel: it holds
// the inspected layer and the palette, and selects its layer in the palette
// when its panel opens. An inspector's controls are bound to the layer and
// show its values again whenever the design says a layer or the stack changed.
// A plain one is an empty inspector.
class GMLayerPanelController : public ViewController {
    Q_OBJECT
public:
    GMLayerPanelController(const QString& nibName, GMDocumentWindowProtocol* window, GMLayerPtr layer,
                           QObject* owner = nullptr);
    ~GMLayerPanelController() override;

    GMLayerPtr layer() const { return m_layer; }
    GMLayersPaletteController* layersPaletteController() const;
    void setLayersPaletteController(GMLayersPaletteController* controller);
    // The design the layer belongs to (null once it left it).
    std::shared_ptr<GMTemplate> design() const;
    // The window the inspector's views are in; null while it is being destroyed.
    GMDocumentWindowProtocol* documentWindow() const;
    GMPanelForm* form() const { return m_form; }

    void activateViewController() override;
    void removeObservations() override;

    // The screen eyedropper for the well: the well becomes the colour panel's
    // active well, and the colour of the next click in a window of the
    // application becomes its colour. Runs once the current event is over.
    void displayColorPickerForColorWell(GMColorWell* well);

    // Shows the layer's values in every control again.
    virtual void refreshControls();

protected:
    // Makes the view with a form for the controls (the subclasses add theirs
    // in buildControls) and starts following the design.
    QWidget* loadView() override;
    virtual void buildControls(GMPanelForm& form);
    // An eyedropper button that picks for the well.
    class QToolButton* makeEyedropperButton(GMPanelForm& form, std::function<GMColorWell*()> well);

    GMLayerPtr m_layer;
    QPointer<GMLayersPaletteController> m_layersPaletteController;

private:
    void observeDesign();
    void stopObservingDesign();

    GMDocumentWindowProtocol* m_window = nullptr;
    QPointer<GMPanelForm> m_form;
    QList<QMetaObject::Connection> m_designConnections;
};

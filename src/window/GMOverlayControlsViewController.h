#pragma once

#include "GMLayer.h"
#include "ViewController.h"

#include <QPointer>

#include <memory>

class GMLayersPaletteController;
class GMTemplate;

// The controls of the OVERLAYS panel (image and text overlays). Declared here
// is what the window asks of it; the controls themselves fill it in.
class GMOverlayControlsViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("OverlayControls");
    enum OverlayType { ImageOverlay = 0, TextOverlay = 1 };

    explicit GMOverlayControlsViewController(WindowController* windowController, QObject* owner = nullptr);

    virtual void setDocTemplate(const std::shared_ptr<GMTemplate>& design) { m_template = design; }
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    virtual void setLayersPaletteController(GMLayersPaletteController* controller);
    GMLayersPaletteController* layersPaletteController() const;

    int currentOverlayType() const { return m_currentOverlayType; }
    virtual void setCurrentOverlayType(int type) { m_currentOverlayType = type; }
    GMLayerPtr imageOverlayLayer() const { return m_imageOverlayLayer; }
    virtual void setImageOverlayLayer(const GMLayerPtr& layer) { m_imageOverlayLayer = layer; }
    GMLayerPtr textOverlayLayer() const { return m_textOverlayLayer; }
    virtual void setTextOverlayLayer(const GMLayerPtr& layer) { m_textOverlayLayer = layer; }
    // Switches between the image and the text controls.
    virtual void toggleView(QObject* sender);

protected:
    std::shared_ptr<GMTemplate> m_template;
    QPointer<GMLayersPaletteController> m_layersPaletteController;
    int m_currentOverlayType = ImageOverlay;
    GMLayerPtr m_imageOverlayLayer;
    GMLayerPtr m_textOverlayLayer;
};

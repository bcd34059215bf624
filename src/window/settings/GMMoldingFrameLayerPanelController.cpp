/*
 * Builds the settings controls of a moulding layer: two number rows bound to the layer through
 * getter and setter closures, then the base class's picture frame controls below them. The
 * closures hold the layer weakly, so they don't keep it alive by themselves. A new value passes
 * through the layer's validateValue before it reaches the setter, so the layer decides what is
 * stored.
 */
#include "GMMoldingFrameLayerPanelController.h"

#include "GMPanelForm.h"
#include "GMMoldingFrameLayer.h"

GMMoldingFrameLayerPanelController::GMMoldingFrameLayerPanelController(GMDocumentWindowProtocol* window,
                                                                       GMLayerPtr layer, QObject* owner)
    : GMFullFrameLayerPanelController(kNibName, window, std::move(layer), owner)
{
}

std::shared_ptr<GMMoldingFrameLayer> GMMoldingFrameLayerPanelController::moldingFrameLayer() const
{
    // Null when the panel's layer is of another class, or when there is none.
    return std::dynamic_pointer_cast<GMMoldingFrameLayer>(m_layer);
}

void GMMoldingFrameLayerPanelController::buildControls(GMPanelForm& form)
{
    // A failed cast leaves this empty from the start; the rows then act as they do once the layer
    // is gone: getters answer an invalid value, setters do nothing.
    const std::weak_ptr<GMMoldingFrameLayer> weak = moldingFrameLayer();
    form.addSection(tr("Moulding"));
    const auto width = form.addNumber(
        tr("Width"), {0, 0.4, 100, 1000},
        [weak]() -> QVariant {
            const auto layer = weak.lock();
            return layer ? QVariant(layer->frameWidth()) : QVariant();
        },
        [weak](const QVariant& value) {
            if (const auto layer = weak.lock())
                layer->setFrameWidth(layer->validateValue(value, QStringLiteral("frameWidth")).toDouble());
        });
    width.slider->setToolTip(tr("The moulding's width in percent of the shorter side of the picture inside it"));
    m_frameWidthSlider = width.slider;
    m_frameWidthTextField = width.field;
    m_frameOverImageTextField =
        form.addNumber(
                tr("Over the picture"), {0, 1, 100, 1000},
                [weak]() -> QVariant {
                    const auto layer = weak.lock();
                    return layer ? QVariant(layer->frameOverImage()) : QVariant();
                },
                [weak](const QVariant& value) {
                    if (const auto layer = weak.lock())
                        layer->setFrameOverImage(
                            layer->validateValue(value, QStringLiteral("frameOverImage")).toDouble());
                })
            .field;
    m_frameOverImageTextField->setToolTip(tr("How much of the moulding's width lies over the picture inside it"));
    buildPictureFrameControls(form);
}

/*
 * Builds the four crop rows of a photo's inspector and applies the side lock to them. The left row
 * has a setter of its own: it stores the crop and then calls cropLeftMoved(), which copies it to
 * the other sides while m_lockSliders is on. The base class reaches the same step through
 * moveSidesToLeft() and can ask sidesAreEqual() whether the crops match.
 */
#include "GMImageLayerPanelController.h"

#include "GMImageLayer.h"
#include "GMPanelForm.h"

GMImageLayerPanelController::GMImageLayerPanelController(GMDocumentWindowProtocol* window, GMLayerPtr layer,
                                                         QObject* owner)
    : GMSideLockPanelController(kNibName, window, std::move(layer), false, owner)
{
}

std::shared_ptr<GMImageLayer> GMImageLayerPanelController::imageLayer() const
{
    return std::dynamic_pointer_cast<GMImageLayer>(m_layer);
}

void GMImageLayerPanelController::buildControls(GMPanelForm& form)
{
    const std::weak_ptr<GMImageLayer> weak = imageLayer();
    form.addSection(tr("Crop"));
    m_lockCheckBox = form.addCheckBox(
        tr("Left crop sets all four"), [this]() -> QVariant { return m_lockSliders; },
        [this](const QVariant& value) { setLockSliders(value.toBool()); });
    m_lockCheckBox->setToolTip(tr("The other three follow the left crop. Hold Alt to switch this while you drag."));

    const GMPanelForm::NumberRange crop{0, 0.95, 100, 1000};
    // Crops are validated as the layer asks (0 ... 0.95) before they are set.
    const auto cropSetter = [weak](void (GMImageLayer::*set)(double)) {
        return [weak, set](const QVariant& value) {
            QVariant checked = value;
            GMImageLayer::validateValue(checked, QStringLiteral("crop"));
            if (const auto layer = weak.lock())
                ((*layer).*set)(checked.toDouble());
        };
    };
    const auto cropGetter = [weak](double (GMImageLayer::*get)() const) { return numberGetter(weak, get); };
    const auto left = form.addNumber(
        tr("Left"), crop, cropGetter(&GMImageLayer::cropLeft), [this, set = cropSetter(&GMImageLayer::setCropLeft)](
                                                                  const QVariant& value) {
            // The left crop may write all four sides, so the whole change runs inside
            // changingSides(); the other rows write one side and do without it.
            changingSides([&] {
                set(value);
                // Must follow set(): under the lock it may replace the left crop just stored with
                // a smaller one.
                cropLeftMoved(value.toDouble());
            });
        });
    m_cropLeftSlider = left.slider;
    m_cropLeftTextField = left.field;
    const auto right =
        form.addNumber(tr("Right"), crop, cropGetter(&GMImageLayer::cropRight), cropSetter(&GMImageLayer::setCropRight));
    const auto top = form.addNumber(tr("Top"), crop, cropGetter(&GMImageLayer::cropTop), cropSetter(&GMImageLayer::setCropTop));
    const auto bottom = form.addNumber(tr("Bottom"), crop, cropGetter(&GMImageLayer::cropBottom),
                                       cropSetter(&GMImageLayer::setCropBottom));
    m_cropRightTextField = right.field;
    m_cropTopTextField = top.field;
    m_cropBottomTextField = bottom.field;
    // The lock sets these three.
    for (const GMPanelForm::NumberControls& driven : {right, top, bottom})
        form.enableWhen(GMPanelForm::widgets(driven), [this] { return !m_lockSliders; });
}

bool GMImageLayerPanelController::sidesAreEqual() const
{
    const auto layer = imageLayer();
    // Without a layer there is nothing that differs, so the sides count as equal.
    if (!layer)
        return true;
    // qFuzzyCompare() compares relative to the size of its arguments and fails around zero. Adding
    // 1 to both sides lets an uncropped side, at 0, compare properly.
    const double left = layer->cropLeft();
    return qFuzzyCompare(1 + left, 1 + layer->cropRight()) && qFuzzyCompare(1 + left, 1 + layer->cropTop())
           && qFuzzyCompare(1 + left, 1 + layer->cropBottom());
}

void GMImageLayerPanelController::moveSidesToLeft()
{
    if (const auto layer = imageLayer())
        cropLeftMoved(layer->cropLeft());
}

// With the lock off this changes nothing. With it on, the other three sides take the value,
// limited so that two opposite crops together stay within 0.95.
void GMImageLayerPanelController::cropLeftMoved(double value)
{
    const auto layer = imageLayer();
    if (!layer)
        return;
    double v = value;
    // For 0.6 the pair would take 1.2, so the left crop is set back to 0.475 and the others get
    // the same. For 0.3 the pair takes 0.6, and the value stays as it is.
    if (m_lockSliders && 2 * v > 0.95) {
        layer->setCropLeft(kLockedCropLimit);
        v = kLockedCropLimit;
    }
    if (m_lockSliders) {
        layer->setCropRight(v);
        layer->setCropBottom(v);
        layer->setCropTop(v);
    }
}

/*
 * Builds the settings form for a mat layer: colours, side and bevel widths, opacity and shadow.
 * The form's controls reach the layer through small getter and setter functions instead of holding
 * values of their own here. Numbers are validated by the layer under their property key before
 * they are stored. While the lock is on, an edit of the left width is also written to the other
 * three sides, whose controls are disabled.
 */
#include "GMColorMatFrameLayerPanelController.h"

#include "GMColorMatLayer.h"
#include "GMPanelForm.h"

#include <QToolButton>

GMColorMatFrameLayerPanelController::GMColorMatFrameLayerPanelController(GMDocumentWindowProtocol* window,
                                                                         GMLayerPtr layer, QObject* owner)
    : GMSideLockPanelController(kNibName, window, std::move(layer), true, owner)
{
}

std::shared_ptr<GMColorMatLayer> GMColorMatFrameLayerPanelController::colorMatLayer() const
{
    // Gives null when the panel's layer is missing or of another type; callers here treat both
    // alike.
    return std::dynamic_pointer_cast<GMColorMatLayer>(m_layer);
}

void GMColorMatFrameLayerPanelController::buildControls(GMPanelForm& form)
{
    // The form keeps these functions, so they hold the layer weakly: a strong pointer would keep
    // it alive as long as the form. Once it is gone, the colour getters answer an invalid colour
    // and the setters do nothing.
    const std::weak_ptr<GMColorMatLayer> weak = colorMatLayer();
    const auto getter = [weak](double (GMColorMatLayer::*get)() const) { return numberGetter(weak, get); };
    // Makes a setter for one property. The key tells validateValue() which property's rules apply,
    // so it must match the member function passed with it.
    const auto setter = [weak](const QString& key, void (GMColorMatLayer::*set)(double)) {
        return [weak, key, set](const QVariant& value) {
            if (const auto layer = weak.lock())
                ((*layer).*set)(layer->validateValue(value, key).toDouble());
        };
    };

    form.addSection(tr("Colors"));
    // The eyedropper button is made before addColorWell() returns, when the member is not yet
    // assigned. It therefore gets a function that looks the well up later, not the pointer itself.
    m_matColorWell = form.addColorWell(
        tr("Mat"),
        [weak] {
            const auto layer = weak.lock();
            return layer ? layer->matColor() : QColor();
        },
        [weak](const QColor& color) {
            if (const auto layer = weak.lock())
                layer->setMatColor(color);
        },
        makeEyedropperButton(form, [this] { return m_matColorWell.data(); }));
    m_bevelColorWell = form.addColorWell(
        tr("Bevel"),
        [weak] {
            const auto layer = weak.lock();
            return layer ? layer->bevelColor() : QColor();
        },
        [weak](const QColor& color) {
            if (const auto layer = weak.lock())
                layer->setBevelColor(color);
        },
        makeEyedropperButton(form, [this] { return m_bevelColorWell.data(); }));

    form.addSection(tr("Widths"));
    m_lockCheckBox = form.addCheckBox(
        tr("Left width sets all four"), [this]() -> QVariant { return m_lockSliders; },
        [this](const QVariant& value) { setLockSliders(value.toBool()); });
    m_lockCheckBox->setToolTip(tr("The other three follow the left width. Hold Alt to switch this while you drag."));
    // One range serves all four sides, so a width copied from the left suits the other controls
    // too.
    const GMPanelForm::NumberRange width{0, 0.4, 100, 1000};
    const auto left = form.addNumber(tr("Left"), width, getter(&GMColorMatLayer::leftWidth),
                                     [this, set = setter(QStringLiteral("leftWidth"), &GMColorMatLayer::setLeftWidth)](
                                         const QVariant& value) {
                                         // The left width and the sides that follow it are written
                                         // inside a single changingSides() call, left first. With
                                         // the lock off, leftSliderMoved() returns at once and
                                         // only the left side changes.
                                         changingSides([&] {
                                             set(value);
                                             leftSliderMoved(value.toDouble());
                                         });
                                     });
    m_leftSlider = left.slider;
    m_leftWidthTextField = left.field;
    const auto right = form.addNumber(tr("Right"), width, getter(&GMColorMatLayer::rightWidth),
                                      setter(QStringLiteral("rightWidth"), &GMColorMatLayer::setRightWidth));
    m_rightSlider = right.slider;
    m_rightWidthTextField = right.field;
    const auto top = form.addNumber(tr("Top"), width, getter(&GMColorMatLayer::topWidth),
                                    setter(QStringLiteral("topWidth"), &GMColorMatLayer::setTopWidth));
    m_topSlider = top.slider;
    m_topWidthTextField = top.field;
    const auto bottom = form.addNumber(tr("Bottom"), width, getter(&GMColorMatLayer::bottomWidth),
                                       setter(QStringLiteral("bottomWidth"), &GMColorMatLayer::setBottomWidth));
    m_bottomSlider = bottom.slider;
    m_bottomWidthTextField = bottom.field;
    // The lock sets these three.
    for (const GMPanelForm::NumberControls& driven : {right, top, bottom})
        form.enableWhen(GMPanelForm::widgets(driven), [this] { return !m_lockSliders; });
    m_bevelWidthTextField = form.addNumber(tr("Bevel"), {0, 0.1, 100, 1000}, getter(&GMColorMatLayer::bevelWidth),
                                           setter(QStringLiteral("bevelWidth"), &GMColorMatLayer::setBevelWidth))
                                .field;

    form.addSection(tr("Appearance"));
    m_opacityTextField = form.addNumber(tr("Opacity"), {0, 1, 100, 1000}, getter(&GMColorMatLayer::opacity),
                                        setter(QStringLiteral("opacity"), &GMColorMatLayer::setOpacity))
                             .field;
    form.addCheckBox(
        tr("Cast a shadow"),
        [weak]() -> QVariant {
            const auto layer = weak.lock();
            // An empty QVariant, not false, stands for a layer that is gone.
            return layer ? QVariant(layer->dropShadow()) : QVariant();
        },
        [weak](const QVariant& value) {
            if (const auto layer = weak.lock())
                layer->setDropShadow(value.toBool());
        });
    const auto shadow = form.addNumber(tr("Shadow length"), {0, 1, 100, 1000}, getter(&GMColorMatLayer::shadowLength),
                                       setter(QStringLiteral("shadowLength"), &GMColorMatLayer::setShadowLength));
    m_shadowTextField = shadow.field;
    // The length can be edited only while the layer exists and casts a shadow.
    form.enableWhen(GMPanelForm::widgets(shadow), [weak] {
        const auto layer = weak.lock();
        return layer && layer->dropShadow();
    });
}

bool GMColorMatFrameLayerPanelController::sidesAreEqual() const
{
    // Without a layer there is nothing that differs, so the sides count as equal.
    const auto layer = colorMatLayer();
    if (!layer)
        return true;
    const double left = layer->leftWidth();
    // qFuzzyCompare() is relative and fails when one value is 0, a normal width here, so 1 is
    // added to both. For 0 and 1e-13 the plain comparison says different, while 1 and 1 + 1e-13
    // compare as equal. Comparing each side with the left is enough to cover all four.
    return qFuzzyCompare(1 + left, 1 + layer->rightWidth()) && qFuzzyCompare(1 + left, 1 + layer->topWidth())
           && qFuzzyCompare(1 + left, 1 + layer->bottomWidth());
}

void GMColorMatFrameLayerPanelController::moveSidesToLeft()
{
    // Brings the other sides into line without an edit of the left one. It relies on the check in
    // leftSliderMoved(), so it changes nothing while the lock is off.
    if (const auto layer = colorMatLayer())
        leftSliderMoved(layer->leftWidth());
}

void GMColorMatFrameLayerPanelController::leftSliderMoved(double value)
{
    const auto layer = colorMatLayer();
    if (!layer || !m_lockSliders)
        return;
    // Writes to the layer directly, not through the controls' setters. A left width of 0.1 gives
    // 0.1 on the right, bottom and top; the left side itself is not touched here.
    layer->setRightWidth(value);
    layer->setBottomWidth(value);
    layer->setTopWidth(value);
}

void GMColorMatFrameLayerPanelController::matEyedropperClicked()
{
    displayColorPickerForColorWell(m_matColorWell);
}

void GMColorMatFrameLayerPanelController::bevelEyedropperClicked()
{
    displayColorPickerForColorWell(m_bevelColorWell);
}

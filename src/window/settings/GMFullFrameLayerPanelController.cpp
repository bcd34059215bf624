/*
 * Builds the inspector of a picture frame layer and keeps its controls and the layer in step. Form
 * controls read and write the layer through small closures that hold it weakly, while the colour
 * well and the rotation control are refreshed by hand in refreshControls(). The rotation control
 * is made with the form but works only after setRepresentedObject() has bound it to a layer, and
 * m_rotationBound records that state. The tint's colour goes through the shared colour panel,
 * which is pointed at the well while the frame is tinted.
 */
#include "GMFullFrameLayerPanelController.h"

#include "GMColorPanel.h"
#include "GMDocumentWindowProtocol.h"
#include "GMPanelForm.h"
#include "GMPictureFrameLayer.h"
#include "MouldingShadowSetting.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>

GMFullFrameLayerPanelController::GMFullFrameLayerPanelController(GMDocumentWindowProtocol* window,
                                                                 GMLayerPtr layer, QObject* owner)
    : GMFullFrameLayerPanelController(kNibName, window, std::move(layer), owner)
{
}

// For subclasses that bring a nib name of their own; the public constructor passes kNibName
// through here.
GMFullFrameLayerPanelController::GMFullFrameLayerPanelController(const QString& nibName,
                                                                 GMDocumentWindowProtocol* window,
                                                                 GMLayerPtr layer, QObject* owner)
    : GMLayerPanelController(nibName, window, std::move(layer), owner)
{
}

// The bound closures capture this controller, so the control must let go of them before the
// controller is gone.
GMFullFrameLayerPanelController::~GMFullFrameLayerPanelController()
{
    if (m_rotateView)
        m_rotateView->unbindRotation();
}

// Null when there is no layer or when it is of another kind, so callers test the result before
// they use it.
std::shared_ptr<GMPictureFrameLayer> GMFullFrameLayerPanelController::pictureFrameLayer() const
{
    return std::dynamic_pointer_cast<GMPictureFrameLayer>(m_layer);
}

void GMFullFrameLayerPanelController::buildControls(GMPanelForm& form)
{
    buildPictureFrameControls(form);
}

void GMFullFrameLayerPanelController::buildPictureFrameControls(GMPanelForm& form)
{
    // Held weakly, so the controls do not keep a removed layer alive. Once it is gone, the getters
    // return an invalid QVariant and the setters do nothing.
    const std::weak_ptr<GMPictureFrameLayer> weak = pictureFrameLayer();
    const auto getter = [weak](auto read) {
        return [weak, read]() -> QVariant {
            const auto layer = weak.lock();
            return layer ? QVariant(read(*layer)) : QVariant();
        };
    };
    // Values pass the layer's validation before they are set.
    const auto setter = [weak](const QString& key, auto write) {
        // The key names the property whose rules apply. What reaches the layer is the validated
        // result, not the value the control sent.
        return [weak, key, write](const QVariant& value) {
            if (const auto layer = weak.lock())
                write(*layer, layer->validateValue(value, key).toDouble());
        };
    };

    form.addSection(tr("Appearance"));
    auto* wellHolder = new QWidget;
    auto* wellLine = new QHBoxLayout(wellHolder);
    wellLine->setContentsMargins(0, 0, 0, 0);
    wellLine->setSpacing(6);
    m_colorizeColorWell = new GMColorWell(wellHolder);
    m_colorizeColorWell->setFixedSize(m_colorizeColorWell->sizeHint());
    m_colorizeColorWell->setToolTip(tr("The colour that tints the frame"));
    // The well is looked up at the click, through the member, and not when the button is made.
    QToolButton* eyedropper = makeEyedropperButton(form, [this] { return m_colorizeColorWell.data(); });
    eyedropper->setParent(wellHolder);
    // makeEyedropperButton() has already connected the click to the picker. That connection is
    // dropped in favour of eyedropperClicked(); with both in place, one click would ask for two
    // picks.
    disconnect(eyedropper, &QToolButton::clicked, this, nullptr);
    connect(eyedropper, &QToolButton::clicked, this, &GMFullFrameLayerPanelController::eyedropperClicked);
    wellLine->addWidget(m_colorizeColorWell);
    wellLine->addWidget(eyedropper);
    form.addCheckBox(
        tr("Colorize"), getter([](const GMPictureFrameLayer& l) { return l.colorize(); }),
        [this, weak](const QVariant& value) {
            // The layer is set first because colorizeClicked() leads to activateColorWell(), which
            // reads colorize() back from the layer.
            if (const auto layer = weak.lock())
                layer->setColorize(value.toBool());
            colorizeClicked();
        },
        wellHolder);
    // The well is not one of the form's bound values, so its picked colour is passed to the layer
    // here, and refreshControls() brings the colour back.
    connect(m_colorizeColorWell, &GMColorWell::colorPicked, this, [weak](const QColor& color) {
        if (const auto layer = weak.lock())
            layer->setColorizationColor(color);
    });
    // The tint's colour and its eyedropper count only while the frame is tinted.
    form.enableWhen({m_colorizeColorWell, eyedropper}, [weak] {
        const auto layer = weak.lock();
        return layer && layer->colorize();
    });

    QToolButton* resetSaturation = form.makeSmallButton(tr("Reset"), tr("Back to the frame's own saturation"));
    connect(resetSaturation, &QToolButton::clicked, this, &GMFullFrameLayerPanelController::resetSaturation);
    // A reset is enabled while there is something to reset.
    form.enableWhen({resetSaturation}, [weak] {
        const auto layer = weak.lock();
        // The neutral saturation is 1.0, the same value resetSaturation() sets, so the button
        // turns itself off after a reset.
        return layer && layer->saturationShift() != 1.0;
    });
    m_saturationTextField =
        form.addNumber(tr("Saturation"), {0, 2, 100, 1000},
                       getter([](const GMPictureFrameLayer& l) { return l.saturationShift(); }),
                       setter(QStringLiteral("saturationShift"),
                              [](GMPictureFrameLayer& l, double v) { l.setSaturationShift(v); }),
                       resetSaturation)
            .field;
    QToolButton* resetLightness = form.makeSmallButton(tr("Reset"), tr("Back to the frame's own lightness"));
    connect(resetLightness, &QToolButton::clicked, this, &GMFullFrameLayerPanelController::resetLightness);
    form.enableWhen({resetLightness}, [weak] {
        const auto layer = weak.lock();
        // Lightness is a shift around zero, unlike saturation, whose neutral value is 1.0.
        return layer && layer->lightnessShift() != 0.0;
    });
    m_lightnessTextField =
        form.addNumber(tr("Lightness"), {-10, 10, 10, 10},
                       getter([](const GMPictureFrameLayer& l) { return l.lightnessShift(); }),
                       setter(QStringLiteral("lightnessShift"),
                              [](GMPictureFrameLayer& l, double v) { l.setLightnessShift(v); }),
                       resetLightness)
            .field;
    m_opacityTextField =
        form.addNumber(tr("Opacity"), {0, 1, 100, 1000}, getter([](const GMPictureFrameLayer& l) { return l.opacity(); }),
                       setter(QStringLiteral("opacity"), [](GMPictureFrameLayer& l, double v) { l.setOpacity(v); }))
            .field;

    form.addSection(tr("Shadow"));
    // The user's choice for a moulding is remembered for the next ones.
    GMDocumentWindowProtocol* window = documentWindow();
    // Null without a document window; the checkbox then still sets the layer, but the choice is
    // not remembered.
    AppSettings* settings = window ? &window->settings() : nullptr;
    form.addCheckBox(tr("Cast a shadow"), getter([](const GMPictureFrameLayer& l) { return l.dropShadow(); }),
                     [weak, settings](const QVariant& value) {
                         if (const auto layer = weak.lock()) {
                             layer->setDropShadow(value.toBool());
                             // Called after setDropShadow(), so the layer it receives has already
                             // been given the new choice.
                             if (settings)
                                 MouldingShadowSetting::shadowWasSet(*layer, *settings);
                         }
                     });
    const auto shadow = form.addNumber(tr("Shadow length"), {0, 1, 100, 1000},
                                       getter([](const GMPictureFrameLayer& l) { return l.shadowLength(); }),
                                       setter(QStringLiteral("shadowLength"),
                                              [](GMPictureFrameLayer& l, double v) { l.setShadowLength(v); }));
    m_shadowTextField = shadow.field;
    // widgets() gathers the controls of the row, so they are enabled and disabled together.
    form.enableWhen(GMPanelForm::widgets(shadow), [weak] {
        const auto layer = weak.lock();
        return layer && layer->dropShadow();
    });

    form.addSection(tr("Orientation"));
    // Left unbound here; setRepresentedObject() connects it to a layer.
    m_rotateView = new QMRotateView;
    form.addWidget(m_rotateView, {}, Qt::AlignLeft);
}

// Moves the rotation control from one represented layer to the next. The old binding ends before
// the base class swaps the object, and a new one is made only if the new object is a picture frame
// layer.
void GMFullFrameLayerPanelController::setRepresentedObject(std::any object)
{
    // Clearing an inspector that was never opened must not build its view just to take it down
    // again.
    if (!isViewLoaded() && !object.has_value()) {
        GMLayerPanelController::setRepresentedObject(std::move(object));
        return;
    }
    // Loads the view if needed, because m_rotateView does not exist before buildControls() has
    // run.
    view();
    if (m_rotationBound && m_rotateView) {
        m_rotateView->unbindRotation();
        m_rotationBound = false;
    }
    GMLayerPanelController::setRepresentedObject(std::move(object));
    const auto represented = std::dynamic_pointer_cast<GMPictureFrameLayer>(representedObjectAs<GMLayerPtr>());
    // An empty object or another kind of layer leaves the control unbound, with m_rotationBound
    // false.
    if (!represented || !m_rotateView)
        return;
    // Bound to representedObject.rotation: the layer the inspector shows now.
    m_rotateView->bindRotation(
        [this]() -> int {
            // Looked up again at each read, so the closure holds no layer of its own and gives 0
            // once there is none.
            const auto layer = std::dynamic_pointer_cast<GMPictureFrameLayer>(representedObjectAs<GMLayerPtr>());
            return layer ? int(layer->rotation()) : 0;
        },
        [this](int rotation) {
            // The mask keeps the two lowest bits, which wraps any number of quarter turns into 0
            // to 3: 5 becomes 1, and -1 becomes 3.
            if (const auto layer =
                    std::dynamic_pointer_cast<GMPictureFrameLayer>(representedObjectAs<GMLayerPtr>()))
                layer->setRotation(unsigned(rotation) & 3u);
        });
    m_rotationBound = true;
}

// Emptying the represented object unbinds the rotation control; the base class then stops
// following the design.
void GMFullFrameLayerPanelController::removeObservations()
{
    setRepresentedObject(std::any());
    GMLayerPanelController::removeObservations();
}

// Runs at the end of loadView() and after changes in the design. The base class refreshes the
// form, and the two controls outside its bindings follow here.
void GMFullFrameLayerPanelController::refreshControls()
{
    GMLayerPanelController::refreshControls();
    if (m_colorizeColorWell) {
        const auto layer = pictureFrameLayer();
        const QColor color = layer ? layer->colorizationColor() : QColor();
        // An invalid colour, or no layer at all, shows as white in the well; the layer itself is
        // not changed.
        m_colorizeColorWell->setColor(color.isValid() ? color : QColor(Qt::white));
    }
    // The first refresh comes from loadView(), before setRepresentedObject() has bound the
    // control, so the flag is needed besides the pointer.
    if (m_rotateView && m_rotationBound)
        m_rotateView->boundValueChanged();
}

// Points an open colour panel at the tint's well when the inspector is laid out.
void GMFullFrameLayerPanelController::performLayout()
{
    activateColorWell();
}

// Sets the layer and leaves the controls alone; they show the new value at the next
// refreshControls().
void GMFullFrameLayerPanelController::resetLightness()
{
    if (const auto layer = pictureFrameLayer())
        layer->setLightnessShift(0);
}

void GMFullFrameLayerPanelController::resetSaturation()
{
    if (const auto layer = pictureFrameLayer())
        layer->setSaturationShift(1.0);
}

void GMFullFrameLayerPanelController::colorizeClicked()
{
    activateColorWell();
}

// Uses the base class's picker, which starts after the current event and makes the well the
// panel's active one.
void GMFullFrameLayerPanelController::eyedropperClicked()
{
    displayColorPickerForColorWell(m_colorizeColorWell);
}

// Does nothing while the panel is hidden, so ticking the checkbox or laying out the inspector does
// not open it.
void GMFullFrameLayerPanelController::activateColorWell()
{
    const auto layer = pictureFrameLayer();
    GMColorPanel& panel = GMColorPanel::shared();
    if (layer && layer->colorize() && panel.isVisible() && m_colorizeColorWell)
        panel.activateWell(m_colorizeColorWell);
}

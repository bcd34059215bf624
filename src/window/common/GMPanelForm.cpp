/*
 * Lays out a panel's controls in a three-column grid and ties them to the model. Each add method
 * takes the next row or two, builds its widgets there and stores a way to update them: a
 * PropertyBinding, or a refresher function for colour wells. refresh() runs both kinds and then
 * checks the conditions given to enableWhen. Whether a control is enabled depends on
 * m_controlsEnabled together with those conditions, so changes to either end in applyConditions().
 * Widgets and bindings are held weakly, since they may be deleted before the form.
 */
#include "GMPanelForm.h"

#include "AppStyle.h"
#include "GMColorWell.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace {
constexpr int kFieldWidth = 50;
}

GMPanelForm::GMPanelForm(QWidget* view) : QObject(view), m_view(view)
{
    applyPanelLook(view);
    m_layout = new QGridLayout(view);
    m_layout->setContentsMargins(14, 12, 14, 12);
    m_layout->setHorizontalSpacing(6);
    m_layout->setVerticalSpacing(3);
    // Column 0 takes the spare width, so sliders grow while the field and the trailing widget keep
    // their size.
    m_layout->setColumnStretch(0, 1);
}

QFont GMPanelForm::panelFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

void GMPanelForm::applyPanelLook(QWidget* widget)
{
    AppStyle::applyArea(widget, AppStyle::Area::Dark);
    widget->setAutoFillBackground(true);
    widget->setFont(panelFont());
}

QLabel* GMPanelForm::addSection(const QString& title)
{
    auto* label = new QLabel(title, m_view);
    QFont font = panelFont(12);
    font.setBold(true);
    label->setFont(font);
    const int row = nextRow();
    // A section further down gets a taller row, and its bottom-aligned title leaves a gap above;
    // the first row needs none.
    if (row > 0)
        m_layout->setRowMinimumHeight(row, 26);
    m_layout->addWidget(label, row, 0, 1, 3, Qt::AlignBottom | Qt::AlignLeft);
    return label;
}

GMPanelForm::NumberControls GMPanelForm::addNumber(const QString& title, const NumberRange& range, Getter getter,
                                                   Setter setter, QWidget* trailing)
{
    NumberControls controls;
    controls.title = new QLabel(title, m_view);
    m_layout->addWidget(controls.title, nextRow(), 0, 1, 3);

    controls.slider = new QSlider(Qt::Horizontal, m_view);
    // A slider holds whole numbers, so the range is multiplied by sliderScale: 0 to 1 at a scale
    // of 1000 becomes 0 to 1000.
    controls.slider->setRange(int(std::lround(range.minimum * range.sliderScale)),
                              int(std::lround(range.maximum * range.sliderScale)));
    // With the default range a single step is 10 ticks (0.01) and a page step 100 ticks (0.1). The
    // lower bound of 1 matters for small scales: a scale of 1 would round to a step of 0, and the
    // arrow keys would not move the slider.
    controls.slider->setSingleStep(std::max(1, int(std::lround(range.sliderScale / 100))));
    controls.slider->setPageStep(std::max(1, int(std::lround((range.maximum - range.minimum) * range.sliderScale / 10))));
    controls.field = new QLineEdit(m_view);
    controls.field->setFixedWidth(kFieldWidth);
    controls.field->setAlignment(Qt::AlignRight);
    const int row = nextRow();
    m_layout->addWidget(controls.slider, row, 0);
    m_layout->addWidget(controls.field, row, 1);
    if (trailing) {
        trailing->setParent(m_view);
        m_layout->addWidget(trailing, row, 2);
        // Registered with the form's own controls, so setControlsEnabled reaches the trailing
        // widget too.
        m_controls.append(trailing);
    }
    m_layout->setRowMinimumHeight(row, 26);

    // Values typed in the field are kept within the slider's range.
    const double minimum = range.minimum, maximum = range.maximum;
    Setter clamped = [setter, minimum, maximum](const QVariant& value) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return;
        setter(std::clamp(number, minimum, maximum));
    };
    BindingOptions sliderOptions;
    sliderOptions.sliderScale = range.sliderScale;
    BindingOptions fieldOptions;
    fieldOptions.displayScale = range.displayScale;
    fieldOptions.fractionDigits = 2;
    // Slider and field share one getter and one clamped setter, so both edit the same model value
    // and differ just in scale.
    m_bindings.append(PropertyBinding::bind(getter, clamped, controls.slider, sliderOptions));
    m_bindings.append(PropertyBinding::bind(getter, clamped, controls.field, fieldOptions));
    m_controls.append(controls.slider);
    m_controls.append(controls.field);
    return controls;
}

QCheckBox* GMPanelForm::addCheckBox(const QString& title, Getter getter, Setter setter, QWidget* trailing)
{
    auto* box = new QCheckBox(title, m_view);
    const int row = nextRow();
    if (trailing) {
        // Box and trailing widget share a holder that spans the grid, so the widget sits right
        // after the box instead of in the third column.
        auto* holder = new QWidget(m_view);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        box->setParent(holder);
        trailing->setParent(holder);
        line->addWidget(box);
        line->addWidget(trailing);
        line->addStretch(1);
        m_layout->addWidget(holder, row, 0, 1, 3);
        m_controls.append(trailing);
    } else {
        m_layout->addWidget(box, row, 0, 1, 3);
    }
    m_layout->setRowMinimumHeight(row, 24);
    m_bindings.append(PropertyBinding::bind(getter, setter, box));
    m_controls.append(box);
    return box;
}

GMColorWell* GMPanelForm::addColorWell(const QString& title, std::function<QColor()> getter,
                                       std::function<void(const QColor&)> setter, QWidget* trailing)
{
    auto* holder = new QWidget(m_view);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QLabel(title, holder);
    auto* well = new GMColorWell(holder);
    well->setFixedSize(well->sizeHint());
    line->addWidget(label);
    line->addStretch(1);
    line->addWidget(well);
    if (trailing) {
        trailing->setParent(holder);
        line->addWidget(trailing);
        m_controls.append(trailing);
    }
    const int row = nextRow();
    m_layout->addWidget(holder, row, 0, 1, 3);
    m_layout->setRowMinimumHeight(row, 30);
    connect(well, &GMColorWell::colorPicked, this, [setter](const QColor& color) { setter(color); });
    // The refresher list can outlive the well, so it keeps a weak pointer and skips a well that
    // has been deleted.
    QPointer<GMColorWell> guard = well;
    m_refreshers.append([guard, getter] {
        if (guard)
            guard->setColor(getter());
    });
    // Shows the model's colour at once, without waiting for the first refresh().
    guard->setColor(getter());
    m_controls.append(well);
    return well;
}

void GMPanelForm::addWidget(QWidget* widget, const QString& title, Qt::Alignment alignment)
{
    if (!title.isEmpty())
        m_layout->addWidget(new QLabel(title, m_view), nextRow(), 0, 1, 3);
    // The widget is not added to m_controls: setControlsEnabled leaves it alone unless it is also
    // passed to enableWhen.
    widget->setParent(m_view);
    m_layout->addWidget(widget, nextRow(), 0, 1, 3, alignment);
}

QToolButton* GMPanelForm::makeSmallButton(const QString& text, const QString& toolTip)
{
    // The button is not placed in the grid here; passing it as the trailing widget of an add
    // method gives it a row and registers it.
    auto* button = new QToolButton(m_view);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setFont(panelFont(11));
    button->setAutoRaise(false);
    return button;
}

void GMPanelForm::addStretch()
{
    // An empty row that takes the spare height and so keeps the rows above it together at the top.
    m_layout->setRowStretch(nextRow(), 1);
}

void GMPanelForm::addBinding(PropertyBinding* binding)
{
    if (binding)
        m_bindings.append(binding);
}

void GMPanelForm::enableWhen(const QList<QWidget*>& controls, std::function<bool()> condition)
{
    Condition entry;
    for (QWidget* control : controls)
        entry.controls.append(control);
    entry.holds = std::move(condition);
    m_conditions.append(std::move(entry));
    // Applied at once, so the controls start in the right state before any refresh().
    applyConditions();
}

QList<QWidget*> GMPanelForm::widgets(const NumberControls& controls)
{
    return {controls.title, controls.slider, controls.field};
}

void GMPanelForm::refresh()
{
    for (const QPointer<PropertyBinding>& binding : m_bindings) {
        if (binding)
            binding->refresh();
    }
    for (const auto& refresher : m_refreshers)
        refresher();
    // Conditions come last, once the bindings and wells have been updated.
    applyConditions();
}

void GMPanelForm::setControlsEnabled(bool enabled)
{
    m_controlsEnabled = enabled;
    for (const QPointer<QWidget>& control : m_controls) {
        if (control)
            control->setEnabled(enabled);
    }
    // The loop above also enables controls whose condition is false; this call disables them
    // again.
    applyConditions();
}

void GMPanelForm::applyConditions()
{
    // Conditions run in the order they were added, so the last one decides for a control listed in
    // two of them.
    for (const Condition& condition : m_conditions) {
        const bool enabled = m_controlsEnabled && condition.holds();
        for (const QPointer<QWidget>& control : condition.controls) {
            if (control)
                control->setEnabled(enabled);
        }
    }
}

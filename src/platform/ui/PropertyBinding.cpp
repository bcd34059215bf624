/*
 * Keeps a widget and a value in step, in both directions. A user's edit goes from the widget's
 * signal through write() to the setter; a change of the model comes back through refresh(), which
 * reads the getter and sets the widget. The m_refreshing flag and the comparison in holds() keep
 * one direction from setting off the other. The binding is a child of its widget, so it goes with
 * it.
 */
#include "PropertyBinding.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSpinBox>

#include <cmath>

PropertyBinding::PropertyBinding(Getter getter, Setter setter, QWidget* widget, const BindingOptions& options)
    : QObject(widget), m_getter(std::move(getter)), m_setter(std::move(setter)), m_widget(widget), m_options(options)
{
}

PropertyBinding* PropertyBinding::bind(QObject* model, const char* property, QWidget* widget,
                                       const BindingOptions& options)
{
    if (!model || !widget)
        return nullptr;
    const QMetaObject* meta = model->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0)
        return nullptr;
    const QMetaProperty metaProperty = meta->property(index);
    if (!metaProperty.hasNotifySignal())
        return nullptr;
    // The binding is deleted from the event loop, after the model is gone, so both lambdas must be
    // able to outlive the model.
    QPointer<QObject> target = model;
    auto* binding = new PropertyBinding(
        [target, metaProperty] { return target ? metaProperty.read(target) : QVariant(); },
        [target, metaProperty](const QVariant& value) {
            if (target)
                metaProperty.write(target, value);
        },
        widget, options);
    // The notify signal is known only at run time, so the slot must be a meta-method as well. It
    // is looked up by its text: renaming refresh() or changing its parameters breaks this without
    // a compile error.
    const int refreshIndex = binding->metaObject()->indexOfMethod("refresh()");
    QObject::connect(model, metaProperty.notifySignal(), binding, binding->metaObject()->method(refreshIndex));
    // The binding ends with the model too.
    QObject::connect(model, &QObject::destroyed, binding, &PropertyBinding::unbind);
    binding->connectWidget();
    binding->refresh();
    return binding;
}

// There is no notify signal here: after the first refresh, the caller must call refresh() whenever
// the value changes elsewhere.
PropertyBinding* PropertyBinding::bind(Getter getter, Setter setter, QWidget* widget, const BindingOptions& options)
{
    if (!widget || !getter || !setter)
        return nullptr;
    auto* binding = new PropertyBinding(std::move(getter), std::move(setter), widget, options);
    binding->connectWidget();
    binding->refresh();
    return binding;
}

QString PropertyBinding::formatNumber(double value, const BindingOptions& options)
{
    const double shown = value * options.displayScale;
    if (!std::isfinite(shown))
        return QString();
    // With a scale of 100 and two digits, 0.5 becomes "50.00" and then "50". Zeros are cut only
    // behind a decimal point, so "100" stays whole.
    QString text = QString::number(shown, 'f', std::max(0, options.fractionDigits));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative value rounds to this: -0.001 with two digits gives "-0.00", trimmed to
    // "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

void PropertyBinding::connectWidget()
{
    QWidget* widget = m_widget;
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        connect(slider, &QAbstractSlider::valueChanged, this, [this](int position) {
            write(m_options.sliderScale != 0 ? position / m_options.sliderScale : double(position));
        });
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
        // Set before the signal is connected: changing the decimals can round the spin box's value
        // and emit valueChanged, which would be written to the model.
        spin->setDecimals(m_options.fractionDigits);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double shown) {
            write(m_options.displayScale != 0 ? shown / m_options.displayScale : shown);
        });
    } else if (auto* intSpin = qobject_cast<QSpinBox*>(widget)) {
        connect(intSpin, &QSpinBox::valueChanged, this, [this](int shown) {
            write(m_options.displayScale != 0 ? shown / m_options.displayScale : double(shown));
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            // Leaving a field (a Tab through it) ends its editing too: the
            // text it shows is the value rounded, not a new value.
            const QString text = edit->text().trimmed();
            const QVariant current = m_getter();
            // For example, 0.12345 at scale 100 with one digit shows "12.3"; without this test, a
            // Tab through the field would store 0.123.
            if (current.isValid() && text == formatNumber(current.toDouble(), m_options))
                return;
            bool ok = false;
            const double shown = text.toDouble(&ok);
            // Text that is no finite number is replaced by the current value.
            if (ok && std::isfinite(shown) && m_options.displayScale != 0)
                write(shown / m_options.displayScale);
            else
                refresh();
        });
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        connect(button, &QAbstractButton::toggled, this, [this](bool checked) { write(checked); });
    }
}

void PropertyBinding::write(const QVariant& value)
{
    // Setting a widget in refresh() emits its change signal, which arrives here and must not reach
    // the setter.
    if (!m_bound || m_refreshing || holds(value))
        return;
    m_setter(value);
}

// Numbers are compared as doubles, exactly and whatever their stored types. An invalid current
// value equals nothing, so the write goes ahead.
bool PropertyBinding::holds(const QVariant& value) const
{
    const QVariant current = m_getter();
    if (!current.isValid())
        return false;
    bool isNumber = false, currentIsNumber = false;
    const double number = value.toDouble(&isNumber);
    const double currentNumber = current.toDouble(&currentIsNumber);
    if (isNumber && currentIsNumber)
        return number == currentNumber;
    return value == current;
}

void PropertyBinding::refresh()
{
    if (!m_bound || !m_widget || m_refreshing)
        return;
    const QVariant value = m_getter();
    // The widget may hold less than the model: at a slider scale of 100, 0.126 becomes position
    // 13. The flag keeps that rounded position, or a value clamped to the widget's range, from
    // replacing the model's own.
    m_refreshing = true;
    QWidget* widget = m_widget;
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        slider->setValue(int(std::lround(value.toDouble() * m_options.sliderScale)));
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(widget)) {
        spin->setValue(value.toDouble() * m_options.displayScale);
    } else if (auto* intSpin = qobject_cast<QSpinBox*>(widget)) {
        intSpin->setValue(int(std::lround(value.toDouble() * m_options.displayScale)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // No value (nothing to show, say no layer): an empty field, not a 0.
        edit->setText(value.isValid() ? formatNumber(value.toDouble(), m_options) : QString());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setChecked(value.toBool());
    }
    m_refreshing = false;
}

void PropertyBinding::unbind()
{
    if (!m_bound)
        return;
    // Both directions check the flag; the connections go with the object.
    m_bound = false;
    // Deferred because this can run inside a signal or setter call that still uses the binding.
    deleteLater();
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QWidget;

// How a bound widget shows a number.
struct BindingOptions {
    // Fields (spin boxes, line edits) show the value times this (a fraction as
    // a percentage: 100).
    double displayScale = 1.0;
    // Fields show at most this many fraction digits.
    int fractionDigits = 2;
    // Sliders hold whole numbers: slider position = value x sliderScale.
    double sliderScale = 1.0;
};

// A two-way binding between a value of a model and a widget. The model's value
// goes to the widget whenever the model says it changed (even to the value it
// already had: such a notification still refreshes the widget), and what the
// user does in the widget goes to the model, when it changes the value: a
// value the model holds already (a field left as it shows the value) is not
// written. A guard keeps the refresh from being written back to the model as
// if the user had made it.
//
// Widgets: sliders (QAbstractSlider), spin boxes (QSpinBox, QDoubleSpinBox),
// line edits (numbers; text that is not a number puts the model's value back),
// check boxes and other checkable buttons (booleans).
//
// The binding belongs to the widget and ends with it or with unbind().
// Main thread only.
class PropertyBinding : public QObject {
    Q_OBJECT
public:
    using Getter = std::function<QVariant()>;
    using Setter = std::function<void(const QVariant&)>;

    // Binds a Qt property of the model that has a NOTIFY signal. Null when the
    // property does not exist or cannot be observed.
    static PropertyBinding* bind(QObject* model, const char* property, QWidget* widget,
                                 const BindingOptions& options = {});
    // Binds a value read and written through the functions; the owner of the
    // value calls refresh() after each change.
    static PropertyBinding* bind(Getter getter, Setter setter, QWidget* widget, const BindingOptions& options = {});

    // Shows the model's value in the widget.
    Q_INVOKABLE void refresh();
    // Ends the binding in both directions (the object deletes itself later).
    void unbind();
    bool isBound() const { return m_bound; }

    // The text a field shows for a value: value x displayScale with at most
    // fractionDigits fraction digits and no trailing zeros ("5", "12.5", "-25").
    static QString formatNumber(double value, const BindingOptions& options);

private:
    PropertyBinding(Getter getter, Setter setter, QWidget* widget, const BindingOptions& options);
    void connectWidget();
    void write(const QVariant& value);
    // Whether the model holds the value already.
    bool holds(const QVariant& value) const;

    Getter m_getter;
    Setter m_setter;
    QPointer<QWidget> m_widget;
    BindingOptions m_options;
    bool m_refreshing = false;
    bool m_bound = true;
};

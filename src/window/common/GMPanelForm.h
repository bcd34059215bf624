#pragma once

#include "PropertyBinding.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class GMColorWell;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

// Builds the controls of a panel of the right-hand side (the inspectors, the
// design settings, the overlay controls) in the panels' look: light text on
// the panels' dark grey, one control per row with its title above it. Every
// control made here is bound to a value of the model through a getter and a
// setter; refresh() shows the model's values again (the owner calls it when the
// model says it changed). Lives as long as its view.
class GMPanelForm : public QObject {
    Q_OBJECT
public:
    using Getter = std::function<QVariant()>;
    using Setter = std::function<void(const QVariant&)>;

    // A number between minimum and maximum, shown in the field times
    // displayScale; the slider moves in steps of 1 / sliderScale.
    struct NumberRange {
        double minimum = 0;
        double maximum = 1;
        double displayScale = 100;
        double sliderScale = 1000;
    };
    struct NumberControls {
        QLabel* title = nullptr;
        QSlider* slider = nullptr;
        QLineEdit* field = nullptr;
    };

    explicit GMPanelForm(QWidget* view);

    QWidget* view() const { return m_view; }
    QGridLayout* layout() const { return m_layout; }
    // Gives a widget the panels' colours and font.
    static void applyPanelLook(QWidget* widget);
    static QFont panelFont(int pixelSize = 12);

    // A bold title over the controls that follow.
    QLabel* addSection(const QString& title);
    // Title, then slider and field (and the optional widget after the field).
    NumberControls addNumber(const QString& title, const NumberRange& range, Getter getter, Setter setter,
                             QWidget* trailing = nullptr);
    // A check box; the optional widget follows it on the same row.
    QCheckBox* addCheckBox(const QString& title, Getter getter, Setter setter, QWidget* trailing = nullptr);
    // A colour well with its title before it; the optional widget follows it.
    GMColorWell* addColorWell(const QString& title, std::function<QColor()> getter,
                              std::function<void(const QColor&)> setter, QWidget* trailing = nullptr);
    // Any widget on a row of its own (a title above it when given).
    void addWidget(QWidget* widget, const QString& title = {}, Qt::Alignment alignment = {});
    // A small button (reset, eyedropper) to put after a control.
    QToolButton* makeSmallButton(const QString& text, const QString& toolTip);
    void addStretch();
    // A binding made elsewhere that refresh() refreshes too.
    void addBinding(PropertyBinding* binding);

    // Keeps the controls enabled only while the condition holds: a control
    // that would change nothing (a value another control sets, an option of
    // a setting that is off) is shown disabled. Checked now and at every
    // refresh().
    void enableWhen(const QList<QWidget*>& controls, std::function<bool()> condition);
    static QList<QWidget*> widgets(const NumberControls& controls);

    // Shows the model's values in every control made here.
    void refresh();
    // Enables or disables every control made here (those given a condition
    // only while it holds too).
    void setControlsEnabled(bool enabled);

private:
    struct Condition {
        QList<QPointer<QWidget>> controls;
        std::function<bool()> holds;
    };

    int nextRow() { return m_row++; }
    void applyConditions();

    QPointer<QWidget> m_view;
    QGridLayout* m_layout = nullptr;
    int m_row = 0;
    QList<QPointer<PropertyBinding>> m_bindings;
    QList<std::function<void()>> m_refreshers;
    QList<QPointer<QWidget>> m_controls;
    QList<Condition> m_conditions;
    bool m_controlsEnabled = true;
};

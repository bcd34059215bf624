#include "PropertyBinding.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <algorithm>

namespace {

// A model whose setter clamps and always notifies, even for the same value.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(double amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(bool flag READ flag WRITE setFlag NOTIFY flagChanged)
public:
    double amount() const { return m_amount; }
    void setAmount(double value)
    {
        ++writes;
        m_amount = std::clamp(value, 0.3, 1.0);
        emit amountChanged();
    }
    bool flag() const { return m_flag; }
    void setFlag(bool value)
    {
        m_flag = value;
        emit flagChanged();
    }
    // Changes the stored value without a setter (so only a notification shows it).
    void setQuietly(double value) { m_amount = value; }
    void notify() { emit amountChanged(); }

    int writes = 0;

signals:
    void amountChanged();
    void flagChanged();

private:
    double m_amount = 0.9;
    bool m_flag = false;
};

} // namespace

TEST(PropertyBinding, SliderFollowsTheModelAndWritesItWithTheModelsClamp)
{
    Model model;
    QSlider slider;
    slider.setRange(0, 150);
    BindingOptions options;
    options.sliderScale = 100;
    ASSERT_NE(PropertyBinding::bind(&model, "amount", &slider, options), nullptr);
    EXPECT_EQ(slider.value(), 90);
    EXPECT_EQ(model.writes, 0); // showing the value is no write

    slider.setValue(50);
    EXPECT_DOUBLE_EQ(model.amount(), 0.5);
    EXPECT_EQ(model.writes, 1);

    // The model clamps; the slider shows what the model kept, and that
    // refresh is not written back.
    slider.setValue(10);
    EXPECT_DOUBLE_EQ(model.amount(), 0.3);
    EXPECT_EQ(slider.value(), 30);
    EXPECT_EQ(model.writes, 2);

    // A notification without a change of value still refreshes.
    model.setQuietly(0.7);
    model.notify();
    EXPECT_EQ(slider.value(), 70);
    EXPECT_EQ(model.writes, 2);
}

TEST(PropertyBinding, FieldsShowDisplayScaledNumbersAndTakeTypedOnes)
{
    struct Case {
        double value;
        double scale;
        const char* text;
    };
    const Case cases[] = {{1.0, 100, "100"}, {-2.5, 10, "-25"}, {0.05, 100, "5"}, {0.125, 100, "12.5"},
                          {0.123456, 100, "12.35"}, {0.0, 100, "0"}};
    for (const Case& c : cases) {
        BindingOptions options;
        options.displayScale = c.scale;
        EXPECT_EQ(PropertyBinding::formatNumber(c.value, options), QString::fromLatin1(c.text)) << c.value;
    }

    double stored = 0.05;
    QLineEdit edit;
    BindingOptions percent;
    percent.displayScale = 100;
    PropertyBinding* binding = PropertyBinding::bind([&stored] { return QVariant(stored); },
                                                     [&stored](const QVariant& v) { stored = v.toDouble(); }, &edit,
                                                     percent);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    edit.setText(QStringLiteral("7.5"));
    emit edit.editingFinished();
    EXPECT_DOUBLE_EQ(stored, 0.075);
    // Not a number: the model's value comes back.
    edit.setText(QStringLiteral("abc"));
    emit edit.editingFinished();
    EXPECT_EQ(edit.text(), QStringLiteral("7.5"));
    EXPECT_DOUBLE_EQ(stored, 0.075);
    // A getter with no value to give leaves the field empty.
    QLineEdit blank;
    bool present = false;
    PropertyBinding* maybe = PropertyBinding::bind(
        [&present, &stored] { return present ? QVariant(stored) : QVariant(); }, [](const QVariant&) {}, &blank,
        percent);
    EXPECT_TRUE(blank.text().isEmpty());
    present = true;
    maybe->refresh();
    EXPECT_EQ(blank.text(), QStringLiteral("7.5"));

    // A spin box with the same scale, and the end of the binding.
    QDoubleSpinBox spin;
    spin.setRange(-1000, 1000);
    PropertyBinding::bind([&stored] { return QVariant(stored); },
                          [&stored](const QVariant& v) { stored = v.toDouble(); }, &spin, percent);
    EXPECT_DOUBLE_EQ(spin.value(), 7.5);
    spin.setValue(20);
    EXPECT_DOUBLE_EQ(stored, 0.2);
    binding->unbind();
    edit.setText(QStringLiteral("1"));
    emit edit.editingFinished();
    EXPECT_DOUBLE_EQ(stored, 0.2);
}

// Going through a field without changing what it shows writes nothing: left
// by Tab (its editing ends), or given the number it shows (the model's value
// rounded for the field). A changed number is written.
TEST(PropertyBinding, AFieldWritesOnlyAChangedValue)
{
    Model model;
    model.setQuietly(0.123456);
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* next = new QLineEdit(&window);
    BindingOptions percent;
    percent.displayScale = 100;
    ASSERT_TRUE(PropertyBinding::bind(&model, "amount", field, percent));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(field->text(), QStringLiteral("12.35"));

    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->hasFocus(); }));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("12.35"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(model.writes, 0);
    EXPECT_DOUBLE_EQ(model.amount(), 0.123456);

    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("40"));
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(model.writes, 1);
    EXPECT_DOUBLE_EQ(model.amount(), 0.4);
}

TEST(PropertyBinding, CheckBoxesBindFlagsAndPropertiesNeedANotifySignal)
{
    Model model;
    QCheckBox box;
    ASSERT_NE(PropertyBinding::bind(&model, "flag", &box), nullptr);
    EXPECT_FALSE(box.isChecked());
    box.setChecked(true);
    EXPECT_TRUE(model.flag());
    model.setFlag(false);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(PropertyBinding::bind(&model, "noSuchProperty", &box), nullptr);
}

#include "PropertyBindingTest.moc"

/*
 * Drives the preferences window through its real widgets and checks both directions: control
 * changes reach the settings store, and stored values reach the controls. Each case gets a fresh
 * window bound to its own settings file, so the registered defaults are what it starts from.
 * Values put straight into the settings show up only after a reload or when the window is shown.
 * The remaining cases cover the number transformers, the limits and enabling of fields, and the
 * window's place on the screen.
 */
#include "AppSettings.h"
#include "GMBoolTransformer.h"
#include "GMPreferencesController.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

namespace {

class GMPreferencesControllerTest : public testing::Test {
protected:
    // Builds the controls before the case body runs, since the cases use them directly.
    void SetUp() override { preferences.ensureSetUp(); }
    // Each case has settings of its own.
    AppSettings settings{TestFiles::newFolder() + QStringLiteral("/settings.ini")};
    // Must stay declared after the settings: it is constructed from them, and members are
    // destroyed in reverse order, so the window goes first.
    GMPreferencesController preferences{settings};
};

} // namespace

TEST(GMBoolTransformerTest, RegisteredTransformersAnswerYesOnlyForTheirValueAndNeverWriteBack)
{
    // The lookups by name below depend on this registration.
    GMPreferencesController::registerValueTransformers();
    const auto two = ValueTransformer::valueTransformerForName(QStringLiteral("value2Transformer"));
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->transformedValue(2).toBool());
    // The comparison is by number and not by type, so a 64-bit 2 and a floating-point 2.0 match as
    // well as an int.
    EXPECT_TRUE(two->transformedValue(qint64(2)).toBool());
    EXPECT_TRUE(two->transformedValue(2.0).toBool());
    EXPECT_FALSE(two->transformedValue(0).toBool());
    EXPECT_FALSE(two->transformedValue(3).toBool());
    // A null value and text that is not a number count as no match; neither is an error.
    EXPECT_FALSE(two->transformedValue(QVariant()).toBool());
    EXPECT_FALSE(two->transformedValue(QStringLiteral("two")).toBool());
    EXPECT_EQ(two->transformedValue(2).typeId(), QMetaType::Bool);
    EXPECT_FALSE(two->allowsReverseTransformation());
    EXPECT_FALSE(two->reverseTransformedValue(true));
    // Tries all 25 pairs of transformer and value: value3Transformer, for example, answers true
    // for 3 and false for 0, 1, 2 and 4.
    for (int i = 0; i <= 4; ++i) {
        const auto t = ValueTransformer::valueTransformerForName(QStringLiteral("value%1Transformer").arg(i));
        ASSERT_TRUE(t) << i;
        for (int v = 0; v <= 4; ++v)
            EXPECT_EQ(t->transformedValue(v).toBool(), v == i) << i << " " << v;
    }
}

TEST_F(GMPreferencesControllerTest, HasTheExportPaneFirstAndTheUpdatesPane)
{
    EXPECT_EQ(preferences.paneLabels(), (QStringList{QStringLiteral("Export"), QStringLiteral("Updates")}));
    EXPECT_EQ(preferences.currentPaneIndex(), 0);
    EXPECT_EQ(preferences.pane(0), preferences.exportPreferenceView());
    EXPECT_EQ(preferences.pane(1), preferences.updatesPreferenceView());
    // Goes through the toolbar as a click would, which ties the order of the actions to the pane
    // indexes.
    preferences.toolbar()->actions().at(1)->trigger();
    EXPECT_EQ(preferences.currentPaneIndex(), 1);
}

TEST_F(GMPreferencesControllerTest, ShowsTheRegisteredDefaults)
{
    // The spin box and the slider show one setting, so both must start from the same default.
    EXPECT_EQ(preferences.ExQuality()->value(), 90);
    EXPECT_EQ(preferences.ExQualitySlider()->value(), 90);
    EXPECT_EQ(preferences.ExFileFormat()->currentIndex(), 1);
    EXPECT_EQ(preferences.ExSizeMatrix()->checkedId(), 0);
    EXPECT_EQ(preferences.ExWidth()->value(), 800);
    EXPECT_EQ(preferences.ExHeight2()->value(), 600);
    EXPECT_EQ(preferences.ExFileNameMatrix()->checkedId(), 0);
    EXPECT_EQ(preferences.ExPrependText()->text(), QStringLiteral("framed_"));
    EXPECT_EQ(preferences.ExAppendText()->text(), QStringLiteral("_framed"));
    EXPECT_TRUE(preferences.libraryCheckAtStartup()->isChecked());
    // Nothing is written by merely showing the values.
    EXPECT_FALSE(settings.store().hasWrittenValue(QStringLiteral("OutputImageQuality")));
    EXPECT_FALSE(settings.store().hasWrittenValue(QStringLiteral("ExportFixWidth")));
}

TEST_F(GMPreferencesControllerTest, EveryControlWritesItsDefaultAtOnce)
{
    UserDefaults& d = settings.store();
    // Each row names a key, a change made on its control and the value expected in the store.
    // Quality has two rows, as box and slider write the same key; the second uses 70, so a
    // leftover 55 from the first would be noticed.
    const struct {
        const char* key;
        std::function<void()> change;
        QVariant expected;
    } cases[] = {
        {"OutputImageQuality", [&] { preferences.ExQuality()->setValue(55); }, 55},
        {"OutputImageQuality", [&] { preferences.ExQualitySlider()->setValue(70); }, 70},
        {"OutputImageFormat", [&] { preferences.ExFileFormat()->setCurrentIndex(2); }, 2},
        {"ExportSizeModification", [&] { preferences.ExSizeMatrix()->button(3)->click(); }, 3},
        {"ExportFixWidth", [&] { preferences.ExWidth()->setValue(1024); }, 1024},
        {"ExportFixHeight", [&] { preferences.ExHeight()->setValue(768); }, 768},
        {"ExportFixWidth2", [&] { preferences.ExWidth2()->setValue(1500); }, 1500},
        {"ExportFixHeight2", [&] { preferences.ExHeight2()->setValue(1000); }, 1000},
        {"ExportFilenameModification", [&] { preferences.ExFileNameMatrix()->button(2)->click(); }, 2},
        {"ExportFilenamePrependText", [&] { preferences.ExPrependText()->setText(QStringLiteral("gm-")); },
         QStringLiteral("gm-")},
        {"ExportFilenameAppendText", [&] { preferences.ExAppendText()->setText(QStringLiteral("-x")); },
         QStringLiteral("-x")},
        {"LibraryCheckAtStartup", [&] { preferences.libraryCheckAtStartup()->setChecked(false); }, false},
    };
    for (const auto& c : cases) {
        // There is no apply step between the change and the check, so the control has to store its
        // value by itself. Setting a value from code works even when the size mode has the field
        // disabled.
        c.change();
        const QString key = QString::fromLatin1(c.key);
        EXPECT_TRUE(d.hasWrittenValue(key)) << c.key;
        // The type of the expected value selects the typed getter that reads the key back.
        if (c.expected.typeId() == QMetaType::Bool)
            EXPECT_EQ(d.boolForKey(key), c.expected.toBool()) << c.key;
        else if (c.expected.typeId() == QMetaType::QString)
            EXPECT_EQ(d.stringForKey(key), c.expected.toString()) << c.key;
        else
            EXPECT_EQ(d.integerForKey(key), c.expected.toLongLong()) << c.key;
    }
}

TEST_F(GMPreferencesControllerTest, SizesStayAtLeastOneAndQualityWithinZeroToHundred)
{
    UserDefaults& d = settings.store();
    for (QSpinBox* box : {preferences.ExWidth(), preferences.ExHeight(), preferences.ExWidth2(), preferences.ExHeight2()}) {
        // A spin box pulls a value outside its range to the nearest limit, so 0 and -50 both end
        // as 1.
        box->setValue(0);
        EXPECT_EQ(box->value(), 1);
        box->setValue(-50);
        EXPECT_EQ(box->value(), 1);
    }
    // The store must receive the limited value, not the number that was asked for.
    EXPECT_EQ(d.integerForKey(QStringLiteral("ExportFixWidth")), 1);
    preferences.ExQuality()->setValue(150);
    EXPECT_EQ(d.integerForKey(QStringLiteral("OutputImageQuality")), 100);
    preferences.ExQuality()->setValue(-3);
    EXPECT_EQ(d.integerForKey(QStringLiteral("OutputImageQuality")), 0);

    // Stored values outside the limits are shown within them.
    d.setValue(0, QStringLiteral("ExportFixHeight"));
    d.setValue(400, QStringLiteral("OutputImageQuality"));
    // The two values went straight into the store, past the controls, so the window has to be told
    // to read them again.
    preferences.reloadFromDefaults();
    EXPECT_EQ(preferences.ExHeight()->value(), 1);
    EXPECT_EQ(preferences.ExQuality()->value(), 100);
}

TEST_F(GMPreferencesControllerTest, FieldsAreEnabledOnlyForTheChosenMode)
{
    // The fields expected to be enabled for each size mode: 2 uses the single height, 3 the single
    // width and 4 the separate pair ExWidth2 and ExHeight2. Modes 0 and 1 need no number.
    const struct {
        int sizeMode;
        bool height, width, both;
    } sizes[] = {{0, false, false, false}, {1, false, false, false}, {2, true, false, false},
                 {3, false, true, false}, {4, false, false, true}};
    for (const auto& c : sizes) {
        preferences.ExSizeMatrix()->button(c.sizeMode)->click();
        EXPECT_EQ(preferences.ExHeight()->isEnabled(), c.height) << c.sizeMode;
        EXPECT_EQ(preferences.ExWidth()->isEnabled(), c.width) << c.sizeMode;
        EXPECT_EQ(preferences.ExWidth2()->isEnabled(), c.both) << c.sizeMode;
        EXPECT_EQ(preferences.ExHeight2()->isEnabled(), c.both) << c.sizeMode;
    }
    preferences.ExFileNameMatrix()->button(1)->click();
    EXPECT_TRUE(preferences.ExPrependText()->isEnabled());
    EXPECT_FALSE(preferences.ExAppendText()->isEnabled());
    preferences.ExFileNameMatrix()->button(2)->click();
    EXPECT_FALSE(preferences.ExPrependText()->isEnabled());
    EXPECT_TRUE(preferences.ExAppendText()->isEnabled());
    // Quality depends on the chosen format: it can be edited at index 0 and not at index 1.
    preferences.ExFileFormat()->setCurrentIndex(0);
    EXPECT_TRUE(preferences.ExQuality()->isEnabled());
    preferences.ExFileFormat()->setCurrentIndex(1);
    EXPECT_FALSE(preferences.ExQuality()->isEnabled());

    // A stored mode outside 0..3 means fixed width and height.
    settings.setExportSizeModification(9);
    preferences.reloadFromDefaults();
    EXPECT_EQ(preferences.ExSizeMatrix()->checkedId(), 4);
}

TEST_F(GMPreferencesControllerTest, PrefixAndSuffixRefuseFolderSeparators)
{
    QLineEdit* prefix = preferences.ExPrependText();
    // A disabled field takes no key presses, so it is enabled here whatever the file name mode is.
    prefix->setEnabled(true);
    prefix->clear();
    // Typed key by key, so the slash is refused on its own and the b after it still arrives.
    QTest::keyClicks(prefix, QStringLiteral("a/b"));
    EXPECT_EQ(prefix->text(), QStringLiteral("ab"));
    // The stored prefix must be free of the slash too, because it becomes part of a file name.
    EXPECT_EQ(settings.exportFilenamePrependText(), QStringLiteral("ab"));
}

TEST_F(GMPreferencesControllerTest, ShowingTheWindowReadsValuesWrittenElsewhere)
{
    // Written after the window was set up, so only a fresh read on showing can bring index 0 into
    // the box in place of the default 1.
    settings.setOutputImageFormat(0);
    preferences.showWindow();
    EXPECT_EQ(preferences.ExFileFormat()->currentIndex(), 0);
    EXPECT_TRUE(preferences.isVisible());
    preferences.selectPane(1);
    preferences.closePreferences();
    EXPECT_FALSE(preferences.isVisible());
}

// The window stays wholly on its screen: opened over a window near the bottom
// of the screen, and grown by a taller pane after it was moved down.
TEST_F(GMPreferencesControllerTest, TheWindowStaysWhollyOnTheScreen)
{
    // The available area leaves out space the desktop reserves, such as panels and docks.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto onScreen = [&](const QWidget& window) {
        // The frame geometry includes the title bar and borders, so these must be on the screen as
        // well as the contents.
        const QRect frame = window.frameGeometry();
        return ::testing::AssertionResult(area.contains(frame))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    };
    QWidget owner;
    // Declared after the owner and so destroyed before it, even when an assertion returns early.
    // The window is detached by the time the owner deletes its children.
    struct Unparent { // the preferences are the fixture's, never the owner's to delete
        GMPreferencesController& window;
        ~Unparent() { window.setParent(nullptr, Qt::Window); }
    } unparent{preferences};
    // The owner's lower edge ends about 30 pixels above the bottom of the area, so a window placed
    // by the owner's position alone would run off the screen.
    owner.setGeometry(area.left() + 40, area.bottom() - 150, 300, 120);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    preferences.display(&owner);
    // The frame's final size and place are known only once the window system has shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
    EXPECT_TRUE(onScreen(preferences));
    preferences.closePreferences();
    // Detached again so that the second half tests a window without an owner.
    preferences.setParent(nullptr, Qt::Window);

    preferences.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));
    preferences.selectPane(1); // the short Updates pane, moved to the bottom of the screen
    // Puts the frame at the very bottom while still inside: with a bottom of 799 and a height of
    // 300, y is 499 and the last row is 798.
    preferences.move(preferences.x(), area.bottom() - preferences.frameGeometry().height());
    // A precondition for the last check: the window starts on the screen, so running off it
    // afterwards can only come from the growth.
    ASSERT_TRUE(onScreen(preferences));
    preferences.selectPane(0); // the taller Export pane grows the window
    EXPECT_TRUE(onScreen(preferences));
    preferences.closePreferences();
}

#include "UserDefaults.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

TEST(UserDefaults, RegisteredValueAnswersUntilWritten)
{
    UserDefaults defaults(TestFiles::newFolder() + "/settings.ini");
    defaults.registerDefaults({{"OutputImageQuality", 90}, {"LibraryCheckAtStartup", true}});

    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 90);
    EXPECT_FALSE(defaults.hasWrittenValue("OutputImageQuality"));
    EXPECT_TRUE(defaults.boolForKey("LibraryCheckAtStartup"));

    defaults.setValue(75, "OutputImageQuality");
    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 75);
    EXPECT_TRUE(defaults.hasWrittenValue("OutputImageQuality"));

    defaults.removeObjectForKey("OutputImageQuality");
    EXPECT_EQ(defaults.integerForKey("OutputImageQuality"), 90);
}

TEST(UserDefaults, WrittenValuesSurviveANewInstance)
{
    const QString path = TestFiles::newFolder() + "/settings.ini";
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("framed_"), "ExportFilenamePrependText");
        defaults.setValue(0.25, "Zoom");
        defaults.synchronize();
    }
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("ExportFilenamePrependText"), "framed_");
    EXPECT_DOUBLE_EQ(again.doubleForKey("Zoom"), 0.25);
}

TEST(UserDefaults, TypedReadsOfAbsentAndTextualValues)
{
    UserDefaults defaults(TestFiles::newFolder() + "/settings.ini");
    EXPECT_FALSE(defaults.boolForKey("MoldingFrameLayerShadowEnabled"));
    EXPECT_EQ(defaults.integerForKey("Missing"), 0);
    EXPECT_EQ(defaults.stringForKey("Missing"), QString());

    struct Case { QVariant value; bool expected; };
    const Case cases[] = {{"YES", true}, {"NO", false}, {"true", true}, {"0", false}, {1, true}, {false, false}};
    for (const Case& c : cases) {
        defaults.setValue(c.value, "Admin");
        EXPECT_EQ(defaults.boolForKey("Admin"), c.expected) << c.value.toString().toStdString();
    }
}

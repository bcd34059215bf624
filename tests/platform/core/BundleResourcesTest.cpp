/*
 * Looks resources up by name in a folder the test substitutes, where an absent file and a name
 * that climbs out both give an empty path.
 */
#include "BundleResources.h"

#include "TestFiles.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(BundleResources, FindsTheBuildTreeFolderAndRefusesEscapes)
{
    EXPECT_FALSE(BundleResources::directory().isEmpty());

    const QString dir = TestFiles::newFolder();
    QFile file(dir + "/FrameTypes");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    BundleResources::setDirectoryOverride(dir);
    EXPECT_EQ(BundleResources::pathForResource("FrameTypes"), dir + "/FrameTypes");
    EXPECT_TRUE(BundleResources::pathForResource("Missing").isEmpty());
    EXPECT_TRUE(BundleResources::pathForResource("../x").isEmpty());
    // An empty override ends the substitution for later tests.
    BundleResources::setDirectoryOverride({});
}

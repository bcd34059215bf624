// Frame pictures decoded once and shared by the layers that show them.
#include "FakeLibraryFrame.h"
#include "GMFramePictures.h"
#include "GMMoldingFrameLayer.h"
#include "QMImage.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QFile>

#include <gtest/gtest.h>

// Two layers of one moulding show the same pixels (each through an image of
// its own, with its own crop); a picture file changed since is read anew.
TEST(GMFramePictures, LayersOfOneFrameShareItsPicturesUntilAFileChanges)
{
    auto frame = std::make_shared<FakeLibraryFrame>(GMFrameTypeName::Moulding);
    frame->addPicture(GMFrameAttribute::LeftImage, TestImages::noise(40, 300));
    const auto first = std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    const auto second = std::dynamic_pointer_cast<GMMoldingFrameLayer>(GMFrameLayer::frameLayerFromFrame(frame));
    ASSERT_TRUE(first && second);
    const auto a = first->sidePictures()[GMMoldingFrameLayer::Left];
    const auto b = second->sidePictures()[GMMoldingFrameLayer::Left];
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->bitmap().constBits(), b->bitmap().constBits());
    const QString path = frame->imagePathForAttribute(GMFrameAttribute::LeftImage);
    EXPECT_EQ(a->bitmap(), QMImage::initWithContentsOfFile(path)->bitmap());
    a->setCrop({0.25, 0, 0, 0});
    EXPECT_EQ(b->crop(), QMCrop{});

    // The file replaced by another picture of another size: decoded anew.
    const QImage other = TestImages::noise(30, 200, 9);
    ASSERT_TRUE(other.save(path, "PNG"));
    const auto changed = GMFramePictures::imageForFile(path);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->originalSize(), QSizeF(30, 200));
    EXPECT_EQ(changed->bitmap(), QMImage::initWithContentsOfFile(path)->bitmap());
    EXPECT_EQ(a->originalSize(), QSizeF(40, 300)); // the images made before keep their pixels
}

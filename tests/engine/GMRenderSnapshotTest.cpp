/*
 * Checks that a render snapshot is a separate copy of a design which shares the photo's pixel
 * memory. The live design is built first, copied, and then edited, and the copy must keep the
 * earlier values. Signals are watched in both directions, and at the end the snapshot is used and
 * released on a worker thread.
 */
#include "GMTemplate.h"

#include "GMImageLayer.h"
#include "QMImage.h"
#include "StubLayers.h"

#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

TEST(GMRenderSnapshot, CopiesParametersSharesPixelsAndStaysApartFromTheLiveDesign)
{
    auto live = GMTemplate::create();
    auto photo = makePhotoLayer(300, 200);
    live->insertLayer(photo, 0);
    auto frame = std::make_shared<StubFrameLayer>(0.1);
    live->addTopmostFrameLayer(frame);
    auto overlay = std::make_shared<StubTextOverlay>();
    live->addTopmostLayer(overlay);
    overlay->setIsSelected(true);
    photo->setCropLeft(0.2);

    auto snapshot = live->renderSnapshot();
    ASSERT_TRUE(snapshot->isRenderSnapshot());
    ASSERT_EQ(snapshot->layers().size(), 3);
    // Layers are listed from the top down, so index 2 is the photo, 1 the frame and 0 the overlay.
    auto snapPhoto = std::dynamic_pointer_cast<GMImageLayer>(snapshot->layers()[2]);
    ASSERT_TRUE(snapPhoto);
    EXPECT_NE(snapPhoto, photo);
    EXPECT_NE(snapPhoto->image(), photo->image());
    // The image objects differ but point to the same pixels, so a snapshot costs little memory and
    // still has a crop of its own.
    EXPECT_EQ(snapPhoto->image()->bitmap().constBits(), photo->image()->bitmap().constBits()); // pixels shared
    // The copied layer must refer to the snapshot, or its changes would reach the live design.
    EXPECT_EQ(snapshot->layers()[1]->inTemplate(), snapshot);
    EXPECT_TRUE(snapshot->layers()[0]->isSelected());

    // Edits of the live design after the snapshot do not reach it, and the
    // snapshot posts nothing and feeds nothing back.
    QSignalSpy liveChanged(live.get(), &GMTemplate::layerChanged);
    photo->setCropLeft(0.4);
    frame->setFrameWidth(0.3);
    live->setShadowAngle(90);
    live->removeLayer(overlay);
    EXPECT_DOUBLE_EQ(snapPhoto->cropLeft(), 0.2);
    EXPECT_EQ(snapPhoto->image()->crop().left, 0.2);
    EXPECT_DOUBLE_EQ(std::static_pointer_cast<StubFrameLayer>(snapshot->layers()[1])->left, 0.1);
    // 180 is the angle from before the edit; the live design now has 90.
    EXPECT_EQ(snapshot->shadowAngle(), 180.0);
    EXPECT_EQ(snapshot->layers().size(), 3);

    // The edits above were posted by the live design, so the spy is emptied before the snapshot is
    // changed.
    liveChanged.clear();
    QSignalSpy snapshotChanged(snapshot.get(), &GMTemplate::layerChanged);
    snapPhoto->setCropTop(0.3);
    EXPECT_EQ(snapshotChanged.count(), 0);
    EXPECT_EQ(liveChanged.count(), 0);
    EXPECT_TRUE(live->layers().contains(photo));

    // A snapshot may end on a worker thread.
    const QSizeF framed = QtConcurrent::run([s = std::move(snapshot)]() mutable {
        const QSizeF size = s->sizeFromOriginal();
        s.reset();
        return size;
    }).result();
    EXPECT_GT(framed.width(), 0);
}

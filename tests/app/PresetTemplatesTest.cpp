// The preset templates the build ships: the first run copies them with the
// starter library, every one decodes into a design whose frames are all in
// that library, and together they show every kind of frame.
#include "AppStores.h"
#include "DrawingContext.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "GMColorMatLayer.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "ScriptedAlertPresenter.h"
#include "Tag.h"
#include "TestFiles.h"
#include "Variation.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>

TEST(PresetTemplates, FirstRunCopiesTemplatesThatDecodeWithFramesFromTheStarterLibrary)
{
    AppStores stores(TestFiles::newFolder() + QStringLiteral("/Gildmark3"), scriptedAlerts());
    ManagedObjectContext* templates = stores.templatesManagedObjectContext();
    ManagedObjectContext* library = stores.managedObjectContext();
    ASSERT_TRUE(templates);
    ASSERT_TRUE(library);
    ASSERT_TRUE(stores.templatesPersistentStoreCoordinator()) << "the bundle holds GMTemplates.db";

    const auto records = fetchObjectsOfEntityNamed(templates, QStringLiteral("Variation"), {});
    ASSERT_TRUE(records);
    EXPECT_GE(records->size(), 6);
    EXPECT_LE(records->size(), 12);
    QSet<QString> names, kinds;
    bool mask = false, doubleMat = false;
    for (ManagedObject* object : *records) {
        auto* record = static_cast<Variation*>(object);
        SCOPED_TRACE(record->name().toStdString());
        EXPECT_FALSE(record->name().isEmpty());
        names.insert(record->name());
        EXPECT_EQ(record->icon().size(), QSize(92, 92));
        EXPECT_FALSE(record->tags().isEmpty());
        for (Tag* tag : record->tags())
            EXPECT_FALSE(tag->name().isEmpty());

        QString error;
        const auto design = GMTemplate::templateFromVariation(record->data(), &error, LibraryFrameLookup(library));
        ASSERT_TRUE(design) << error.toStdString();
        int mats = 0, frames = 0;
        for (const GMLayerPtr& layer : design->layers()) {
            auto frameLayer = std::dynamic_pointer_cast<GMFrameLayer>(layer);
            if (!frameLayer)
                continue;
            ++frames;
            EXPECT_TRUE(Frame::frameWithGUID(frameLayer->frameGUID(), library))
                << "frame " << frameLayer->frameGUID().toStdString() << " is in the starter library";
            EXPECT_TRUE(frameLayer->theFrame());
            EXPECT_TRUE(frameLayer->imagesLoaded());
            kinds.insert(frameLayer->className());
            mask = mask || frameLayer->actAsMask();
            mats += std::dynamic_pointer_cast<GMColorMatLayer>(layer) ? 1 : 0;
        }
        EXPECT_GE(frames, 1);
        doubleMat = doubleMat || mats >= 2;
    }
    EXPECT_EQ(names.size(), records->size()) << "every template has a name of its own";
    EXPECT_EQ(kinds.size(), 4) << "mouldings, corner frames, full frames and mats";
    EXPECT_TRUE(mask);
    EXPECT_TRUE(doubleMat);
}

// A full frame's picture is stretched over everything inside it and its
// border lies over that: the presets built on the paper and card frames put
// a board of the frame's colour underneath, so the whole photo shows in the
// opening on the common shapes of photo, landscape and portrait. Drawn
// without the photo on a transparent canvas, nothing may cover the photo's
// rectangle.
TEST(PresetTemplates, FullFramePresetsKeepTheWholePhotoInTheirOpening)
{
    AppStores stores(TestFiles::newFolder() + QStringLiteral("/Gildmark3"), scriptedAlerts());
    ManagedObjectContext* templates = stores.templatesManagedObjectContext();
    ManagedObjectContext* library = stores.managedObjectContext();
    ASSERT_TRUE(templates && library);

    const QStringList presets = {QStringLiteral("Fine Art Print"), QStringLiteral("Instant Snapshot")};
    const QList<QSizeF> photos = {{1500, 1000}, {1200, 900}, {1600, 900}, {1000, 1500}, {900, 1200}, {900, 1600}};
    const auto records = fetchObjectsOfEntityNamed(templates, QStringLiteral("Variation"), {});
    ASSERT_TRUE(records);
    int checked = 0;
    for (ManagedObject* object : *records) {
        auto* record = static_cast<Variation*>(object);
        if (!presets.contains(record->name()))
            continue;
        const auto design = GMTemplate::templateFromVariation(record->data(), nullptr, LibraryFrameLookup(library));
        ASSERT_TRUE(design);
        for (const QSizeF& photo : photos) {
            SCOPED_TRACE(record->name().toStdString() + " on " + std::to_string(int(photo.width())) + " x "
                         + std::to_string(int(photo.height())));
            // Where the frames reach around a photo at the origin, and a canvas with room for them.
            QRectF outer(QPointF(0, 0), photo);
            design->doFromInnerLayer([&](const GMLayerPtr& layer) {
                if (std::dynamic_pointer_cast<GMFrameLayer>(layer))
                    outer = layer->resultingRectForRect(outer);
                return true;
            });
            const QPointF offset(10 - outer.x(), 10 - outer.y());
            QImage canvas(int(std::ceil(outer.width())) + 20, int(std::ceil(outer.height())) + 20,
                          QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            DrawingContext context(canvas);
            QRectF rect(offset, photo);
            const QRectF photoRect = rect;
            design->doFromInnerLayer([&](const GMLayerPtr& layer) {
                if (std::dynamic_pointer_cast<GMFrameLayer>(layer)) {
                    layer->drawLayerForRect(context, rect, true, true);
                    rect = layer->resultingRectForRect(rect);
                }
                return true;
            });
            // The photo's pixels (y-up rectangle to image rows), a pixel in from its edges.
            const QRect area(int(photoRect.x()) + 1, canvas.height() - int(photoRect.bottom()) + 1,
                             int(photoRect.width()) - 2, int(photoRect.height()) - 2);
            int covered = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    covered += qAlpha(canvas.pixel(x, y)) > 8 ? 1 : 0;
            EXPECT_EQ(covered, 0);
        }
        ++checked;
    }
    EXPECT_EQ(checked, presets.size());
}

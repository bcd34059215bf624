// The starter library the build installs into the resource folder: every
// frame opens as a layer with its pictures, has an icon, and sits in a set of
// a collection; the start-up photo carries the metadata the placeholders show.
// The frames are drawn through their layers onto a transparent canvas, where
// a see-through part of a frame or a mismatched piece cannot hide; the
// mouldings are drawn as a 24-megapixel design draws them, where a side that
// repeats, a mirrored side or a mitre cut through an ornament shows.
#include "BundleResources.h"
#include "DrawingContext.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FramesModel.h"
#include "GMCornerFrameLayer.h"
#include "GMFullFrameLayer.h"
#include "GMMoldingFrameLayer.h"
#include "ImageProperties.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "QMImage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// The installed starter library, opened from a copy, with the hooks that let
// its frames load their pictures.
class StarterLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString resources = BundleResources::directory();
        const QString installed = BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db"));
        ASSERT_FALSE(installed.isEmpty()) << "the build installs the starter library into " << resources.toStdString();
        const QString copy = TestFiles::newFolder() + QStringLiteral("/library.db");
        ASSERT_TRUE(QFile::copy(installed, copy));
        m_context = std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
        m_context->setFilesFolder(QDir(resources).filePath(QStringLiteral("Frames_trial")));
    }

    QList<Frame*> frames() const
    {
        QList<Frame*> out;
        if (const auto found = fetchObjectsOfEntityNamed(m_context.get(), QStringLiteral("Frame"), {}))
            for (ManagedObject* object : *found)
                out.append(static_cast<Frame*>(object));
        std::sort(out.begin(), out.end(), [](Frame* a, Frame* b) { return a->name() < b->name(); });
        return out;
    }

    Frame* frameNamed(const QString& name) const
    {
        for (Frame* frame : frames())
            if (frame->name() == name)
                return frame;
        return nullptr;
    }

    // The plain mouldings (no corner pieces, no mask), each as its layer.
    QList<QPair<QString, std::shared_ptr<GMMoldingFrameLayer>>> plainMouldings() const
    {
        QList<QPair<QString, std::shared_ptr<GMMoldingFrameLayer>>> out;
        for (Frame* frame : frames()) {
            auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(FrameLayerFromFrame(frame));
            if (layer && !layer->actAsMask() && layer->className() == QStringLiteral("GMMoldingFrameLayer"))
                out.append({frame->name(), layer});
        }
        return out;
    }

    std::unique_ptr<ManagedObjectContext> m_context;
};

// A layer drawn on its own (no design, so no shadow) onto a transparent
// canvas, around a rectangle of the given size placed so that the layer's
// outer edge lies `margin` pixels inside the canvas. Geometry is y-up.
QImage drawOnTransparent(GMFrameLayer& layer, const QSizeF& size, int margin, QRectF* innerUsed = nullptr)
{
    const QRectF probe = layer.resultingRectForRect(QRectF(QPointF(0, 0), size));
    const QRectF inner(QPointF(margin - std::floor(probe.x()), margin - std::floor(probe.y())), size);
    const QRectF outer = layer.resultingRectForRect(inner);
    QImage canvas(int(std::ceil(outer.right())) + margin, int(std::ceil(outer.bottom())) + margin,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    DrawingContext context(canvas);
    layer.drawLayerForRect(context, inner, true, true);
    if (innerUsed)
        *innerUsed = inner;
    return canvas;
}

// The image rows and columns of a y-up rectangle with whole-pixel edges.
QRect pixelRect(const QRectF& r, int canvasHeight)
{
    return QRect(int(std::lround(r.x())), canvasHeight - int(std::lround(r.y() + r.height())),
                 int(std::lround(r.width())), int(std::lround(r.height())));
}

// A moulding layer drawn around a rectangle of the given size onto a
// transparent canvas that holds only its top side (with its two corners),
// the outer edge `margin` pixels inside the canvas. *outer: the moulding's
// outer rectangle in the canvas's rows and columns.
QImage drawTopSide(GMMoldingFrameLayer& layer, const QSizeF& size, int margin, QRect* outer)
{
    const QRectF probe = layer.resultingRectForRect(QRectF(QPointF(0, 0), size));
    const int t = int(GMMoldingFrameLayer::thicknessForRect(QRectF(QPointF(0, 0), size), layer.frameWidth()));
    QImage canvas(int(std::ceil(probe.width())) + 2 * margin, t + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    DrawingContext context(canvas);
    // y-up: the outer rectangle's top edge `margin` below the canvas's.
    const QRectF inner(QPointF(margin - std::floor(probe.x()), canvas.height() - margin - probe.bottom()), size);
    layer.drawLayerForRect(context, inner, true, true);
    *outer = pixelRect(layer.drawRectOutside(), canvas.height());
    return canvas;
}

struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean meanOf(const QImage& image, const QRect& area)
{
    Mean m;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            m.r += qRed(p);
            m.g += qGreen(p);
            m.b += qBlue(p);
            ++count;
        }
    if (count > 0) {
        m.r /= count;
        m.g /= count;
        m.b /= count;
    }
    return m;
}

double largestDifference(const Mean& a, const Mean& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

double luminance(QRgb p)
{
    return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
}

// A side of a drawn moulding (its area in the canvas) turned as the left
// side lies: outer edge on the left, and going up is going round the frame
// clockwise. Only turned, never mirrored, so every side of one moulding looks
// alike once turned.
QImage turnedAsLeftSide(const QImage& canvas, const QRect& area, int side)
{
    static constexpr int kTurn[4] = {0, -90, 180, 90}; // left, top, right, bottom
    return canvas.copy(area).transformed(QTransform().rotate(kTurn[side]));
}

// The antialiased clips of two sides meeting on a mitre leave the pixels on
// the diagonal a little short of opaque (about 245); anything less is a
// see-through frame.
constexpr int kOpaque = 240;

} // namespace

TEST_F(StarterLibrary, InstalledLibraryOpensEveryFrameWithPicturesAndIcon)
{
    const QList<Frame*> all = frames();
    EXPECT_GE(all.size(), 30);
    QSet<QString> kinds;
    int masks = 0;
    for (Frame* frame : all) {
        SCOPED_TRACE(frame->name().toStdString());
        EXPECT_EQ(frame->iconImage().size(), QSize(92, 92));
        ASSERT_TRUE(frame->frameset());
        EXPECT_TRUE(frame->frameset()->framecollection());
        const auto layer = FrameLayerFromFrame(frame);
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->imagesLoaded());
        kinds.insert(layer->className());
        masks += layer->actAsMask() ? 1 : 0;
    }
    EXPECT_EQ(kinds.size(), 4);
    EXPECT_EQ(masks, 1);

    const QString photo = BundleResources::pathForResource(QStringLiteral("Startup_image.jpg"));
    ASSERT_FALSE(photo.isEmpty());
    const auto image = QMImage::initWithContentsOfFile(photo, true);
    ASSERT_TRUE(image);
    EXPECT_GE(image->originalSize().width() * image->originalSize().height(), 3'000'000.0);
    EXPECT_FALSE(image->metadata().value(ImageProperties::kIPTCDictionary).toMap().isEmpty());
    EXPECT_FALSE(image->metadata().value(ImageProperties::kExifDictionary).toMap().isEmpty());
    EXPECT_FALSE(BundleResources::pathForResource(QStringLiteral("mask.png")).isEmpty());
}

// Moulding and corner frames: everything between the outer and the inner edge
// is opaque, on every side and at every corner.
TEST_F(StarterLibrary, MouldingsAreOpaqueFromTheirOuterToTheirInnerEdge)
{
    int checked = 0;
    for (Frame* frame : frames()) {
        auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(FrameLayerFromFrame(frame));
        if (!layer || layer->actAsMask())
            continue;
        SCOPED_TRACE(frame->name().toStdString());
        const QImage canvas = drawOnTransparent(*layer, QSizeF(1200, 800), 20);
        const QRect outer = pixelRect(layer->drawRectOutside(), canvas.height());
        const QRect inner = pixelRect(layer->drawRectInside(), canvas.height());
        ASSERT_TRUE(outer.contains(inner));
        int seeThrough = 0, lowest = 255;
        for (int y = outer.top(); y <= outer.bottom(); ++y)
            for (int x = outer.left(); x <= outer.right(); ++x) {
                if (inner.contains(x, y))
                    continue;
                const int alpha = qAlpha(canvas.pixel(x, y));
                lowest = std::min(lowest, alpha);
                seeThrough += alpha < kOpaque ? 1 : 0;
            }
        EXPECT_EQ(seeThrough, 0) << "lowest alpha " << lowest;
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// Full frames (masks aside), drawn into a landscape and a portrait rectangle:
// whatever is not the opening around the middle is opaque, and the opening
// stays clear of the frame's outer edge.
TEST_F(StarterLibrary, FullFramesAreOpaqueOutsideTheirOpening)
{
    int checked = 0;
    for (Frame* frame : frames()) {
        auto layer = std::dynamic_pointer_cast<GMFullFrameLayer>(FrameLayerFromFrame(frame));
        if (!layer || layer->actAsMask())
            continue;
        SCOPED_TRACE(frame->name().toStdString());
        for (const QSizeF size : {QSizeF(1200, 800), QSizeF(800, 1200)}) {
            QRectF inner;
            const QImage canvas = drawOnTransparent(*layer, size, 10, &inner);
            const QRect area = pixelRect(inner, canvas.height());
            // The opening: every pixel short of opaque reached from the middle.
            std::vector<char> opening(size_t(canvas.width()) * size_t(canvas.height()), 0);
            std::vector<QPoint> stack{area.center()};
            auto index = [&](QPoint p) { return size_t(p.y()) * size_t(canvas.width()) + size_t(p.x()); };
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                if (!area.contains(p) || opening[index(p)] || qAlpha(canvas.pixel(p)) >= 255)
                    continue;
                opening[index(p)] = 1;
                stack.insert(stack.end(), {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
            }
            int seeThrough = 0, openingAtEdge = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const bool edge = x < area.left() + 3 || x > area.right() - 3 || y < area.top() + 3
                        || y > area.bottom() - 3;
                    if (opening[index(QPoint(x, y))])
                        openingAtEdge += edge ? 1 : 0;
                    else
                        seeThrough += qAlpha(canvas.pixel(x, y)) < kOpaque ? 1 : 0;
                }
            EXPECT_EQ(seeThrough, 0) << size.width() << " x " << size.height();
            EXPECT_EQ(openingAtEdge, 0) << size.width() << " x " << size.height();
        }
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

// Cast corners continue their rails' profile: where a corner piece meets a
// rail, the two agree in colour across the whole thickness, no less than two
// neighbouring stretches of the rail itself agree (worn leaf is patchy).
TEST_F(StarterLibrary, CastCornersMatchTheirRailsWhereTheyMeet)
{
    int checked = 0;
    for (Frame* frame : frames()) {
        if (!frame->frameset() || frame->frameset()->name() != QStringLiteral("Ornate Corners"))
            continue;
        auto layer = std::dynamic_pointer_cast<GMCornerFrameLayer>(FrameLayerFromFrame(frame));
        ASSERT_TRUE(layer);
        SCOPED_TRACE(frame->name().toStdString());
        // A thickness of 200 pixels: the pictures at half their size.
        const QImage canvas = drawOnTransparent(*layer, QSizeF(3000, 2000), 20);
        const QRect outer = pixelRect(layer->drawRectOutside(), canvas.height());
        const int t = outer.height() - pixelRect(layer->drawRectInside(), canvas.height()).height();
        ASSERT_EQ(t % 2, 0);
        const int thickness = t / 2;
        const int depth = 4, bands = 8;
        const int left = outer.left(), top = outer.top();
        for (int band = 0; band < bands; ++band) {
            // Near the sight edge the mitre of the inner bevel reaches the joint.
            const int from = band * thickness / bands;
            const int to = std::min((band + 1) * thickness / bands, thickness - 2 * depth) - 1;
            // Stretches of `depth` rows (or columns) at `offset` from the joint,
            // along the left rail and along the top rail.
            auto alongLeft = [&](int offset) {
                return meanOf(canvas, QRect(QPoint(left + from, top + thickness + offset),
                                            QPoint(left + to, top + thickness + offset + depth - 1)));
            };
            auto alongTop = [&](int offset) {
                return meanOf(canvas, QRect(QPoint(left + thickness + offset, top + from),
                                            QPoint(left + thickness + offset + depth - 1, top + to)));
            };
            // How much neighbouring stretches of the rail itself differ.
            double leftRail = 0, topRail = 0;
            for (int k = 0; k < 4; ++k) {
                leftRail = std::max(leftRail, largestDifference(alongLeft(k * depth), alongLeft((k + 1) * depth)));
                topRail = std::max(topRail, largestDifference(alongTop(k * depth), alongTop((k + 1) * depth)));
            }
            EXPECT_LE(largestDifference(alongLeft(-depth), alongLeft(0)), 4.0 + leftRail) << "band " << band
                                                                                         << " of the left rail";
            EXPECT_LE(largestDifference(alongTop(-depth), alongTop(0)), 4.0 + topRail) << "band " << band
                                                                                      << " of the top rail";
        }
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

// A side picture repeats along the moulding: where its end runs on into its
// start there is no step in tone. The join passes when its step is no larger
// than the usual steps between rows, or when it looks like some other place
// in the picture (a bead row's gap looks like every other gap).
TEST_F(StarterLibrary, MouldingSidePicturesRepeatWithoutASeam)
{
    int checked = 0;
    for (Frame* frame : frames()) {
        const QString type = frame->frametype() ? frame->frametype()->name() : QString();
        if (type != QStringLiteral("Moulding") && type != QStringLiteral("Moulding with corners"))
            continue;
        for (const char* attribute : {"Left Image", "Top Image", "Right Image", "Bottom Image"}) {
            SCOPED_TRACE(frame->name().toStdString() + " " + attribute);
            FrameImage* record = frame->imageForAttribute(QString::fromLatin1(attribute));
            ASSERT_TRUE(record);
            QImage picture = record->image();
            ASSERT_FALSE(picture.isNull());
            if (picture.width() > picture.height()) // lying strips: look along the columns
                picture = picture.transformed(QTransform().rotate(90));
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
            const int length = picture.height(), bands = 8, rows = 4, reach = 8;
            for (int band = 0; band < bands; ++band) {
                const int from = band * picture.width() / bands, to = (band + 1) * picture.width() / bands;
                std::vector<double> means(size_t(length), 0.0);
                for (int y = 0; y < length; ++y) {
                    const uchar* line = picture.constScanLine(y);
                    for (int x = from; x < to; ++x)
                        means[size_t(y)] += line[x];
                    means[size_t(y)] /= double(to - from);
                }
                auto at = [&](int y) { return means[size_t((y % length + length) % length)]; };
                // The mean of `rows` rows before row y against `rows` from y on.
                auto step = [&](int y) {
                    double before = 0, after = 0;
                    for (int k = 0; k < rows; ++k) {
                        before += at(y - 1 - k);
                        after += at(y + k);
                    }
                    return std::abs(before - after) / rows;
                };
                std::vector<double> steps;
                for (int y = 1; y < length; ++y)
                    steps.push_back(step(y));
                std::nth_element(steps.begin(), steps.begin() + long(steps.size() * 95 / 100), steps.end());
                const double usual = steps[steps.size() * 95 / 100];
                double closest = 1e9;
                for (int y = 2 * reach; y < length - 2 * reach; ++y) {
                    double sum = 0;
                    for (int k = -reach; k < reach; ++k)
                        sum += (at(k) - at(y + k)) * (at(k) - at(y + k));
                    closest = std::min(closest, std::sqrt(sum / (2 * reach)));
                }
                EXPECT_TRUE(step(0) <= usual + 1.0 || closest <= 1.5)
                    << "band " << band << ": step " << step(0) << ", usual " << usual << ", closest " << closest;
            }
        }
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// A rope moulding is one rope cut into four sides: its strands lean the same
// way on every side once the side is turned to lie as the left one does. A
// mirrored side would twist the rope the other way from one corner on.
TEST_F(StarterLibrary, GoldRopeTwistsTheSameWayOnEverySide)
{
    Frame* frame = frameNamed(QStringLiteral("Gold Rope"));
    ASSERT_TRUE(frame);
    auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(FrameLayerFromFrame(frame));
    ASSERT_TRUE(layer);
    const QImage canvas = drawOnTransparent(*layer, QSizeF(3000, 2000), 20);
    const QRect outer = pixelRect(layer->drawRectOutside(), canvas.height());
    const int t = (outer.height() - pixelRect(layer->drawRectInside(), canvas.height()).height()) / 2;
    ASSERT_GE(t, 100);
    const int run = 600; // of each side, round its middle
    const QPoint middle = outer.center();
    const std::array<QRect, 4> areas = {QRect(outer.left(), middle.y() - run / 2, t, run),
                                        QRect(middle.x() - run / 2, outer.top(), run, t),
                                        QRect(outer.right() - t + 1, middle.y() - run / 2, t, run),
                                        QRect(middle.x() - run / 2, outer.bottom() - t + 1, run, t)};
    // The lean of the strands in the rope band (the outer quarter): how the
    // brightness gradients across and along the side go together, -1 .. 1.
    std::array<double, 4> lean{};
    for (int side = 0; side < 4; ++side) {
        const QImage turned = turnedAsLeftSide(canvas, areas[size_t(side)], side);
        ASSERT_EQ(turned.size(), QSize(t, run));
        double xy = 0, xx = 0, yy = 0;
        for (int y = 1; y < run - 1; ++y)
            for (int x = int(0.07 * t); x < int(0.24 * t); ++x) {
                const double gx = luminance(turned.pixel(x + 1, y)) - luminance(turned.pixel(x - 1, y));
                const double gy = luminance(turned.pixel(x, y + 1)) - luminance(turned.pixel(x, y - 1));
                xy += gx * gy;
                xx += gx * gx;
                yy += gy * gy;
            }
        lean[size_t(side)] = xy / std::sqrt(xx * yy);
    }
    const char* names[4] = {"left", "top", "right", "bottom"};
    for (int side = 0; side < 4; ++side) {
        SCOPED_TRACE(names[side]);
        EXPECT_GT(std::abs(lean[size_t(side)]), 0.3) << "no clear lean of the strands";
        EXPECT_GT(lean[size_t(side)] * lean[0], 0) << "twists the other way from the left side: " << lean[size_t(side)]
                                                   << " against " << lean[0];
    }
}

// Antique Bronze's sides meet at the mitres in the same way whatever their
// length: the top corners, where the left and right sides end at a point of
// their pictures that depends on the design's height, look alike at heights a
// few pixels apart, in every band across the moulding, up to the texture of
// the metal. A row of separate beads was cut at a different point of a bead at
// every height, overlapping the other side's beads or poking past the corner.
TEST_F(StarterLibrary, AntiqueBronzeMeetsAtItsMitresAlikeAtAnyLength)
{
    Frame* frame = frameNamed(QStringLiteral("Antique Bronze"));
    ASSERT_TRUE(frame);
    auto layer = std::dynamic_pointer_cast<GMMoldingFrameLayer>(FrameLayerFromFrame(frame));
    ASSERT_TRUE(layer);
    // The two top corner squares at each height (t = 200 at all of them),
    // the right one turned over so that both read from their outer corner.
    const int t = 200;
    std::vector<std::array<QImage, 2>> corners;
    for (const int height : {3000, 3004, 3008, 3011, 3015}) {
        QRect outer;
        const QImage canvas = drawTopSide(*layer, QSizeF(2000, height), 4, &outer);
        ASSERT_EQ(GMMoldingFrameLayer::thicknessForRect(QRectF(0, 0, 2000, height), layer->frameWidth()), t);
        corners.push_back({canvas.copy(QRect(outer.topLeft(), QSize(t, t))),
                           canvas.copy(QRect(outer.topRight() - QPoint(t - 1, 0), QSize(t, t))).mirrored(true, false)});
    }
    const int bands = 10;
    for (int corner = 0; corner < 2; ++corner)
        for (int band = 0; band < bands; ++band) {
            // The side below the mitre, whose end moves with the height.
            double worst = 0;
            for (size_t i = 0; i < corners.size(); ++i)
                for (size_t j = i + 1; j < corners.size(); ++j) {
                    const QImage& a = corners[i][size_t(corner)];
                    const QImage& b = corners[j][size_t(corner)];
                    double sum = 0;
                    int count = 0;
                    for (int x = band * t / bands; x < (band + 1) * t / bands; ++x)
                        for (int y = x + 2; y < t; ++y) {
                            sum += std::abs(luminance(a.pixel(x, y)) - luminance(b.pixel(x, y)));
                            ++count;
                        }
                    worst = std::max(worst, sum / count);
                }
            EXPECT_LE(worst, 5.0) << (corner == 0 ? "top-left" : "top-right") << " corner, band " << band
                                  << " of " << bands << " from the outer edge";
        }
}

// The sides of a plain moulding do not repeat along a 24-megapixel design
// (6000 x 4000, the moulding at its usual width): along the middle of the top
// side, its pattern (what is left when each band's mean is taken away)
// correlates with itself shifted by any length from the moulding's thickness
// to half the side short of the 1 an exact repeat reaches (the same pixels
// again). Side pictures three thicknesses long repeated so; a rope's strands,
// alike by design, reach 0.97 under leaf that does not repeat.
TEST_F(StarterLibrary, PlainMouldingSidesDoNotRepeatAlongA24MegapixelDesign)
{
    const QSizeF photo(6000, 4000);
    int checked = 0;
    for (const auto& [name, layer] : plainMouldings()) {
        SCOPED_TRACE(name.toStdString());
        QRect outer;
        const QImage canvas = drawTopSide(*layer, photo, 4, &outer);
        const int t = int(GMMoldingFrameLayer::thicknessForRect(QRectF(QPointF(0, 0), photo), layer->frameWidth()));
        ASSERT_EQ(t, 400);
        // The side between its mitres, its thickness in bands; each band's
        // mean along the side taken away.
        const int x0 = outer.left() + t, length = outer.width() - 2 * t, bands = 10;
        std::vector<std::vector<double>> pattern(bands, std::vector<double>(size_t(length), 0.0));
        for (int band = 0; band < bands; ++band) {
            double* line = pattern[size_t(band)].data();
            const int y0 = outer.top() + band * t / bands, y1 = outer.top() + (band + 1) * t / bands;
            for (int y = y0; y < y1; ++y) {
                const QRgb* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
                for (int i = 0; i < length; ++i)
                    line[i] += luminance(row[x0 + i]) / (y1 - y0);
            }
            const double mean = std::accumulate(line, line + length, 0.0) / length;
            for (int i = 0; i < length; ++i)
                line[i] -= mean;
        }
        // Running sums of squares, for the energy of any stretch.
        std::vector<std::vector<double>> energy(bands, std::vector<double>(size_t(length) + 1, 0.0));
        for (int band = 0; band < bands; ++band)
            for (int i = 0; i < length; ++i)
                energy[size_t(band)][size_t(i) + 1] =
                    energy[size_t(band)][size_t(i)] + pattern[size_t(band)][size_t(i)] * pattern[size_t(band)][size_t(i)];
        double highest = -1;
        int highestAt = 0;
        for (int shift = t; shift <= length / 2; ++shift) {
            double both = 0, first = 0, second = 0;
            for (int band = 0; band < bands; ++band) {
                const double* line = pattern[size_t(band)].data();
                const double* shifted = line + shift;
                const int n = length - shift;
                for (int i = 0; i < n; ++i)
                    both += line[i] * shifted[i];
                first += energy[size_t(band)][size_t(n)];
                second += energy[size_t(band)][size_t(length)] - energy[size_t(band)][size_t(shift)];
            }
            const double r = both / std::sqrt(first * second);
            if (r > highest) {
                highest = r;
                highestAt = shift;
            }
        }
        EXPECT_LT(highest, 0.99) << "repeats every " << highestAt << " pixels (" << double(highestAt) / t
                                << " times its thickness)";
        ++checked;
    }
    EXPECT_GE(checked, 14);
}

TEST(StarterLibraryStores, ShippedStoresAreSingleFilesReadWithoutWritingBesideThem)
{
    const QDir resources(BundleResources::directory());
    for (const QString& name : {QStringLiteral("GMLibrary_trial.db"), QStringLiteral("GMTemplates.db")}) {
        SCOPED_TRACE(name.toStdString());
        const QString shipped = resources.filePath(name);
        QFile file(shipped);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(100);
        ASSERT_EQ(header.size(), 100);
        // A rollback journal (1), not a write-ahead log (2), whose content could sit in a file beside it.
        EXPECT_EQ(int(header[18]), 1);
        EXPECT_EQ(int(header[19]), 1);
        for (const char* beside : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(QFileInfo::exists(shipped + QLatin1String(beside))) << beside;
    }

    // Read where it may not be written, the library opens and makes nothing beside it.
    const QString folder = TestFiles::newFolder();
    const QString copy = folder + QStringLiteral("/GMLibrary_trial.db");
    ASSERT_TRUE(QFile::copy(resources.filePath(QStringLiteral("GMLibrary_trial.db")), copy));
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        ManagedObjectContext context(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
        EXPECT_GE(fetchObjectsOfEntityNamed(&context, QStringLiteral("Frame"), {})->size(), 30);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("GMLibrary_trial.db")});
    }
}

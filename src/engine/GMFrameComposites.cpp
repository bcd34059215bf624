#include "GMFrameComposites.h"

#include "DrawingContext.h"

#include <QPainter>

#include <cmath>

namespace {

bool sameTransform(const QTransform& a, const QTransform& b)
{
    return qFuzzyCompare(a.m11(), b.m11()) && qFuzzyCompare(a.m22(), b.m22()) && qFuzzyIsNull(a.m12() - b.m12())
           && qFuzzyIsNull(a.m21() - b.m21()) && std::abs(a.dx() - b.dx()) < 1e-6 && std::abs(a.dy() - b.dy()) < 1e-6;
}

} // namespace

bool GMFrameComposites::keeps(const GMLayer& layer)
{
    return layer.isFrameLayer() && !layer.actAsMask();
}

void GMFrameComposites::drawRun(int index, DrawingContext& context, const QList<GMLayerPtr>& run, const QRectF& rect,
                                const Settings& settings, bool highQuality,
                                const std::function<void(DrawingContext&)>& draw)
{
    Key key;
    for (const GMLayerPtr& layer : run) {
        key.layers.push_back(layer.get());
        key.revisions.push_back(layer->revision());
    }
    key.rect = rect;
    key.settings = settings;
    key.deviceTransform = context.deviceTransform();
    key.deviceBounds = context.deviceBounds();
    if (index < 0 || key.deviceBounds.isEmpty()) {
        draw(context);
        return;
    }
    if (size_t(index) >= m_runs.size())
        m_runs.resize(size_t(index) + 1);
    Kept& kept = m_runs[size_t(index)];

    // The picture shares the context's device pixels: same size, same pixel
    // ratio, same transform from the design's space (so shadows, whose
    // offsets live in the base space, fall the same way).
    const QTransform baseToDevice = context.transform().inverted() * key.deviceTransform;
    const double ratio = std::abs(baseToDevice.m11());
    if (!(kept.key == key) || (highQuality && !kept.highQuality) || kept.picture.isNull()) {
        QImage picture(key.deviceBounds.size(), QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull()) {
            draw(context); // no memory for a picture: draw the frames themselves
            kept = Kept{};
            return;
        }
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            DrawingContext pictureContext(picture);
            pictureContext.concat(context.transform());
            pictureContext.setTargetColorSpace(context.targetColorSpace());
            if (!sameTransform(pictureContext.deviceTransform(), key.deviceTransform)
                || key.deviceBounds.topLeft() != QPoint(0, 0)) {
                // A context this cannot match (a band of a larger picture): no keeping.
                kept = Kept{};
                draw(context);
                return;
            }
            draw(pictureContext);
        }
        kept = Kept{std::move(key), highQuality, std::move(picture)};
        ++m_made;
    }
    // Drawn in device pixels, one to one, over what the context holds.
    context.save();
    QPainter& painter = context.painter();
    painter.setWorldTransform(QTransform());
    painter.setOpacity(1.0);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), kept.picture);
    context.restore();
}

void GMFrameComposites::clear()
{
    m_runs.clear();
}

/*
 * Pure arithmetic that places an overlay in a rectangle and turns mouse movement into a new
 * position and scale. No state is kept here: dragResult works from the snapshot the caller took
 * when the drag began. The position it returns may lie outside 0 to 1; clampedPosition is a
 * separate step for the caller.
 */
#include "GMOverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace GMOverlayGeometry {

QRectF rectForSize(const QSizeF& size, const QPointF& center)
{
    return QRectF(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(),
                  size.height());
}

double fitFactor(const QSizeF& natural, const QSizeF& rectSize, double scale)
{
    // The negated form refuses NaN sizes along with zero and negative ones.
    if (!(natural.width() > 0 && natural.height() > 0 && rectSize.width() > 0
          && rectSize.height() > 0))
        return 0;
    // The larger ratio meets the box first: 400 x 200 content in a 1000 x 1000 rectangle compares
    // 0.4 with 0.2, so the width decides.
    if (natural.width() / rectSize.width() > natural.height() / rectSize.height())
        return scale * rectSize.width() / natural.width();
    return scale * rectSize.height() / natural.height();
}

QPointF centerInRect(const QRectF& rect, const QPointF& position)
{
    return QPointF(rect.x() + rect.width() * position.x(), rect.y() + rect.height() * position.y());
}

std::optional<QPointF> clampedPosition(const QPointF& position)
{
    // std::clamp would hand NaN straight back, hence this test before it.
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return std::nullopt;
    return QPointF(std::clamp(position.x(), 0.0, 1.0), std::clamp(position.y(), 0.0, 1.0));
}

std::optional<double> clampedScale(double scale)
{
    if (!std::isfinite(scale))
        return std::nullopt;
    return std::clamp(scale, kMinimumScale, kMaximumScale);
}

std::optional<double> clampedOpacity(double opacity)
{
    if (!std::isfinite(opacity))
        return std::nullopt;
    return std::clamp(opacity, 0.0, 1.0);
}

std::optional<DragResult> dragResult(const DragStart& start, const QPointF& point,
                                     const QRectF& inRect, double aspect, double minimumScale)
{
    if (!(inRect.width() > 0 && inRect.height() > 0))
        return std::nullopt;
    const double dx = point.x() - start.point.x();
    if (start.handle == -1) {
        const double dy = point.y() - start.point.y();
        return DragResult{QPointF(start.position.x() + dx / inRect.width(),
                                  start.position.y() + dy / inRect.height()),
                          start.scale};
    }
    if (start.handle < 0 || start.handle > 3 || !(start.rect.width() > 0) || !(aspect > 0))
        return std::nullopt;
    // Handles 0 and 2 sit on the right edge, 1 and 3 on the left.
    const bool rightEdge = start.handle == 0 || start.handle == 2;
    const double newWidth = rightEdge ? start.rect.width() + dx : start.rect.width() - dx;
    const double scale = newWidth / start.rect.width() * start.scale;
    // A handle pulled past the opposite edge makes the scale negative, which a positive
    // minimumScale refuses.
    if (scale > kMaximumScale || scale < minimumScale)
        return std::nullopt;
    // The centre travels half as far as the corner, which keeps the opposite corner still.
    // Dragging handle 0 by 100 on a 400 x 200 overlay at scale 0.4 in a 1000 x 500 rectangle gives
    // scale 0.5 and adds 0.05 to both coordinates: 50 right and 25 up, half of the 100 x 50
    // growth.
    const double x = start.position.x() + dx / inRect.width() * 0.5;
    const double d = dx / inRect.height() * 0.5 / aspect;
    // Top right and bottom left move the centre up with dx; the others down.
    const bool centreFollows = start.handle == 0 || start.handle == 3;
    const double y = centreFollows ? start.position.y() + d : start.position.y() - d;
    return DragResult{QPointF(x, y), scale};
}

} // namespace GMOverlayGeometry

// GMTemplate: sizes, fitting, drawing, icons, hit testing and the framed-size text.
#include "GMTemplate.h"

#include "DrawingContext.h"
#include "GMFrameComposites.h"
#include "GMImageLayer.h"
#include "QMImage.h"
#include "Rounding.h"

#include <QLocale>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kFullQualityRedrawDelayMs = 60;

bool isPhotoLayer(const GMLayerPtr& layer) { return dynamic_cast<GMImageLayer*>(layer.get()) != nullptr; }

// The factor that fits the grown rectangle f into r.
double fitFactor(const QRectF& r, const QRectF& f)
{
    if (!(f.width() > 0 && f.height() > 0 && r.width() > 0 && r.height() > 0))
        return 1.0;
    return f.width() / r.width() > f.height() / r.height() ? r.width() / f.width() : r.height() / f.height();
}

QRectF scaledAboutCentre(const QRectF& r, double s)
{
    const double dx = r.width() * (1 - s) / 2, dy = r.height() * (1 - s) / 2;
    return QRectF(r.x() + dx, r.y() + dy, r.width() - 2 * dx, r.height() - 2 * dy);
}

// The whole device pixels (k per unit on each axis) a rectangle touches, in
// device pixels, as frames draw them.
QRectF devicePixelsTouched(const QRectF& r, const QSizeF& k)
{
    constexpr double kSlack = 1e-6;
    const double left = RoundDown(r.left() * k.width() + kSlack), right = RoundUp(r.right() * k.width() - kSlack);
    const double top = RoundDown(r.top() * k.height() + kSlack), bottom = RoundUp(r.bottom() * k.height() - kSlack);
    return QRectF(left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
}

} // namespace

// ---- Walking and sizes ----

void GMTemplate::doFromInnerLayer(const std::function<bool(const GMLayerPtr&)>& block) const
{
    const QList<GMLayerPtr> stack = m_layers; // the block may edit the stack
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if (!block(*it))
            break;
    }
}

QSizeF GMTemplate::originalImageSize() const
{
    const auto photo = imageLayer();
    return photo && photo->image() ? photo->image()->originalSize() : QSizeF(0, 0);
}

QSizeF GMTemplate::sizeOfPreFramedImage() const
{
    const auto photo = imageLayer();
    if (!photo || !photo->image())
        return QSizeF(0, 0);
    return photo->image()->croppedSizeFromSize(photo->image()->originalSize());
}

double GMTemplate::preCroppedAspectRatio() const
{
    const QSizeF size = originalImageSize();
    return size.height() > 0 ? size.width() / size.height() : 0.0;
}

QSizeF GMTemplate::sizeOfPreFramedImageForWidth(double width) const
{
    const QSizeF cropped = sizeOfPreFramedImage();
    if (!(cropped.width() > 0))
        return QSizeF(width, 0);
    return QSizeF(width, cropped.height() * width / cropped.width());
}

QRectF GMTemplate::finalRectFromStartRect(const QRectF& rect) const
{
    QRectF r = rect;
    doFromInnerLayer([&r](const GMLayerPtr& layer) {
        r = layer->resultingRectForRect(r);
        return true;
    });
    return r;
}

QRectF GMTemplate::finalRectFromStartRectForIcon(const QRectF& rect) const
{
    QRectF r = rect;
    doFromInnerLayer([&r](const GMLayerPtr& layer) {
        if (!isPhotoLayer(layer))
            r = layer->resultingRectForRect(r);
        return true;
    });
    return r;
}

QSizeF GMTemplate::sizeFromOriginal() const
{
    return finalRectFromStartRect(QRectF(QPointF(0, 0), sizeOfPreFramedImage())).size();
}

QRectF GMTemplate::finalFramedRectFittingStartRect(const QRectF& rect) const
{
    const double s = fitFactor(rect, finalRectFromStartRect(rect));
    return finalRectFromStartRect(scaledAboutCentre(rect, s));
}

QSizeF GMTemplate::exportSizeFromPreferencesWithLastDrawnSize(const QSizeF& lastDrawnSize,
                                                              const ExportSizePreferences& preferences) const
{
    const int mode = preferences.mode;
    if (mode == 1)
        return lastDrawnSize;
    if (mode == 0)
        return sizeFromOriginal();
    const QRectF framed = finalRectFromStartRect(QRectF(QPointF(0, 0), sizeOfPreFramedImage()));
    double aspect = framed.height() > 0 ? framed.width() / framed.height() : 0.0;
    if (!(std::isfinite(aspect) && aspect > 0))
        aspect = 1.0; // no photo: a square stands in rather than a division by zero
    if (mode == 2) {
        const double height = double(preferences.fixHeight);
        return QSizeF(aspect * height, height);
    }
    if (mode == 3) {
        const double width = double(preferences.fixWidth);
        return QSizeF(width, width / aspect);
    }
    return QSizeF(double(preferences.fixWidth2), double(preferences.fixHeight2));
}

// ---- Fitting ----

// The photo area S whose grown result is fitted and centred in rect, even when
// the frames are not symmetric. The icon variant grows without the photo layer
// and makes S integral.
QRectF GMTemplate::fittedStartRect(const QRectF& rect, bool forIcon) const
{
    const QRectF f = forIcon ? finalRectFromStartRectForIcon(rect) : finalRectFromStartRect(rect);
    const double s = fitFactor(rect, f);
    QRectF start = scaledAboutCentre(rect, s);
    start.translate(s * (rect.center().x() - f.center().x()), s * (rect.center().y() - f.center().y()));
    return forIcon ? IntegralRect(start) : start;
}

// The photo area of a draw: fittedStartRect's, with two changes for the
// whole pixels of the device drawn on (k device pixels a unit).
// - A destination whose proportion differs from the design's by less than a
//   device pixel (its other side rounded to whole pixels) is covered rather
//   than fitted: fitting would leave a margin of part of a pixel along two
//   edges, which shows as a dark or transparent line; covering cuts less than
//   a pixel off the design's outer edges.
// - A photo that would be drawn within a device pixel of its own size is drawn
//   at its own size on whole pixels, its pixels as they are: the frames grow
//   from it and take up the difference, as long as they still reach every
//   pixel of the destination they would have reached (frames draw on whole
//   pixels, so they do unless the destination is larger than the design).
QRectF GMTemplate::drawnStartRect(const DrawingContext& context, const QRectF& rect) const
{
    const QTransform device = context.deviceTransform();
    const QSizeF k = context.scaleSize(QSizeF(1, 1));
    const QRectF f = finalRectFromStartRect(rect);
    if (device.type() > QTransform::TxScale || !(k.width() > 0 && k.height() > 0) || !(f.width() > 0 && f.height() > 0)
        || !(rect.width() > 0 && rect.height() > 0))
        return fittedStartRect(rect, false);

    const double sx = rect.width() / f.width(), sy = rect.height() / f.height();
    double s = std::min(sx, sy);
    const double cover = std::max(sx, sy);
    const double overflow = sx > sy ? (cover * f.height() - rect.height()) * k.height()
                                    : (cover * f.width() - rect.width()) * k.width();
    // Covering reaches past the side it fits by a hair, so that the sums
    // placing the outer edges (a part of a millionth of a pixel short) never
    // leave the last row or column a part of a pixel uncovered.
    if (overflow < 1.0)
        s = cover * (1 + 1e-9);
    QRectF start = scaledAboutCentre(rect, s);
    start.translate(s * (rect.center().x() - f.center().x()), s * (rect.center().y() - f.center().y()));

    const auto photo = imageLayer();
    const auto image = photo ? photo->image() : nullptr;
    if (!image || image->isPDF() || std::abs(k.width() - k.height()) > 1e-9 * k.width())
        return start;
    const QSizeF own = photo->croppedRect().size();
    const QRectF fitted = photo->resultingRectForRect(start);
    if (own.isEmpty() || std::abs(fitted.width() * k.width() - own.width()) > 1.0
        || std::abs(fitted.height() * k.height() - own.height()) > 1.0)
        return start;
    const double w = own.width() / k.width(), h = own.height() / k.height();
    const QRectF snapped(RoundHalfAway((fitted.center().x() - w / 2) * k.width()) / k.width(),
                         RoundHalfAway((fitted.center().y() - h / 2) * k.height()) / k.height(), w, h);
    const QRectF reached = devicePixelsTouched(finalRectFromStartRect(start), k)
                           & devicePixelsTouched(rect, k);
    const QRectF reachedSnapped = devicePixelsTouched(finalRectFromStartRect(snapped), k);
    return reachedSnapped.contains(reached) ? snapped : start;
}

// ---- Drawing ----

GMLayerPtr GMTemplate::selectedLayerFromInside() const
{
    GMLayerPtr selected;
    doFromInnerLayer([&selected](const GMLayerPtr& layer) {
        if (layer->isSelected())
            selected = layer;
        return !selected;
    });
    return selected;
}

void GMTemplate::drawLayers(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache,
                            bool hideSelection, bool useOnlyHQLayer, const GMProgressCancelBlock& progressCancelBlock,
                            GMFrameComposites* composites)
{
    QRectF start = drawnStartRect(context, rect);
    const GMLayerPtr selected = hideSelection ? selectedLayerFromInside() : nullptr;
    if (selected)
        selected->setIsSelected(false);

    const int total = int(m_layers.size());
    int done = 0;
    const bool everyLayerAsAsked = !useOnlyHQLayer || (!m_onlyHQLayer && !m_onlyHQIsTemplate);
    auto qualityOf = [&](const GMLayerPtr& layer) {
        return everyLayerAsAsked ? highQuality : (layer == m_onlyHQLayer && highQuality);
    };
    // From the photo outwards; with composites, each run of frame layers
    // that can be kept is drawn (or taken) as one picture.
    const QList<GMLayerPtr> stack = m_layers; // a layer's draw may edit the stack
    int runIndex = 0;
    bool stopped = false;
    for (qsizetype i = stack.size() - 1; i >= 0 && !stopped; --i) {
        if (!composites || !GMFrameComposites::keeps(*stack[i])) {
            stack[i]->drawLayerForRect(context, start, qualityOf(stack[i]), skipCache);
            start = stack[i]->resultingRectForRect(start);
            ++done;
            stopped = progressCancelBlock && progressCancelBlock(done, total);
            continue;
        }
        QList<GMLayerPtr> run;
        bool runHighQuality = true;
        for (; i >= 0 && GMFrameComposites::keeps(*stack[i]); --i) {
            run.append(stack[i]);
            runHighQuality = runHighQuality && qualityOf(stack[i]);
        }
        ++i; // the loop's own step moves past the run
        const QRectF runStart = start;
        const GMFrameComposites::Settings settings{m_drawShadows, m_shadowAngle, m_shadowOffset};
        composites->drawRun(runIndex++, context, run, runStart, settings, runHighQuality, [&](DrawingContext& into) {
            QRectF r = runStart;
            for (const GMLayerPtr& layer : run) {
                layer->drawLayerForRect(into, r, qualityOf(layer), skipCache);
                r = layer->resultingRectForRect(r);
            }
        });
        for (const GMLayerPtr& layer : run) {
            start = layer->resultingRectForRect(start);
            ++done;
            if (progressCancelBlock && progressCancelBlock(done, total)) {
                stopped = true;
                break;
            }
        }
    }

    if (selected)
        selected->setIsSelected(true);
}

void GMTemplate::drawToRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache,
                            const GMProgressCancelBlock& progressCancelBlock)
{
    Q_ASSERT_X(m_isRenderSnapshot || thread() == QThread::currentThread(), "GMTemplate::drawToRect",
               "a live design draws on its own thread; off-screen work draws a renderSnapshot()");
    if (m_isRenderSnapshot) {
        drawLayers(context, rect, highQuality, skipCache, m_exportMode, false, progressCancelBlock);
        return;
    }
    m_isDrawing = true;
    drawLayers(context, rect, highQuality, skipCache, m_exportMode, !m_exportMode, progressCancelBlock);
    finishScreenDraw();
}

void GMTemplate::drawToScreen(DrawingContext& context, const QRectF& rect, bool highQuality,
                              GMFrameComposites& composites)
{
    Q_ASSERT_X(!m_isRenderSnapshot && thread() == QThread::currentThread(), "GMTemplate::drawToScreen",
               "the screen draws the live design on its own thread");
    m_isDrawing = true;
    drawLayers(context, rect, highQuality, false, m_exportMode, !m_exportMode, {}, m_exportMode ? nullptr : &composites);
    finishScreenDraw();
}

void GMTemplate::finishScreenDraw()
{
    if (m_onlyHQLayer || m_onlyHQIsTemplate) {
        m_onlyHQLayer.reset();
        m_onlyHQIsTemplate = false;
        scheduleFullQualityRedraw();
    }
    m_isDrawing = false;
}

void GMTemplate::drawSnapshotToRect(DrawingContext& context, const QRectF& rect, const GMRenderOptions& options,
                                    const GMProgressCancelBlock& progressCancelBlock)
{
    Q_ASSERT_X(m_isRenderSnapshot, "GMTemplate::drawSnapshotToRect", "draw a renderSnapshot(), not a live design");
    const bool full = options.fullQuality;
    drawLayers(context, rect, full, full, options.hideSelection, false, progressCancelBlock);
}

// Arms (or re-arms) the one pending full-quality redraw; main thread only.
void GMTemplate::scheduleFullQualityRedraw()
{
    if (m_isRenderSnapshot || thread() != QThread::currentThread())
        return;
    if (!m_redrawTimer) {
        m_redrawTimer = new QTimer(this);
        m_redrawTimer->setSingleShot(true);
        m_redrawTimer->setInterval(kFullQualityRedrawDelayMs);
        connect(m_redrawTimer, &QTimer::timeout, this, &GMTemplate::forceRedraw);
    }
    m_redrawTimer->start();
}

void GMTemplate::drawIcon(DrawingContext& context, const QRectF& rect)
{
    QRectF start = fittedStartRect(rect, true);

    // Behind mask frames and overlays a white area stands in for the missing
    // photo; an ordinary frame hides the photo area, so nothing is filled.
    bool fill = true;
    doFromInnerLayer([&fill](const GMLayerPtr& layer) {
        if (layer->isFrameLayer() && !layer->actAsMask()) {
            fill = false;
            return false;
        }
        return true;
    });

    const GMLayerPtr selected = selectedLayerFromInside();
    if (selected)
        selected->setIsSelected(false);
    if (fill)
        fillIconPhotoArea(context, start);
    doFromInnerLayer([&](const GMLayerPtr& layer) {
        if (!isPhotoLayer(layer)) {
            layer->drawLayerForRect(context, start, false, false);
            start = layer->resultingRectForRect(start);
        }
        return true;
    });
    if (selected)
        selected->setIsSelected(true);
}

void GMTemplate::drawIconToRect(DrawingContext& context, const QRectF& rect)
{
    Q_ASSERT_X(m_isRenderSnapshot || thread() == QThread::currentThread(), "GMTemplate::drawIconToRect",
               "a live design draws on its own thread; off-screen work draws a renderSnapshot()");
    if (m_isRenderSnapshot) {
        drawIcon(context, rect);
        return;
    }
    m_isDrawing = true;
    drawIcon(context, rect);
    m_isDrawing = false;
}

void GMTemplate::drawSnapshotIconToRect(DrawingContext& context, const QRectF& rect)
{
    Q_ASSERT_X(m_isRenderSnapshot, "GMTemplate::drawSnapshotIconToRect", "draw a renderSnapshot(), not a live design");
    drawIcon(context, rect);
}

GMLayerPtr GMTemplate::layerAtHitPoint(const QPointF& point) const
{
    for (const GMLayerPtr& layer : m_layers) {
        if (layer->isHitAtPoint(point))
            return layer;
    }
    return nullptr;
}

// White in place of the missing photo.
void GMTemplate::fillIconPhotoArea(DrawingContext& context, const QRectF& rect)
{
    context.fillRect(rect, Qt::white);
}

// ---- Framed size text ----

void GMTemplate::updateFramedSize()
{
    if (m_usedForIconGeneration || m_isRenderSnapshot)
        return;
    const QSizeF size = sizeOfPreFramedImageForWidth(m_realWidth);
    const QRectF framed = finalRectFromStartRectForIcon(QRectF(QPointF(0, 0), size));
    m_framedSizeString = QStringLiteral("%1 x %2").arg(lengthStringFrom(framed.width()), lengthStringFrom(framed.height()));
    emit framedSizeStringChanged(m_framedSizeString);
}

// At most two fraction digits, the current locale's decimal separator, no grouping.
QString GMTemplate::lengthStringFrom(double length) const
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(length, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

void GMTemplate::setRealWidth(double width)
{
    m_realWidth = width;
    updateFramedSize();
}

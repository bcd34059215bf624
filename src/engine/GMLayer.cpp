/*
 * Supplies the neutral behaviour that concrete layers override, and the machinery they share:
 * change signals, corner handles and archiving. A setter stores its value and calls
 * didChangeValueForKey, which looks the key up in the class's dependentKeys table and fires the
 * matching signals at the observing template. The handle functions all take their squares from
 * rectForHandlerForRect, so drawing, hover areas and hit tests agree. Decoding goes through one
 * table of classes, built on first use.
 */
#include "GMLayer.h"

#include "DrawingContext.h"
#include "GMTemplate.h"
#include "Rounding.h"

// The engine's own layer classes, listed in GMLayerArchiveClasses.cpp.
void GMRegisterEngineLayerClasses(ArchiveClassTable<GMLayer>& table);

GMLayer::GMLayer() = default;

// The template, the observer and the revision are left at their defaults, so a copy signals nobody
// and counts its changes from 0. The shared-from-this base is also started afresh, because the
// copy gets an owner of its own.
GMLayer::GMLayer(const GMLayer& other)
    : std::enable_shared_from_this<GMLayer>()
    , m_layerName(other.m_layerName)
    , m_controlNibName(other.m_controlNibName)
    , m_icon(other.m_icon)
    , m_isSelected(other.m_isSelected)
{
}

GMLayer::~GMLayer() = default;

QString GMLayer::className() const { return QStringLiteral("GMLayer"); }

QString GMLayer::description() const
{
    return QStringLiteral("Layer %1 of class %2, control nib:  %3").arg(m_layerName, className(), m_controlNibName);
}

void GMLayer::setLayerName(const QString& name)
{
    m_layerName = name;
    didChangeValueForKey(QStringLiteral("layerName"));
}

void GMLayer::setIcon(std::shared_ptr<QMImage> icon)
{
    m_icon = std::move(icon);
    didChangeValueForKey(QStringLiteral("icon"));
    // The observer hears of a new icon directly, whether or not the class lists the icon key in
    // its table.
    if (m_signalObserver)
        m_signalObserver->layerIconDidChange(this);
}

void GMLayer::setInTemplate(const std::shared_ptr<GMTemplate>& owner) { m_inTemplate = owner; }

void GMLayer::setIsSelected(bool selected) { m_isSelected = selected; }

QVariantMap GMLayer::reportForRealSize(const QSizeF&) const { return {}; }

void GMLayer::removeObserversFromTemplate(GMTemplate*) {}

void GMLayer::drawLayerForRect(DrawingContext&, const QRectF&, bool, bool) {}

QRectF GMLayer::resultingRectForRect(const QRectF& rect) const { return rect; }

bool GMLayer::acceptsMouseEvents() const { return false; }

void GMLayer::mouseDownAtPoint(const QPointF&, const GMMouseEvent&) {}

void GMLayer::mouseDraggedAtPoint(const QPointF&, const GMMouseEvent&) {}

void GMLayer::mouseUpAtPoint(const QPointF&, const GMMouseEvent&) {}

void GMLayer::defineTrackingAreasInView(GMTrackingAreaHost&) {}

bool GMLayer::isHitAtPoint(const QPointF&) const { return false; }

void GMLayer::mouseEnteredTrackingArea(const GMTrackingArea&) {}

void GMLayer::mouseExitedTrackingArea(const GMTrackingArea&) {}

void GMLayer::mouseMovedInTrackingArea(const GMTrackingArea&, const QPointF&) {}

// For a rectangle 100 wide and 50 high at the origin, corner 0 gives the square at (100, 50) and
// corner 3 the one at (-10, -10). Other numbers give an empty rectangle, which drawHandlerForRect
// skips.
QRectF GMLayer::rectForHandlerForRect(const QRectF& rect, int corner)
{
    constexpr double side = 10.0;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    switch (corner) {
    case 0:
        return QRectF(x + w, y + h, side, side);
    case 1:
        return QRectF(x - side, y + h, side, side);
    case 2:
        return QRectF(x + w, y - side, side, side);
    case 3:
        return QRectF(x - side, y - side, side, side);
    default:
        return QRectF();
    }
}

void GMLayer::defineTrackingAreaForRect(const QRectF& rect, int corner, GMTrackingAreaHost& view)
{
    GMTrackingArea area;
    area.rect = rectForHandlerForRect(rect, corner);
    area.handler = corner;
    // The area must not keep the layer alive. The pointer is empty unless a shared_ptr already
    // owns the layer, so areas cannot be defined usefully from a constructor.
    area.owner = weak_from_this();
    area.view = &view;
    view.addTrackingArea(area);
}

void GMLayer::drawHandlerForRect(DrawingContext& context, const QRectF& rect, int corner)
{
    const QRectF square = rectForHandlerForRect(rect, corner);
    if (square.isEmpty())
        return;
    context.fillRect(square, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.8f));
    QPainterPath outline;
    // Inset by 1, the 1-wide white line runs from 0.5 to 1.5 inside the square and leaves a dark
    // rim around it.
    outline.addRect(square.adjusted(1, 1, -1, -1));
    context.strokePath(outline, QPen(Qt::white, 1.0));
}

void GMLayer::drawAllHandlersForRect(DrawingContext& context, const QRectF& rect)
{
    for (int corner : {3, 2, 1, 0})
        drawHandlerForRect(context, rect, corner);
}

void GMLayer::defineAllTrackingAreasForRect(const QRectF& rect, GMTrackingAreaHost& view)
{
    for (int corner : {3, 2, 1, 0})
        defineTrackingAreaForRect(rect, corner, view);
}

int GMLayer::handlerForPoint(const QPointF& point, const QRectF& rect)
{
    for (int corner : {3, 2, 1, 0}) {
        if (PointInRect(point, rectForHandlerForRect(rect, corner)))
            return corner;
    }
    return -1;
}

void GMLayer::encodeWithCoder(ArchiveEncoder& coder) const { coder.encodeString(QStringLiteral("layerName"), m_layerName); }

void GMLayer::initWithCoder(ArchiveDecoder& coder) { m_layerName = coder.decodeString(QStringLiteral("layerName")); }

ArchiveEncoder GMLayer::archived() const
{
    // Both calls are virtual, so the archive carries the concrete class's name and keys even when
    // asked for through a GMLayer pointer.
    ArchiveEncoder coder(className());
    encodeWithCoder(coder);
    return coder;
}

std::shared_ptr<GMLayer> GMLayer::copyForRender() const { return std::shared_ptr<GMLayer>(new GMLayer(*this)); }

const GMLayerDependentKeys& GMLayer::dependentKeys() const
{
    static const GMLayerDependentKeys none;
    return none;
}

void GMLayer::didChangeValueForKey(const QString& key)
{
    // A key found in a set raises the count again in fire, so one change may add 1, 2 or 3.
    // Compare revisions for equality only; their difference does not count changes.
    ++m_revision;
    const GMLayerDependentKeys& keys = dependentKeys();
    if (keys.layerChanged.contains(key))
        fire(GMLayerChangedKey);
    if (keys.layerChangedFastRedraw.contains(key))
        fire(GMLayerChangedFastRedrawKey);
}

void GMLayer::fireLayerChanged() { fire(GMLayerChangedKey); }

void GMLayer::fireLayerChangedFastRedraw() { fire(GMLayerChangedFastRedrawKey); }

void GMLayer::fire(const QString& signalKey)
{
    // Counted before the observer is told, so it already sees the new revision, and counted
    // without an observer too.
    ++m_revision;
    if (m_signalObserver)
        m_signalObserver->layerSignalled(this, signalKey);
}

ArchiveClassTable<GMLayer>& GMLayer::archiveClasses()
{
    static ArchiveClassTable<GMLayer> table = [] {
        ArchiveClassTable<GMLayer> classes;
        // The table is passed in because it is still being initialised here: a registration that
        // called archiveClasses() would enter the same static initialiser again.
        GMRegisterEngineLayerClasses(classes);
        return classes;
    }();
    return table;
}

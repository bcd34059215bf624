#pragma once

#include "KeyedArchive.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class DrawingContext;
class GMLayer;
class GMTemplate;
class QMImage;

// The two observable signal keys every layer announces its redraw needs through.
inline const QString GMLayerChangedKey = QStringLiteral("layerChanged");                      // redraw this layer at full quality
inline const QString GMLayerChangedFastRedrawKey = QStringLiteral("layerChangedFastRedraw");  // redraw everything from caches

// Keys of a layer's report dictionary (the design report reads them).
inline const QString GMLayerReportSizeKey = QStringLiteral("Size");         // QSizeF, real-world units
inline const QString GMLayerReportIconKey = QStringLiteral("Icon");         // QImage
inline const QString GMLayerReportTitleKey = QStringLiteral("Title");       // QString
inline const QString GMLayerReportWidthKey = QStringLiteral("Width");       // double
inline const QString GMLayerReportOverWidthKey = QStringLiteral("OverWidth");
inline const QString GMLayerReportTopWidthKey = QStringLiteral("TopWidth");
inline const QString GMLayerReportRightWidthKey = QStringLiteral("RightWidth");
inline const QString GMLayerReportBottomWidthKey = QStringLiteral("BottomWidth");
inline const QString GMLayerReportLeftWidthKey = QStringLiteral("LeftWidth");

// A mouse event as the canvas hands it to a layer (position passed separately,
// in the canvas's y-up coordinates).
struct GMMouseEvent {
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int clickCount = 1;
};

class GMTrackingAreaHost;

// A hover region a layer asks the canvas to watch: entered, exited and moved
// events inside it go to the owning layer with the view and the handle number.
struct GMTrackingArea {
    QRectF rect;                     // y-up canvas coordinates
    int handler = -1;                // corner number 0..3
    std::weak_ptr<GMLayer> owner;
    GMTrackingAreaHost* view = nullptr;
};

// What the canvas offers a layer defining its hover regions.
class GMTrackingAreaHost {
public:
    virtual ~GMTrackingAreaHost() = default;
    virtual void addTrackingArea(const GMTrackingArea& area) = 0;
};

// Which properties of a layer class fire which signal key. One table per class.
struct GMLayerDependentKeys {
    QSet<QString> layerChanged;
    QSet<QString> layerChangedFastRedraw;
};

// The base of every layer of a design: draws nothing, grows nothing, accepts no
// mouse. Owned by std::shared_ptr (the template and render snapshots hold
// layers); the back-reference to the template is weak. Not copyable except by
// copyForRender(). Geometry is y-up.
class GMLayer : public std::enable_shared_from_this<GMLayer> {
public:
    GMLayer();
    virtual ~GMLayer();
    GMLayer& operator=(const GMLayer&) = delete;

    // The class name written into archives and compared where the exact class matters.
    virtual QString className() const;
    // "Layer <name> of class <class>, control nib:  <nib>"
    virtual QString description() const;

    QString layerName() const { return m_layerName; }
    void setLayerName(const QString& name);
    QString controlNibName() const { return m_controlNibName; }
    void setControlNibName(const QString& name) { m_controlNibName = name; }
    std::shared_ptr<QMImage> icon() const { return m_icon; }
    void setIcon(std::shared_ptr<QMImage> icon);
    std::shared_ptr<GMTemplate> inTemplate() const { return m_inTemplate.lock(); }
    virtual void setInTemplate(const std::shared_ptr<GMTemplate>& owner);
    bool isSelected() const { return m_isSelected; }
    virtual void setIsSelected(bool selected);

    // Layer operations, overridden by the concrete classes.
    virtual QVariantMap reportForRealSize(const QSizeF& size) const;
    virtual void removeObserversFromTemplate(GMTemplate* owner);
    virtual void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache);
    virtual QRectF resultingRectForRect(const QRectF& rect) const;
    virtual bool acceptsMouseEvents() const;
    virtual void mouseDownAtPoint(const QPointF& point, const GMMouseEvent& event);
    virtual void mouseDraggedAtPoint(const QPointF& point, const GMMouseEvent& event);
    virtual void mouseUpAtPoint(const QPointF& point, const GMMouseEvent& event);
    virtual void defineTrackingAreasInView(GMTrackingAreaHost& view);
    virtual bool isHitAtPoint(const QPointF& point) const;
    // Hover events of the areas this layer defined.
    virtual void mouseEnteredTrackingArea(const GMTrackingArea& area);
    virtual void mouseExitedTrackingArea(const GMTrackingArea& area);
    virtual void mouseMovedInTrackingArea(const GMTrackingArea& area, const QPointF& point);

    // Kinds the template asks about without knowing the subclasses.
    virtual bool isFrameLayer() const { return false; }   // GMFrameLayer and its kinds
    virtual bool actAsMask() const { return false; }      // a frame that erases instead of painting

    // Corner handles (0 top right, 1 top left, 2 bottom right, 3 bottom left):
    // 10 x 10 squares just outside the rectangle's corners.
    static QRectF rectForHandlerForRect(const QRectF& rect, int corner);
    void defineTrackingAreaForRect(const QRectF& rect, int corner, GMTrackingAreaHost& view);
    static void drawHandlerForRect(DrawingContext& context, const QRectF& rect, int corner);
    static void drawAllHandlersForRect(DrawingContext& context, const QRectF& rect);
    void defineAllTrackingAreasForRect(const QRectF& rect, GMTrackingAreaHost& view);
    // The corner whose handle contains the point (corners tested 3, 2, 1, 0), or -1.
    static int handlerForPoint(const QPointF& point, const QRectF& rect);

    // Archive: subclasses write the base's keys first, then their own.
    virtual void encodeWithCoder(ArchiveEncoder& coder) const;
    ArchiveEncoder archived() const;

    // A copy for an off-screen render: parameters copied, pictures shared
    // read-only, no template, no observer. Every concrete class answers its own.
    virtual std::shared_ptr<GMLayer> copyForRender() const;

    // Outside code may fire either signal directly (the overlay controls do).
    void fireLayerChanged();
    void fireLayerChangedFastRedraw();

    // The dependent-key table of this layer's class (GMLayer: both sets empty).
    virtual const GMLayerDependentKeys& dependentKeys() const;

    // Counts the changes announced (didChangeValueForKey and the two
    // signals); a picture of the layer drawn at one count still shows it
    // while the count stays (GMFrameComposites).
    quint64 revision() const { return m_revision; }

    // The decoder table of layer classes (class name -> decode function).
    // Later classes add themselves with registerArchiveClass; old names map
    // through addFormerName. Filled on the main thread before archives are read.
    static ArchiveClassTable<GMLayer>& archiveClasses();
    template <class T>
    static void registerArchiveClass(const QString& className)
    {
        registerArchiveClass<T>(archiveClasses(), className);
    }
    // The same into a given table (GMLayerArchiveClasses.cpp fills the table with this).
    template <class T>
    static void registerArchiveClass(ArchiveClassTable<GMLayer>& table, const QString& className)
    {
        table.add(className, [](ArchiveDecoder& coder) -> std::shared_ptr<GMLayer> {
            auto layer = std::make_shared<T>();
            static_cast<GMLayer&>(*layer).initWithCoder(coder);
            return layer;
        });
    }

    // The template watching this layer's signals (set while the layer is
    // observed, which is not always while inTemplate is set).
    void setSignalObserver(GMTemplate* observer) { m_signalObserver = observer; }
    GMTemplate* signalObserver() const { return m_signalObserver; }

protected:
    GMLayer(const GMLayer& other); // for copyForRender(): no template, no observer

    // Reads the base's keys; subclasses call the base first, then read their own.
    virtual void initWithCoder(ArchiveDecoder& coder);

    // Setters call this after storing a value; it fires the signal keys whose
    // dependency set holds the key (even when the value did not change).
    void didChangeValueForKey(const QString& key);

private:
    void fire(const QString& signalKey);

    QString m_layerName;
    QString m_controlNibName;
    std::shared_ptr<QMImage> m_icon;
    std::weak_ptr<GMTemplate> m_inTemplate;
    bool m_isSelected = false;
    GMTemplate* m_signalObserver = nullptr;
    quint64 m_revision = 0;
};

using GMLayerPtr = std::shared_ptr<GMLayer>;

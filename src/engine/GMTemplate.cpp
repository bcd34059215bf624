/*
 * Holds a design as a stack of layers, index 0 on top and the photo last, along with its shadow
 * settings, selection and aspect-ratio lock. Layers report changes to layerSignalled(), which
 * notes what changed, has the locked crop redone, emits layerChanged and refreshes the framed
 * size; edits of the stack end in modelChanged instead. Stack edits are refused while isDrawing()
 * holds. Rendering works on a separate copy from renderSnapshot(), whose notification paths are
 * switched off by m_isRenderSnapshot.
 */
#include "GMTemplate.h"

#include "ArrayExtras.h"
#include "GMImageLayer.h"
#include "ImageProperties.h"
#include "QMImage.h"
#include "QMImageMetadataManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

const QString kTemplateClass = QStringLiteral("GMTemplate");
const QString kRootKey = QStringLiteral("template");
const QString kDrawShadowsKey = QStringLiteral("drawShadows");
const QString kShadowAngleKey = QStringLiteral("shadowAngle");
const QString kShadowOffsetKey = QStringLiteral("shadowOffset");
const QString kLayersKey = QStringLiteral("layers");

const QString kImageOverlayClass = QStringLiteral("GMImageOverlayLayer");
const QString kTextOverlayClass = QStringLiteral("GMTextOverlayLayer");

bool isOverlay(const GMLayerPtr& layer)
{
    const QString name = layer->className();
    return name == kImageOverlayClass || name == kTextOverlayClass;
}

// Compares with the object's own thread, whichever that is. An object without a thread, such as a
// finished snapshot, gives false.
bool onMainThread(const QObject* object)
{
    return object->thread() != nullptr && QThread::currentThread() == object->thread();
}

} // namespace

// ---- Life ----

std::shared_ptr<GMTemplate> GMTemplate::create() { return std::make_shared<GMTemplate>(PrivateTag{}); }

// The tag steers construction through create(), which puts the design under a shared_ptr;
// insertLayer() calls shared_from_this() and depends on that.
GMTemplate::GMTemplate(PrivateTag)
    : m_name(QStringLiteral("Template name"))
{
}

GMTemplate::~GMTemplate()
{
    for (const GMLayerPtr& layer : std::as_const(m_layers)) {
        // A layer can outlive this design or already belong to another: replaceDesignWith() hands
        // over layers that the old design still lists. The observer is therefore cleared only if
        // it is still this one.
        if (layer->signalObserver() == this)
            layer->setSignalObserver(nullptr);
        layer->removeObserversFromTemplate(this);
    }
}

// ---- Settings ----

void GMTemplate::setDrawShadows(bool value)
{
    m_drawShadows = value;
    modelChangedFastRedraw();
}

void GMTemplate::setShadowAngle(double degrees)
{
    m_shadowAngle = degrees;
    modelChangedFastRedraw();
}

void GMTemplate::setShadowOffset(double value)
{
    m_shadowOffset = value;
    modelChangedFastRedraw();
}

void GMTemplate::setMetadataManager(std::shared_ptr<QMImageMetadataManager> manager)
{
    m_metadataManager = std::move(manager);
    // Refreshed before the signal goes out, so listeners run after the framed size has been
    // brought up to date.
    updateFramedSize();
    emit metadataManagerChanged();
}

// ---- Observation ----

void GMTemplate::observeLayer(const GMLayerPtr& layer) { layer->setSignalObserver(this); }

void GMTemplate::stopObservingLayer(const GMLayerPtr& layer)
{
    if (layer->signalObserver() == this)
        layer->setSignalObserver(nullptr);
}

// A plain change records the layer itself in the m_onlyHQ fields, and a fast redraw records the
// template instead. Any other signal refreshes the framed size and posts no layerChanged.
void GMTemplate::layerSignalled(GMLayer* layer, const QString& signalKey)
{
    if (m_isRenderSnapshot)
        return;
    if (signalKey == GMLayerChangedKey) {
        m_onlyHQLayer = layer->shared_from_this();
        m_onlyHQIsTemplate = false;
    } else if (signalKey == GMLayerChangedFastRedrawKey) {
        m_onlyHQLayer.reset();
        m_onlyHQIsTemplate = true;
    } else {
        updateFramedSize();
        return;
    }
    postLayerChangedNotification();
    updateFramedSize();
}

void GMTemplate::layerIconDidChange(GMLayer* layer)
{
    if (!m_isRenderSnapshot && layer)
        emit layerIconChanged(layer->shared_from_this());
}

// The design's own settings take the same route as a layer's fast redraw signal.
void GMTemplate::modelChangedFastRedraw()
{
    if (m_isRenderSnapshot)
        return;
    m_onlyHQLayer.reset();
    m_onlyHQIsTemplate = true;
    postLayerChangedNotification();
    updateFramedSize();
}

void GMTemplate::postModelChangedNotification()
{
    if (m_isRenderSnapshot)
        return;
    // The crop is redone before the signal, so listeners of modelChanged find the photo already
    // fitted to the lock.
    if (m_isLockedAspectRatio)
        cropToFitToLockedAspectRatio();
    emit modelChanged(this);
    updateFramedSize();
}

void GMTemplate::postLayerChangedNotification()
{
    if (m_isRenderSnapshot || m_suppressLayerChangedNotification)
        return;
    // The re-crop fires the photo layer's own signals; the flag keeps them from
    // posting a second notification from inside this one.
    m_suppressLayerChangedNotification = true;
    if (m_isLockedAspectRatio)
        cropToFitToLockedAspectRatio();
    emit layerChanged(this);
    // Cleared after the emit, so a change made by a directly connected listener does not post a
    // nested notification either. The other steps of layerSignalled() still run for such a change.
    m_suppressLayerChangedNotification = false;
}

// Emits directly, without redoing the crop or touching the m_onlyHQ fields, and even while the
// suppress flag is set.
void GMTemplate::forceRedraw()
{
    if (!m_isRenderSnapshot)
        emit layerChanged(this);
}

// ---- Stack edits ----

void GMTemplate::insertLayer(const GMLayerPtr& layer, qsizetype index)
{
    // Refused without a message: a null layer, one already in the stack, or an index out of range.
    // An index equal to the size is allowed and puts the layer innermost.
    if (isDrawing() || !layer || m_layers.contains(layer) || index < 0 || index > m_layers.size())
        return;
    layer->setInTemplate(shared_from_this());
    m_layers.insert(index, layer);
    observeLayer(layer);
    // While a whole stack is being replaced the single insertions are not announced;
    // replaceDesignWith() emits layersReset once at the end. modelChanged still goes out for each
    // one.
    if (!m_replacingStack)
        emit layerInserted(layer, index);
    postModelChangedNotification();
}

void GMTemplate::addLayer(const GMLayerPtr& layer, const GMLayerPtr& above)
{
    if (!above)
        return;
    // The new layer takes the index of the one it goes above and pushes it down: adding X above B
    // in [A, B, photo] gives [A, X, B, photo].
    const qsizetype index = m_layers.indexOf(above);
    if (index >= 0)
        insertLayer(layer, index);
}

void GMTemplate::addTopmostLayer(const GMLayerPtr& layer) { insertLayer(layer, 0); }

void GMTemplate::addTopmostFrameLayer(const GMLayerPtr& layer)
{
    // Overlays at the top stay on top: in [text overlay, frame, photo] the new frame goes in at
    // index 1.
    qsizetype index = 0;
    while (index < m_layers.size() && isOverlay(m_layers[index]))
        ++index;
    insertLayer(layer, index);
}

void GMTemplate::removeLayer(const GMLayerPtr& layer)
{
    if (isDrawing() || !layer)
        return;
    const qsizetype index = m_layers.indexOf(layer);
    if (index >= 0) {
        // Observation ends before the layer leaves the list, so its later signals no longer reach
        // this design.
        stopObservingLayer(layer);
        layer->removeObserversFromTemplate(this);
        m_layers.removeAt(index);
        if (!m_replacingStack) {
            emit layerRemoved(layer, index);
            // Runs after layerRemoved, when the layer is already out of the list, so a selected
            // layer that was removed is deselected.
            dropSelectionOutsideStack();
        }
    }
    postModelChangedNotification();
}

void GMTemplate::moveLayer(const GMLayerPtr& layer, const GMLayerPtr& above)
{
    if (isDrawing())
        return;
    const qsizetype from = m_layers.indexOf(layer);
    const qsizetype to = m_layers.indexOf(above);
    // layerMoved depends on moveIndex() reporting a move, while modelChanged is posted in either
    // case.
    if (moveIndex(m_layers, from, to) && !m_replacingStack)
        emit layerMoved(layer, from, to);
    postModelChangedNotification();
}

void GMTemplate::replaceLayer(const GMLayerPtr& oldLayer, const GMLayerPtr& withLayer)
{
    // The new layer must go in first, because its place is found from the old one: [F, old]
    // becomes [F, new, old] and then [F, new]. Both are in the stack for a moment, and
    // modelChanged is posted twice.
    addLayer(withLayer, oldLayer);
    removeLayer(oldLayer);
}

bool GMTemplate::importImage(const QString& filePath, QString* error)
{
    if (isDrawing()) {
        if (error)
            *error = QCoreApplication::translate("GMTemplate", "The picture is being drawn; try again in a moment.");
        return false;
    }
    auto layer = std::make_shared<GMImageLayer>();
    layer->setImageFileName(filePath);
    layer->setLayerName(QStringLiteral("imageLayer"));
    layer->setControlNibName(QStringLiteral("ImageLayerControl"));
    // The picture is loaded before the stack is touched, so a failed import leaves the present
    // photo in place.
    layer->loadImage(error);
    if (!layer->image())
        return false;
    adoptPhotoLayer(layer);
    return true;
}

bool GMTemplate::importPhoto(const QString& filePath, const QSize& screen, QString* error)
{
    if (isDrawing()) {
        if (error)
            *error = QCoreApplication::translate("GMTemplate", "The picture is being drawn; try again in a moment.");
        return false;
    }
    auto layer = std::make_shared<GMImageLayer>();
    layer->setImageFileName(filePath);
    layer->setLayerName(QStringLiteral("imageLayer"));
    layer->setControlNibName(QStringLiteral("ImageLayerControl"));
    layer->openImage(screen, error);
    const auto image = layer->image();
    if (!image)
        return false;
    // The connection lasts as long as the image does, so a strong pointer in it would keep a
    // replaced layer alive for that time.
    const std::weak_ptr<GMImageLayer> weakLayer = layer;
    connect(image.get(), &QMImage::pixelsArrived, this, [this, weakLayer] {
        const auto photo = imageLayer();
        // Pixels may arrive after another photo has been imported; those of a photo that is no
        // longer in the design are ignored.
        if (photo && photo == weakLayer.lock())
            emit photoPixelsArrived();
    });
    adoptPhotoLayer(layer);
    return true;
}

void GMTemplate::restorePhotoLayer(const std::shared_ptr<GMImageLayer>& layer)
{
    // A layer without an image is turned away here, because adoptPhotoLayer() reads the image's
    // metadata without checking.
    if (!layer || !layer->image() || isDrawing())
        return;
    adoptPhotoLayer(layer);
}

void GMTemplate::adoptPhotoLayer(const std::shared_ptr<GMImageLayer>& layer)
{
    // The photo is always the innermost layer: it replaces the old photo, or
    // goes under whatever layers a design without one holds.
    if (auto photo = imageLayer())
        replaceLayer(photo, layer);
    else
        insertLayer(layer, m_layers.size());

    const QVariantMap metadata = layer->image()->metadata();
    // A photo that states no resolution counts as 72, and the one value serves both directions for
    // export.
    const QVariant dpi = metadata.value(ImageProperties::kDPIWidth, 72);
    m_metadataForExport.insert(ImageProperties::kDPIWidth, dpi);
    m_metadataForExport.insert(ImageProperties::kDPIHeight, dpi);

    // A new manager is made for each photo instead of changing the current one, because render
    // snapshots share the pointer.
    auto manager = std::make_shared<QMImageMetadataManager>();
    manager->setMetadata(metadata);
    setMetadataManager(std::move(manager));
}

bool GMTemplate::waitForPhotoPixels() const
{
    const auto photo = imageLayer();
    // True as well when there is no photo or no image, as there is nothing to wait for.
    return !photo || !photo->image() || photo->image()->waitForPhotoPixels();
}

// Takes over the other design's name, shadow settings and layers but keeps this design's own
// photo. The other's photo contributes just its crop.
void GMTemplate::replaceDesignWith(const std::shared_ptr<GMTemplate>& other)
{
    if (isDrawing() || !other || other.get() == this)
        return;
    setName(other->name());
    setDrawShadows(other->drawShadows());
    setShadowAngle(other->shadowAngle());
    setShadowOffset(other->shadowOffset());

    const auto photo = imageLayer();
    m_replacingStack = true;
    // Strips everything above the photo, or the whole stack when there is none. The loop relies on
    // removeLayer() taking the first layer off at each pass, which is why drawing is ruled out on
    // entry.
    while (!m_layers.isEmpty() && m_layers.first() != photo)
        removeLayer(m_layers.first());

    const QList<GMLayerPtr> incoming = other->layers();
    // Walks from the innermost layer outwards, each one going on top: [A, B, photo] adds B and
    // then A, which restores the order.
    for (auto it = incoming.crbegin(); it != incoming.crend(); ++it) {
        if (auto otherPhoto = std::dynamic_pointer_cast<GMImageLayer>(*it)) {
            if (photo) {
                photo->setCropBottom(otherPhoto->cropBottom());
                photo->setCropLeft(otherPhoto->cropLeft());
                photo->setCropRight(otherPhoto->cropRight());
                photo->setCropTop(otherPhoto->cropTop());
            }
        } else {
            addTopmostLayer(*it);
        }
    }
    // Cleared before layersReset, so edits made by its listeners are announced one by one again.
    m_replacingStack = false;
    emit layersReset();
    dropSelectionOutsideStack();
}

// ---- Selection ----

void GMTemplate::selectLayer(const GMLayerPtr& layer)
{
    // Null clears the selection; a layer from outside the stack is ignored.
    if (layer && !m_layers.contains(layer))
        return;
    // A selected layer that no longer exists counts as no selection, so selecting null then emits
    // nothing.
    const GMLayerPtr previous = m_selectedLayer.lock();
    if (previous == layer)
        return;
    if (previous)
        previous->setIsSelected(false);
    m_selectedLayer = layer;
    if (layer)
        layer->setIsSelected(true);
    emit selectedLayerChanged(layer);
}

void GMTemplate::dropSelectionOutsideStack()
{
    const GMLayerPtr selected = m_selectedLayer.lock();
    if (selected && !m_layers.contains(selected))
        selectLayer(nullptr);
}

// ---- Queries ----

GMLayerPtr GMTemplate::layerAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_layers.size() ? m_layers[index] : nullptr;
}

GMLayerPtr GMTemplate::topmostLayer() const { return m_layers.isEmpty() ? nullptr : m_layers.first(); }

std::shared_ptr<GMImageLayer> GMTemplate::imageLayer() const
{
    if (m_layers.isEmpty())
        return nullptr;
    // The photo is recognised by its place as well as its type. Another kind of layer in the
    // innermost place gives a warning and null.
    auto photo = std::dynamic_pointer_cast<GMImageLayer>(m_layers.last());
    if (!photo)
        qWarning("GMTemplate::imageLayer: the innermost layer is not the photo layer");
    return photo;
}

GMLayerPtr GMTemplate::topmostFrameLayer() const
{
    for (const GMLayerPtr& layer : m_layers) {
        // The first layer that is not an overlay decides: if it is no frame the answer is null,
        // and the search goes no deeper.
        if (!isOverlay(layer))
            return layer->isFrameLayer() ? layer : nullptr;
    }
    return nullptr;
}

// ---- Aspect-ratio lock ----

void GMTemplate::setIsLockedAspectRatio(bool locked)
{
    m_isLockedAspectRatio = locked;
    // Unlocking posts nothing and leaves the crop as the lock last set it.
    if (locked)
        postModelChangedNotification();
}

void GMTemplate::setLockedAspectRatio(double ratio)
{
    m_lockedAspectRatio = ratio;
    if (m_isLockedAspectRatio)
        postModelChangedNotification();
}

void GMTemplate::cropToFitToLockedAspectRatio()
{
    const auto photo = imageLayer();
    double lock = m_lockedAspectRatio;
    if (!photo || !photo->image() || !std::isfinite(lock) || lock <= 0)
        return;
    const QSizeF size = photo->image()->originalSize();
    const double w = size.width(), h = size.height();
    if (!(w > 0 && h > 0))
        return;

    // The framed rectangle of the uncropped photo: with no crop the photo layer
    // hands its rectangle on unchanged, so only the other layers grow it.
    const QRectF f = finalRectFromStartRectForIcon(QRectF(0, 0, w, h));
    const double m = std::min(w, h);
    // s is the framed short side, and d the framing added to the long side, both in units of the
    // photo's short side. A 300 x 200 photo framed to 320 x 220 gives s = 1.1 and d = 0.1.
    const double s = std::min(f.width(), f.height()) / m;
    const double d = (std::max(f.width(), f.height()) - std::max(w, h)) / m;
    // The sums run along the photo's long side, so a portrait photo turns the lock over: 1.5
    // becomes about 0.667.
    if (w / h < 1)
        lock = 1 / lock;
    // The photo ratio that gives the framed result the locked ratio.
    const double ratio = lock >= 1 ? s * lock - d : lock / (d + 1 - (s - 1) * lock);
    if (!std::isfinite(ratio) || ratio <= 0)
        return; // frames so thick that no photo ratio reaches the lock

    // Read before the crop is reset, so the new crop is placed around the centre of the old one.
    const QPointF centre = photo->centerPoint();
    photo->resetCropSetting();
    photo->cropToAspectRatio(ratio, centre);
}

// ---- Archive ----

void GMTemplate::encodeWithCoder(ArchiveEncoder& coder) const
{
    coder.encodeBool(kDrawShadowsKey, m_drawShadows);
    coder.encodeFloat(kShadowAngleKey, m_shadowAngle);
    coder.encodeFloat(kShadowOffsetKey, m_shadowOffset);
    QList<ArchiveEncoder> layers;
    for (const GMLayerPtr& layer : m_layers)
        layers.append(layer->archived());
    coder.encodeObjects(kLayersKey, layers);
}

QByteArray GMTemplate::dataForArchiving() const
{
    ArchiveEncoder coder(kTemplateClass);
    encodeWithCoder(coder);
    return KeyedArchive::archivedData(coder, kRootKey);
}

std::shared_ptr<GMTemplate> GMTemplate::templateFromVariation(const QByteArray& data, QString* error,
                                                              const GMLibraryFrameLookup& lookup)
{
    auto setError = [error](const QString& message) {
        if (error)
            *error = message;
    };
    auto root = KeyedArchive::rootObject(data, kRootKey, error);
    if (!root)
        return nullptr;
    if (root->className() != kTemplateClass) {
        setError(QStringLiteral("the archive holds a \"%1\", not a design").arg(root->className()));
        return nullptr;
    }
    // Set before the layers are decoded, so the lookup is in place by the time they are read.
    root->setUserInfo(lookup);
    const bool drawShadows = root->decodeBool(kDrawShadowsKey);
    const double shadowAngle = root->decodeFloat(kShadowAngleKey);
    const double shadowOffset = root->decodeFloat(kShadowOffsetKey);
    const QList<GMLayerPtr> layers = GMLayer::archiveClasses().decodeList(root->decodeObjects(kLayersKey));
    // A key that nobody read fails the whole archive. This is tested only if nothing failed
    // earlier, so the first error keeps its message.
    if (!root->failed() && !root->unreadKeys().isEmpty())
        root->fail(QStringLiteral("unknown key \"%1\" in class \"GMTemplate\"").arg(root->unreadKeys().first()));
    if (root->failed()) {
        setError(root->errorMessage());
        return nullptr;
    }

    // A decoded design is complete (name, placeholder manager, sizes) but inert:
    // its layers are observed, yet have no template until a design adopts them.
    // Archives from outside may hold anything finite: the angle is brought
    // into one turn (the same direction) and the offset into its 0..1 range.
    auto design = create();
    // The fields are set directly and not through the setters, so building the design posts no
    // notifications.
    design->m_drawShadows = drawShadows;
    // The remainder keeps its sign: 450 becomes 90 and -450 becomes -90.
    design->m_shadowAngle = std::fmod(shadowAngle, 360.0);
    design->m_shadowOffset = std::clamp(shadowOffset, 0.0, 1.0);
    design->m_metadataManager = std::make_shared<QMImageMetadataManager>();
    design->m_layers = layers;
    for (const GMLayerPtr& layer : layers)
        design->observeLayer(layer);
    return design;
}

// ---- Render snapshot ----

std::shared_ptr<GMTemplate> GMTemplate::renderSnapshot() const
{
    // A snapshot belongs to no thread: it may be copied anywhere (bands of one
    // render each draw a copy), as long as nobody changes it meanwhile.
    Q_ASSERT_X(m_isRenderSnapshot || onMainThread(this), "GMTemplate::renderSnapshot",
               "take snapshots on the design's thread");
    auto copy = create();
    copy->m_isRenderSnapshot = true;
    copy->m_name = m_name;
    copy->m_drawShadows = m_drawShadows;
    copy->m_shadowAngle = m_shadowAngle;
    copy->m_shadowOffset = m_shadowOffset;
    copy->m_metadataForExport = m_metadataForExport;
    copy->m_metadataManager = m_metadataManager; // its values never change once set
    copy->m_exportMode = m_exportMode;
    copy->m_usedForIconGeneration = true;        // no framed-size text
    copy->m_realWidth = m_realWidth;
    // The layers are copied with the crop they have now, so the lock has nothing left to do in a
    // snapshot.
    copy->m_isLockedAspectRatio = false;
    copy->m_lockedAspectRatio = m_lockedAspectRatio;
    for (const GMLayerPtr& layer : m_layers) {
        GMLayerPtr layerCopy = layer->copyForRender();
        Q_ASSERT_X(layerCopy && layerCopy->className() == layer->className(), "GMTemplate::renderSnapshot",
                   "every concrete layer class answers copyForRender() with its own class");
        if (!layerCopy)
            continue;
        // Ties the copied layer to the snapshot and not to the live design. It is not observed, as
        // a snapshot ignores layer signals.
        layerCopy->setInTemplate(copy);
        copy->m_layers.append(std::move(layerCopy));
    }
    // Drawn and released on whatever thread renders it; it handles no events.
    copy->moveToThread(nullptr);
    return copy;
}

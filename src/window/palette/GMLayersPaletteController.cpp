/*
 * Keeps an icon palette and a design's layer stack in step, in both directions. Signals of the
 * design lead to edits of the palette's items, and the palette, which has the controller as its
 * delegate, passes selections, deletions and moves back to the design. The design is the authority
 * on order and selection; the palette shows its layers regrouped, with a null entry for each
 * separator. setDocTemplate has to be called before any of this works, since it makes the
 * connections and fills the palette.
 */
#include "GMLayersPaletteController.h"

#include "GMColorMatLayer.h"
#include "GMFrameLayer.h"
#include "GMImageLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMLayersPaletteItem.h"
#include "GMLayersPaletteView.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "NamedImages.h"
#include "QMImage.h"

#include <QMenu>

#include <cmath>

namespace {

bool isPhoto(const GMLayerPtr& layer)
{
    return dynamic_cast<const GMImageLayer*>(layer.get()) != nullptr;
}

bool isOverlay(const GMLayerPtr& layer)
{
    return dynamic_cast<const GMImageOverlayLayer*>(layer.get()) || dynamic_cast<const GMTextOverlayLayer*>(layer.get());
}

} // namespace

GMLayersPaletteController::GMLayersPaletteController(GMLayersPaletteView* palette, QObject* parent)
    : QObject(parent), m_palette(palette)
{
    if (m_palette)
        m_palette->setDelegate(this);
}

// The delegate is cleared only while it is still this controller, so another one that took over
// the palette keeps its place.
GMLayersPaletteController::~GMLayersPaletteController()
{
    for (const auto& connection : std::as_const(m_designConnections))
        disconnect(connection);
    if (m_palette && m_palette->delegate() == this)
        m_palette->setDelegate(nullptr);
}

GMLayersPaletteView* GMLayersPaletteController::layersPalette() const
{
    return m_palette;
}

// Setting the same design again changes nothing, but null always goes through, which empties the
// palette down to its two separators. The old selection is cleared while the old connections still
// stand, so the palette can follow that change too.
void GMLayersPaletteController::setDocTemplate(const std::shared_ptr<GMTemplate>& design)
{
    const auto previous = m_template.lock();
    if (design && previous == design)
        return;
    // The layer selected in the design shown before is no longer worked on here.
    if (previous)
        previous->selectLayer(nullptr);
    for (const auto& connection : std::as_const(m_designConnections))
        disconnect(connection);
    m_designConnections.clear();
    // Must be set before rebuild, which reads the design through docTemplate.
    m_template = design;
    if (design) {
        GMTemplate* source = design.get();
        const auto follow = [this] { followStack(); };
        m_designConnections << connect(source, &GMTemplate::layerInserted, this, follow)
                            << connect(source, &GMTemplate::layerRemoved, this, follow)
                            << connect(source, &GMTemplate::layerMoved, this, follow)
                            << connect(source, &GMTemplate::layersReset, this, [this] { rebuild(); })
                            << connect(source, &GMTemplate::layerIconChanged, this,
                                       [this](const GMLayerPtr& layer) { refreshIconForLayer(layer); })
                            << connect(source, &GMTemplate::photoPixelsArrived, this, [this] {
                                   // The signal names no layer, so the photo layer is looked up
                                   // when the pixels arrive.
                                   if (const auto design = docTemplate())
                                       refreshIconForLayer(design->imageLayer());
                               })
                            << connect(source, &GMTemplate::selectedLayerChanged, this,
                                       [this](const GMLayerPtr& layer) { designSelectionChanged(layer); });
    }
    rebuild();
}

// Sorts the layers into overlays, frames and photos, keeping the design's order within each group;
// a layer of no such kind is left out. Both null separators are present even around empty groups.
// For example, photo, frame, text becomes text, null, frame, null, photo.
QList<GMLayerPtr> GMLayersPaletteController::entriesForLayers(const QList<GMLayerPtr>& layers)
{
    QList<GMLayerPtr> overlays, frames, photos;
    for (const GMLayerPtr& layer : layers) {
        if (isPhoto(layer))
            photos << layer;
        else if (std::dynamic_pointer_cast<GMFrameLayer>(layer))
            frames << layer;
        else if (isOverlay(layer))
            overlays << layer;
    }
    return overlays + QList<GMLayerPtr>{nullptr} + frames + QList<GMLayerPtr>{nullptr} + photos;
}

// Tells the groups apart by the separators passed so far: none for overlays, one for frames. With
// text, logo, separator, frame, separator, photo the counts are 2 and 1; the photo comes after two
// separators and is counted in neither.
qsizetype GMLayersPaletteController::countOfEntries(bool frames) const
{
    if (!m_palette)
        return 0;
    qsizetype separators = 0;
    qsizetype count = 0;
    for (const auto& item : m_palette->items()) {
        if (!item->representedObject)
            ++separators;
        else if (separators == (frames ? 1 : 0))
            ++count;
    }
    return count;
}

qsizetype GMLayersPaletteController::countOfOverlays() const
{
    return countOfEntries(false);
}

qsizetype GMLayersPaletteController::countOfFrames() const
{
    return countOfEntries(true);
}

GMLayerPtr GMLayersPaletteController::selectedRepresentedObject() const
{
    const auto design = docTemplate();
    return design ? design->selectedLayer() : nullptr;
}

// The size is in device pixels. The result is null when the placeholder is needed and the size
// rounds to nothing.
QImage GMLayersPaletteController::iconForLayer(GMLayer& layer, const QSizeF& size)
{
    const auto picture = layer.icon();
    const QSizeF original = picture ? picture->originalSize() : QSizeF();
    const double w = original.width(), h = original.height();
    // Written as a negation so that NaN sizes also take this branch.
    if (!(w > 0 && h > 0)) {
        // No icon picture (a frame whose library record is gone): a colour
        // mat draws its own from the colour the design keeps; anything else
        // shows the placeholder.
        if (auto* mat = dynamic_cast<GMColorMatLayer*>(&layer))
            return mat->iconOfSize(size);
        const QSize pixels = size.toSize();
        if (pixels.isEmpty())
            return {};
        const QImage none = NamedImages::imageNamed(QStringLiteral("NoIcon"));
        if (none.isNull()) {
            QImage grey(pixels, QImage::Format_ARGB32_Premultiplied);
            grey.fill(QColor(200, 200, 200));
            return grey;
        }
        // Keeping the proportions can leave one side shorter than asked for.
        QImage scaled = none.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(1.0);
        return scaled;
    }
    // The centred square, in the picture's y-up pixels.
    const QRectF square = w >= h ? QRectF(w / 2 - h / 2, 0, h, h) : QRectF(0, h / 2 - w / 2, w, w);
    // A 300 by 200 picture gives a square of side 200 at x 50, y 0, so 50 is cut off at the left
    // and at the right.
    return picture->newCGImageOfSize(size, square);
}

// Draws the icon at the palette's pixel density, rounding up so that a fraction never loses a
// pixel: 76 at a ratio of 1.1 is 83.6, so 84. Without a palette it uses 76 at a ratio of 1.
std::shared_ptr<GMLayersPaletteItem> GMLayersPaletteController::itemForLayer(const GMLayerPtr& layer) const
{
    double ratio = 1.0;
    if (m_palette)
        ratio = m_palette->devicePixelRatioF();
    const QSizeF size = m_palette ? m_palette->model().iconSize : QSizeF(76, 76);
    QImage icon = layer ? iconForLayer(*layer, QSizeF(std::ceil(size.width() * ratio), std::ceil(size.height() * ratio)))
                        : QImage();
    // With the ratio set, an icon of 152 pixels at ratio 2 is laid out as 76 wide.
    if (!icon.isNull())
        icon.setDevicePixelRatio(ratio);
    return GMLayersPaletteItem::layerItem(layer, icon);
}

void GMLayersPaletteController::rebuild()
{
    if (!m_palette)
        return;
    const auto design = docTemplate();
    QList<GMLayersPaletteItemPtr> items;
    for (const GMLayerPtr& layer : entriesForLayers(design ? design->layers() : QList<GMLayerPtr>{}))
        items << (layer ? itemForLayer(layer) : GMLayersPaletteItem::separator());
    m_palette->setItems(items);
}

// Edits the palette in three steps: drop entries that left, insert new ones, then compare the
// order. Items that stay are kept, and a full rebuild happens only when the order still differs.
void GMLayersPaletteController::followStack()
{
    const auto design = docTemplate();
    if (!m_palette || !design)
        return;
    const QList<GMLayerPtr> wanted = entriesForLayers(design->layers());
    // Entries whose layer left the design go. A selected one hands the
    // selection on as when the user removes it: to the next icon on the
    // right, else the left; a selected photo giving way to another leaves
    // nothing selected, as when it is replaced in its place.
    for (qsizetype index = m_palette->items().size() - 1; index >= 0; --index) {
        // The loop runs from the end so that a removal doesn't shift the indexes still to be
        // visited. Separators have no layer and stay.
        const GMLayerPtr layer = m_palette->representedObjectAtIndex(index);
        if (!layer || wanted.contains(layer))
            continue;
        if (m_palette->selectedRepresentedObject() != layer || isPhoto(layer)) {
            m_palette->takeItemAtIndex(index);
            continue;
        }
        m_palette->forceRemoveItemAtIndex(index);
        // After the removal, index names the former right neighbour. Removing logo from text,
        // logo, separator leaves the separator at index 1, so the selection goes left to text.
        if (index == m_palette->items().size() || m_palette->typeOfItemAtIndex(index) != GMLayersPaletteItem::Layer)
            m_palette->selectIconLeftOf(index);
        m_palette->updateLayout();
    }
    // New layers come in at their place.
    for (qsizetype index = 0; index < wanted.size(); ++index) {
        // Going upwards means that all entries belonging before index are already in the palette
        // when a layer is inserted there.
        const GMLayerPtr& layer = wanted[index];
        if (layer && m_palette->indexOfRepresentedObject(layer.get()) < 0)
            m_palette->insertItem(itemForLayer(layer), index);
    }
    // The design's order (the palette's own moves are already in it).
    QList<GMLayerPtr> shown;
    for (const auto& item : m_palette->items())
        shown << item->representedObject;
    if (shown != wanted) {
        // Read before the rebuild, because the items are made anew and the selection has to be put
        // back on them.
        const GMLayerPtr selected = design->selectedLayer();
        rebuild();
        if (selected)
            m_palette->setSelectedRepresentedObject(selected);
    }
}

// Null is ignored, so this can't be used to clear the selection.
void GMLayersPaletteController::selectLayer(const GMLayerPtr& layer)
{
    if (m_palette && layer)
        m_palette->setSelectedRepresentedObject(layer);
}

bool GMLayersPaletteController::removeLayer(const GMLayerPtr& layer)
{
    if (!m_palette || !layer)
        return false;
    return m_palette->removeItemAtIndex(m_palette->indexOfRepresentedObject(layer.get()));
}

// Only the icon of the freshly made item is used; the palette keeps its own item object.
void GMLayersPaletteController::refreshIconForLayer(const GMLayerPtr& layer)
{
    if (!m_palette || !layer)
        return;
    if (const auto item = m_palette->itemForRepresentedObject(layer.get())) {
        item->icon = itemForLayer(layer)->icon;
        m_palette->updateIconForItem(item);
    }
}

// The comparison stops the round trip: a selection that began in the palette is not sent back to
// it.
void GMLayersPaletteController::designSelectionChanged(const GMLayerPtr& layer)
{
    if (m_palette && m_palette->selectedRepresentedObject() != layer) {
        if (layer)
            m_palette->setSelectedRepresentedObject(layer);
        else
            m_palette->clearSelection();
    }
    // Emitted even when the palette already shows the selection, so listeners also hear of changes
    // that began there.
    emit layerSelected(this);
}

void GMLayersPaletteController::showFrameInLibrary(const std::shared_ptr<GMFrameLayer>& layer)
{
    emit showFrameInLibraryRequested(layer);
}

void GMLayersPaletteController::removeLayerWithMenuItem(qsizetype index)
{
    if (!m_palette || isPhoto(m_palette->representedObjectAtIndex(index)))
        return;
    m_palette->removeItemAtIndex(index);
}

// ---- Delegate ----

void GMLayersPaletteController::selectedObject(const GMLayerPtr& object, qsizetype)
{
    // The design tells the change back (designSelectionChanged), once.
    if (const auto design = docTemplate())
        design->selectLayer(object);
}

// Separators and photos can't be deleted. Without a design there is no drawing to wait for, so
// other entries may go.
bool GMLayersPaletteController::willDeleteObject(const GMLayerPtr& object, qsizetype)
{
    if (!object || isPhoto(object))
        return false;
    // The design ignores stack edits while it draws; refuse here so the
    // palette keeps showing what the design holds.
    const auto design = docTemplate();
    return !(design && design->isDrawing());
}

void GMLayersPaletteController::deletedObject(const GMLayerPtr& object, qsizetype)
{
    if (!object)
        return;
    if (const auto design = docTemplate())
        design->removeLayer(object);
}

// Works with positions in the design's stack, not the palette's indexes, which also count
// separators and follow the regrouped order. Returns true only if the layer ended where the target
// stood, or if there is no design.
bool GMLayersPaletteController::moveItemFromIndex(qsizetype, qsizetype, const GMLayerPtr& object,
                                                  const GMLayerPtr& toObject)
{
    const auto design = docTemplate();
    if (!design)
        return true;
    // Taken before the move, which can shift the target layer. In photo, A, B, moving A to B has
    // target 2, and photo, B, A then counts as success.
    const qsizetype target = design->layers().indexOf(toObject);
    if (design->isDrawing() || !object || target < 0 || !design->layers().contains(object))
        return false;
    design->moveLayer(object, toObject);
    return design->layers().indexOf(object) == target;
}

// The menu has no parent, so the caller has to dispose of it. For a photo or a separator it is
// returned empty, not null.
QMenu* GMLayersPaletteController::menuForRepresentedObject(const GMLayerPtr& object, qsizetype index)
{
    auto* menu = new QMenu;
    if (auto frame = std::dynamic_pointer_cast<GMFrameLayer>(object)) {
        QAction* show = menu->addAction(tr("Show frame in Library"));
        QPointer<GMLayersPaletteController> self = this;
        // Held weakly so that an open menu doesn't keep a removed frame alive; the request then
        // carries null.
        std::weak_ptr<GMFrameLayer> weakFrame = frame;
        // The connection's context is the menu, which may outlive the controller, hence the
        // guarded pointer.
        connect(show, &QAction::triggered, menu, [self, weakFrame] {
            if (self)
                self->showFrameInLibrary(weakFrame.lock());
        });
        menu->addSeparator();
    }
    if (object && !isPhoto(object)) {
        QAction* remove = menu->addAction(tr("Remove layer"));
        QPointer<GMLayersPaletteController> self = this;
        connect(remove, &QAction::triggered, menu, [self, index] {
            if (self)
                self->removeLayerWithMenuItem(index);
        });
    }
    return menu;
}

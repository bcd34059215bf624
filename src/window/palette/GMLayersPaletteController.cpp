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

GMLayersPaletteController::~GMLayersPaletteController()
{
    if (m_palette && m_palette->delegate() == this)
        m_palette->setDelegate(nullptr);
}

GMLayersPaletteView* GMLayersPaletteController::layersPalette() const
{
    return m_palette;
}

QImage GMLayersPaletteController::iconForLayer(GMLayer& layer, const QSizeF& size)
{
    const auto picture = layer.icon();
    const QSizeF original = picture ? picture->originalSize() : QSizeF();
    const double w = original.width(), h = original.height();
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
        QImage scaled = none.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(1.0);
        return scaled;
    }
    // The centred square, in the picture's y-up pixels.
    const QRectF square = w >= h ? QRectF(w / 2 - h / 2, 0, h, h) : QRectF(0, h / 2 - w / 2, w, w);
    return picture->newCGImageOfSize(size, square);
}

std::shared_ptr<GMLayersPaletteItem> GMLayersPaletteController::itemForLayer(const GMLayerPtr& layer) const
{
    double ratio = 1.0;
    if (m_palette)
        ratio = m_palette->devicePixelRatioF();
    const QSizeF size = m_palette ? m_palette->model().iconSize : QSizeF(76, 76);
    QImage icon = layer ? iconForLayer(*layer, QSizeF(std::ceil(size.width() * ratio), std::ceil(size.height() * ratio)))
                        : QImage();
    if (!icon.isNull())
        icon.setDevicePixelRatio(ratio);
    return GMLayersPaletteItem::layerItem(layer, icon);
}

void GMLayersPaletteController::buildEmptyPalette()
{
    if (m_palette)
        m_palette->setItems({GMLayersPaletteItem::separator(), GMLayersPaletteItem::separator()});
    m_countOfOverlays = 0;
    m_countOfFrames = 0;
}

void GMLayersPaletteController::setImageLayer(const std::shared_ptr<GMImageLayer>& layer)
{
    if (!m_palette || !layer)
        return;
    m_palette->replaceItemAtIndex(m_countOfFrames + m_countOfOverlays + 2, itemForLayer(layer));
}

void GMLayersPaletteController::addFrameLayer(const GMLayerPtr& layer)
{
    if (!m_palette || !layer)
        return;
    m_palette->insertItem(itemForLayer(layer), m_countOfOverlays + 1);
    ++m_countOfFrames;
}

void GMLayersPaletteController::addOverlayLayer(const GMLayerPtr& layer)
{
    if (!m_palette || !layer)
        return;
    m_palette->insertItem(itemForLayer(layer), 0);
    ++m_countOfOverlays;
}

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

void GMLayersPaletteController::refreshIconForLayer(const GMLayerPtr& layer)
{
    if (!m_palette || !layer)
        return;
    if (const auto item = m_palette->itemForRepresentedObject(layer.get())) {
        item->icon = itemForLayer(layer)->icon;
        m_palette->updateIconForItem(item);
    }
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
    const GMLayerPtr previous = m_selected.lock();
    if (previous == object)
        return;
    if (previous)
        previous->setIsSelected(false);
    m_selected = object;
    if (object)
        object->setIsSelected(true);
    emit layerSelected(this);
}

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
    if (object->isFrameLayer())
        --m_countOfFrames;
    else if (isOverlay(object))
        --m_countOfOverlays;
    if (const auto design = docTemplate())
        design->removeLayer(object);
}

bool GMLayersPaletteController::moveItemFromIndex(qsizetype, qsizetype, const GMLayerPtr& object,
                                                  const GMLayerPtr& toObject)
{
    const auto design = docTemplate();
    if (!design)
        return true;
    const qsizetype target = design->layers().indexOf(toObject);
    if (design->isDrawing() || !object || target < 0 || !design->layers().contains(object))
        return false;
    design->moveLayer(object, toObject);
    return design->layers().indexOf(object) == target;
}

QMenu* GMLayersPaletteController::menuForRepresentedObject(const GMLayerPtr& object, qsizetype index)
{
    auto* menu = new QMenu;
    if (auto frame = std::dynamic_pointer_cast<GMFrameLayer>(object)) {
        QAction* show = menu->addAction(tr("Show frame in Library"));
        QPointer<GMLayersPaletteController> self = this;
        std::weak_ptr<GMFrameLayer> weakFrame = frame;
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

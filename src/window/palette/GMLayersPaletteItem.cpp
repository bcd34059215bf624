/*
 * Builds palette entries; every call makes a new item, so code that compares item pointers can
 * tell two separators apart.
 */
#include "GMLayersPaletteItem.h"

std::shared_ptr<GMLayersPaletteItem> GMLayersPaletteItem::separator()
{
    return std::make_shared<GMLayersPaletteItem>();
}

std::shared_ptr<GMLayersPaletteItem> GMLayersPaletteItem::layerItem(GMLayerPtr layer, QImage icon)
{
    auto item = std::make_shared<GMLayersPaletteItem>();
    item->type = Layer;
    item->icon = std::move(icon);
    item->representedObject = std::move(layer);
    return item;
}

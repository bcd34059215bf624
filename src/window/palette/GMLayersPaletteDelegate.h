#pragma once

#include "GMLayer.h"

class QMenu;

// What the layers palette asks of its controller. The object passed is the
// entry's layer (null for a separator), the index the entry's place.
class GMLayersPaletteDelegate {
public:
    virtual ~GMLayersPaletteDelegate() = default;

    // The selection changed; a null object and index -1 when nothing is selected any more.
    virtual void selectedObject(const GMLayerPtr& object, qsizetype index) = 0;
    // Whether the entry may be removed (and dragged out of the strip).
    virtual bool willDeleteObject(const GMLayerPtr& object, qsizetype index) = 0;
    virtual void deletedObject(const GMLayerPtr& object, qsizetype index) = 0;
    // The entry at `from` moved to `to`; object was at `from`, toObject at `to`
    // before the move. False when the design refused the move: the palette then
    // puts the entry back.
    virtual bool moveItemFromIndex(qsizetype from, qsizetype to, const GMLayerPtr& object,
                                   const GMLayerPtr& toObject) = 0;
    // A new menu for the entry (owned by the caller), or null for none.
    virtual QMenu* menuForRepresentedObject(const GMLayerPtr& object, qsizetype index) = 0;
};

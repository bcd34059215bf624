/*
 * Assembles the frame library's object model from six entity descriptions on the first call and
 * returns the same shared, immutable model afterwards, with the language guaranteeing that
 * concurrent first calls build it once.
 */
#include "FramesModel.h"

#include "_Frame.h"
#include "_FrameAttribute.h"
#include "_FrameCollection.h"
#include "_FrameImage.h"
#include "_FrameSet.h"
#include "_FrameType.h"

std::shared_ptr<const ObjectModel> FramesModel()
{
    static const std::shared_ptr<const ObjectModel> model = [] {
        std::vector<EntityDescription> entities;
        // Descriptions refer to one another by entity name, so a new record class has to be added
        // to this list.
        entities.push_back(_FrameCollection::entityDescription());
        entities.push_back(_FrameSet::entityDescription());
        entities.push_back(_Frame::entityDescription());
        entities.push_back(_FrameAttribute::entityDescription());
        entities.push_back(_FrameImage::entityDescription());
        entities.push_back(_FrameType::entityDescription());
        return std::make_shared<const ObjectModel>(std::move(entities));
    }();
    return model;
}

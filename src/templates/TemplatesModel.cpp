/*
 * Builds the object model from the Variation and Tag entities on the first call and returns that
 * same shared, constant instance ever after.
 */
#include "TemplatesModel.h"

#include "_Tag.h"
#include "_Variation.h"

std::shared_ptr<const ObjectModel> TemplatesModel()
{
    static const std::shared_ptr<const ObjectModel> model = [] {
        std::vector<EntityDescription> entities;
        entities.push_back(_Variation::entityDescription());
        entities.push_back(_Tag::entityDescription());
        return std::make_shared<const ObjectModel>(std::move(entities));
    }();
    return model;
}

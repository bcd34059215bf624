#pragma once

#include "ObjectModel.h"

#include <memory>

// The model of the templates and variations stores: variations (a name, the
// archived design, an icon) and the tags they carry.
std::shared_ptr<const ObjectModel> TemplatesModel();

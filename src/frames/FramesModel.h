#pragma once

#include "ObjectModel.h"

#include <memory>

// The frame library's model: collections hold sets, sets hold frames, frames
// hold typed attributes (deleting cascades down that chain); frame images are
// shared by attributes and icons, whose references are cleared when an image
// record goes; frame types are shared by frames.
std::shared_ptr<const ObjectModel> FramesModel();

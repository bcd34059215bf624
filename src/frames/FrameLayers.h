#pragma once

#include "GMFrameLayer.h"

class Frame;

// The frame layers seen from the library: a layer for a Frame record, the
// record behind a layer, and the hooks that let records draw their icons and
// designs find their frames again when read back.

// A layer of the class the frame's type names, loaded; null for a null frame
// or any other type.
std::shared_ptr<GMFrameLayer> FrameLayerFromFrame(Frame* frame);
// The engine's view of the record (null for null).
GMLibraryFramePtr LibraryFrameForRecord(Frame* frame);
// The record a layer was made from; null when it was made otherwise or its
// frame is no longer in the library.
Frame* FrameRecordOfLayer(const GMFrameLayer& layer);

// Installs the icon drawing of Frame::buildIcon and the frame lookup used when
// designs are decoded (in the application's library context).
void InstallFrameLayerHooks();

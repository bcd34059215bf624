#pragma once

#include "GMFrameLayer.h"

class Frame;
class ManagedObjectContext;

// The frame layers seen from the library: a layer for a Frame record, the
// record behind a layer, and the lookup that lets designs read back find
// their frames in a library.

// A layer of the class the frame's type names, loaded; null for a null frame
// or any other type.
std::shared_ptr<GMFrameLayer> FrameLayerFromFrame(Frame* frame);
// The engine's view of the record (null for null).
GMLibraryFramePtr LibraryFrameForRecord(Frame* frame);
// The record a layer was made from; null when it was made otherwise or its
// frame is no longer in the library.
Frame* FrameRecordOfLayer(const GMFrameLayer& layer);

// Finds frames by GUID among the records of the library context, for decoding
// designs (GMTemplate::templateFromVariation); empty for a null context.
GMLibraryFrameLookup LibraryFrameLookup(ManagedObjectContext* library);


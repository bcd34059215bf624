#pragma once

#include <QtGlobal>

class QThreadPool;

// Limits for decoding pictures from outside, shared by every reader.
namespace ImageDecoding {

// Megabytes one decoded picture may take: about 750 megapixels of ARGB, far
// above Qt's own default of 128 (32 megapixels), which refuses many photos.
constexpr int kAllocationLimitMB = 3000;

// The largest picture file read into memory.
constexpr qint64 kMaxFileBytes = qint64(kAllocationLimitMB) << 20;

// Raises Qt's image reader allocation limit to kAllocationLimitMB, for every
// QImageReader, QImage::fromData and QImage::load from then on. The
// application calls it once at start-up, before any picture is decoded; the
// photo loaders call it too. Safe to call more than once, from any thread.
void raiseAllocationLimit();

// The threads photos are decoded on in parallel (and their pixels given back
// on). Qt 6.4's own image operations (scaling, conversions, some fills) run
// on the global pool and wait for it, also on the main thread: a decode
// keeping that pool busy would hold up the window, so decodes keep to a pool
// of their own. Made on first use; never destroyed.
QThreadPool* pool();

} // namespace ImageDecoding

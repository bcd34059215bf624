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

// The threads a photo is decoded on in parallel: the program's pool for the
// calling thread's kind of work (WorkerThreads), so the screen's rendition of
// a photo decodes ahead of the whole photo, and never on Qt's pool, which the
// window's painting waits for.
QThreadPool* pool();

} // namespace ImageDecoding

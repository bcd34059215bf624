#pragma once

// Prepares exiv2 once per process for use from any thread: its log is muted
// (every error reaches the caller as an exception instead) and the XMP toolkit
// is started with a lock, so XMP can be parsed and written on a worker while
// the main thread reads another photo. Call before any exiv2 work.
void InitializeExiv2();

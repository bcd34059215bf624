#pragma once

#include <cstddef>

// Large buffers (photos, their files, export bitmaps) are written once from
// end to end. Asking for huge pages spares most of the page faults of that
// first write, which on some systems cost more than the decode itself.
namespace LargeMemory {

// The size of a huge page.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Asks the system to back the whole huge pages inside [data, data + bytes)
// with huge pages; a buffer smaller than two of them is left as it is. Call
// it before the buffer is first written; it never changes the contents and
// does nothing where the system has no huge pages.
void preferHugePages(void* data, std::size_t bytes);

} // namespace LargeMemory

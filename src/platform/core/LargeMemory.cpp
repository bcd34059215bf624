#include "LargeMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace LargeMemory {

void preferHugePages(void* data, std::size_t bytes)
{
    if (!data || bytes < 2 * kHugePageBytes)
        return;
    // Only whole huge pages can be backed by one; the advice applies to the
    // aligned part of the buffer.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::uintptr_t end = (start + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace LargeMemory

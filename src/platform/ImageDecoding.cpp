#include "ImageDecoding.h"

#include <QImageReader>

#include <mutex>

namespace ImageDecoding {

void raiseAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // 0 means no limit at all; keep that if someone chose it.
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kAllocationLimitMB)
            QImageReader::setAllocationLimit(kAllocationLimitMB);
    });
}

} // namespace ImageDecoding

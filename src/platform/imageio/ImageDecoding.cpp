#include "ImageDecoding.h"

#include "WorkerThreads.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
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

QThreadPool* pool()
{
    return WorkerThreads::poolForCurrentThread();
}

} // namespace ImageDecoding

#include "ImageDecoding.h"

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
    static QThreadPool* decoding = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        made->setObjectName(QStringLiteral("Photo decoding"));
        // Decodes still queued or running when the application object goes
        // away would run on into the program's exit, while the libraries they
        // use are torn down: the queue is dropped and the running ones awaited.
        qAddPostRoutine([] {
            pool()->clear();
            pool()->waitForDone();
        });
        return made;
    }();
    return decoding;
}

} // namespace ImageDecoding

/*
 * Runs exiv2's global setup a single time, however many threads ask at once; the others wait until
 * it has finished.
 */
#include "Exiv2Setup.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace {

std::mutex g_xmpMutex;

void lockXmp(void*, bool lock)
{
    if (lock)
        g_xmpMutex.lock();
    else
        g_xmpMutex.unlock();
}

} // namespace

void InitializeExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
    });
}

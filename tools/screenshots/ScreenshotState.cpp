/*
 * Gathers the states as their static objects are constructed; the function-local list exists
 * before its first use, whichever source file is initialised first.
 */
#include "ScreenshotState.h"

namespace {
std::vector<const ScreenshotState*>& registry()
{
    static std::vector<const ScreenshotState*> states;
    return states;
}
} // namespace

ScreenshotState::ScreenshotState(const char* name, const char* description, Prepare prepare)
    : name(name), description(description), prepare(std::move(prepare))
{
    registry().push_back(this);
}

const std::vector<const ScreenshotState*>& ScreenshotState::all()
{
    return registry();
}

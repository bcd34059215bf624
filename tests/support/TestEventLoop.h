#pragma once

#include <functional>

// Waiting in the event loop of the running test.
namespace TestEventLoop {

// Runs the event loop until the condition holds; false when it still does not
// after the given time.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000);

} // namespace TestEventLoop

#pragma once

#include <functional>
#include <vector>

class ScreenshotContext;

// One named state of a window the screenshot tool pictures. A family of
// states lives in a source file of its own in this folder and registers each
// state with a static ScreenshotState:
//
//     static const ScreenshotState libraryFrames("library-frames", "frames of a set in LIBRARY",
//                                                [](ScreenshotContext& c) { ... });
//
// Every state starts afresh: the context opens the document window on the
// photo when the state first asks for it, and pictures that window unless the
// state names another one (setSubject). prepare() brings the window into the
// state, and the tool takes the picture once the window has settled; then
// whatever the state opened is closed. States run in the order they were
// registered.
class ScreenshotState {
public:
    using Prepare = std::function<void(ScreenshotContext& context)>;

    ScreenshotState(const char* name, const char* description, Prepare prepare);

    const char* name;
    const char* description;
    Prepare prepare;

    static const std::vector<const ScreenshotState*>& all();
};

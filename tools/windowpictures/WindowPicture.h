#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// Every small picture the windows use (toolbar and panel icons, badges,
// arrows, previews) is drawn by this tool at build time into the resource
// folder. A family of pictures lives in a source file of its own beside this
// one and registers each picture with a static WindowPicture:
//
//     static const WindowPicture frameIcon("Frame icon.png", [] { ... return image; });
//
// The file name is the resource name the program asks BundleResources for.
class WindowPicture {
public:
    using Draw = std::function<QImage()>;
    WindowPicture(const char* fileName, Draw draw);

    static const std::vector<std::pair<QString, Draw>>& all();
};

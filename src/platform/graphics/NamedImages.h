#pragma once

#include <QImage>
#include <QString>

// Pictures of the bundle by name, as the windows ask for them ("frame_wait",
// "layers_bar"): the resource of that name, or with ".png" added. When a
// "name@2x.png" exists it is preferred and marked with a device pixel ratio of
// 2, so it paints at the same size as the plain one. Decoded once and kept.
// A missing picture is a null image (callers draw without it). Main thread only.
class NamedImages {
public:
    static QImage imageNamed(const QString& name);
};

#pragma once

#include <QString>

#include <memory>

class QMImage;

// The pictures of library frames, decoded once and shared: every frame
// layer that shows a picture file gets an image of its own (its own crop,
// filters and renditions) over the same pixels, which are decoded once while
// any image holds them and freed with the last one. A file changed since
// (another size or date) is decoded anew. Thread-safe.
class GMFramePictures {
public:
    // An image of the picture file; null when the file gives no picture.
    static std::shared_ptr<QMImage> imageForFile(const QString& path);
};

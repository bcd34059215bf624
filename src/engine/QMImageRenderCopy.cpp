#include "QMImage.h"

// The name the frame layers use for the image engine's copyForRender().
std::shared_ptr<QMImage> QMImage::renderCopy() const { return copyForRender(); }

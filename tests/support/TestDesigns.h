#pragma once

// Designs made by the tests themselves.
#include "GMImageLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include <QImage>

#include <memory>

namespace TestDesigns {

// A design of a flat grey photo of the size and no frames: its framed size
// is the photo's size.
inline GMTemplatePtr photoOfSize(int width, int height)
{
    auto photo = std::make_shared<GMImageLayer>();
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::gray);
    photo->setImage(QMImage::initWithBitmapContext(pixels));
    auto design = GMTemplate::create();
    design->insertLayer(photo, 0);
    return design;
}

} // namespace TestDesigns

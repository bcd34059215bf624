#include "ImageExtras.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

QImage CreateCGImageFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QImage newCGImage(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.detach(); // never share pixels with the source
    return copy;
}

bool saveAsPNGAtPath(const QImage& image, const QString& path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    // Encoded in memory first: Qt's PNG writer leaks its row table when its
    // device fails mid-image, and the file is then written in one go.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(image))
        return false;
    QSaveFile file(path);
    // Unbuffered, so a short write is seen here instead of being lost when a
    // buffered file commits.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(png) != png.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage imageWithSize(const QSizeF& size, const QColorSpace& colorSpace,
                     const std::function<void(DrawingContext&)>& drawingBlock)
{
    if (!colorSpace.isValid() || !(size.width() >= 1) || !(size.height() >= 1))
        return {};
    QImage image(int(size.width()), int(size.height()), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    image.setColorSpace(colorSpace);
    if (drawingBlock) {
        DrawingContext context(image);
        drawingBlock(context);
    }
    return image;
}

QRectF qm_bounds(const QImage& image)
{
    return QRectF(QPointF(0, 0), image.deviceIndependentSize());
}

void drawCenteredOnPoint(DrawingContext& context, const QImage& image, const QPointF& point,
                         DrawingContext::BlendMode operation, double fraction)
{
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    context.save();
    context.setBlendMode(operation);
    context.setAlpha(context.alpha() * fraction);
    context.drawImage(QRectF(point - QPointF(size.width() / 2, size.height() / 2), size), image);
    context.restore();
}

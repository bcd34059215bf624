#include "QMRPixelFunctions.h"

#include "ImageResampling.h"
#include <QList>
#include <QPainter>
#include "ParallelWork.h"

#include <QTransform>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
constexpr std::size_t kAlignment = 4096;

void logInitError()
{
    qWarning("INIT ERROR: %zd", static_cast<std::ptrdiff_t>(kQMRMemoryAllocationError));
}

QColorSpace rgbOrSRGB(const QColorSpace& space)
{
    // Every colour space Qt 6.4 can hold is an RGB one.
    if (space.isValid())
        return space;
    return QColorSpace(QColorSpace::SRgb);
}

// A QImage over a buffer's rows, without copying; valid while the rows live.
QImage wrap(const QMRBuffer& buffer)
{
    return QImage(buffer.data, int(buffer.width), int(buffer.height), buffer.rowBytes, kFormat);
}

// A quarter turn (clockwise when clockwise is true) of 32-bit pixels, in tiles
// so reads and writes both stay in cache, with bands of destination rows spread
// over the thread pool. Several times faster than a plain transform on large
// photos, whose turn otherwise costs as much as a third of the decode.
QImage quarterTurn(const QImage& source, bool clockwise)
{
    const int sw = source.width();
    const int sh = source.height();
    QImage turned(sh, sw, kFormat);
    if (turned.isNull())
        return turned;
    const uchar* srcBits = source.constBits();
    const qsizetype srcStride = source.bytesPerLine();
    uchar* dstBits = turned.bits();
    const qsizetype dstStride = turned.bytesPerLine();
    constexpr int kTile = 32;
    constexpr int kBand = 256; // destination rows per task

    const auto turnBand = [&](int band) {
        const int dyBegin = band * kBand;
        const int dyEnd = std::min(sw, dyBegin + kBand);
        for (int ty = 0; ty < sh; ty += kTile) {
            const int tyEnd = std::min(sh, ty + kTile);
            for (int tx = dyBegin; tx < dyEnd; tx += kTile) {
                const int txEnd = std::min(dyEnd, tx + kTile);
                // Destination row dy is source column x (clockwise) or column sw-1-dy.
                for (int dy = tx; dy < txEnd; ++dy) {
                    const int x = clockwise ? dy : sw - 1 - dy;
                    auto* dst = reinterpret_cast<quint32*>(dstBits + dy * dstStride);
                    for (int y = ty; y < tyEnd; ++y) {
                        const quint32 pixel = reinterpret_cast<const quint32*>(srcBits + y * srcStride)[x];
                        dst[clockwise ? sh - 1 - y : y] = pixel;
                    }
                }
            }
        }
    };
    const int bands = (sw + kBand - 1) / kBand;
    if (qsizetype(sw) * sh < 1'000'000) {
        for (int band = 0; band < bands; ++band)
            turnBand(band);
    } else {
        RunInParallel(bands, 1, [&](int first, int last) {
            for (int band = first; band < last; ++band)
                turnBand(band);
        });
    }
    return turned;
}

} // namespace

QImage QMR_CreateBitmapContextWithSize(const QColorSpace& colorSpace, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, kFormat);
    if (image.isNull()) {
        logInitError();
        return {};
    }
    image.fill(Qt::transparent);
    image.setColorSpace(rgbOrSRGB(colorSpace));
    return image;
}

QImage QMR_CreateBitmapContextFromCGImage(const QImage& source)
{
    if (source.isNull())
        return {};
    QImage image = source.convertToFormat(kFormat);
    if (image.isNull()) {
        logInitError();
        return {};
    }
    image.setColorSpace(rgbOrSRGB(source.colorSpace()));
    return image;
}

int QMR_vImageBuffer_InitWithBitmapContext(QMRBuffer* buffer, const QImage& bitmap)
{
    // The buffer may be used to read only; constBits keeps the image unshared.
    buffer->data = const_cast<uchar*>(bitmap.constBits());
    buffer->height = bitmap.height();
    buffer->width = bitmap.width();
    buffer->rowBytes = bitmap.bytesPerLine();
    return 0;
}

QImage QMR_CreateRotatedBitmapContext(const QImage& bitmap, std::uint8_t rotationConstant)
{
    if (rotationConstant == 0 || bitmap.isNull())
        return bitmap;
    if (rotationConstant > 3) {
        qWarning("ROTATE ERROR: %zd", static_cast<std::ptrdiff_t>(kQMRInvalidParameterError));
        return {};
    }
    // Constants count anticlockwise quarter turns: 3 is a quarter turn
    // clockwise, 1 three quarters clockwise.
    const QImage source = bitmap.format() == kFormat ? bitmap : bitmap.convertToFormat(kFormat);
    QImage turned = rotationConstant == 2 ? source.mirrored(true, true) : quarterTurn(source, rotationConstant == 3);
    if (turned.isNull()) {
        logInitError();
        return {};
    }
    turned.setColorSpace(bitmap.colorSpace());
    return turned;
}

QImage QMR_CreateContextByScalingVImage(const QMRBuffer& source, const QImage& bitmap, bool highQuality,
                                        double width, double height)
{
    Q_UNUSED(highQuality); // both qualities use area-averaging / bilinear resampling
    const double w = std::trunc(width);
    const double h = std::trunc(height);
    if (!(w >= 1 && h >= 1) || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()
        || source.data == nullptr || source.width <= 0 || source.height <= 0) {
        qWarning("Scale ERROR: %zd", static_cast<std::ptrdiff_t>(kQMRInvalidParameterError));
        return {};
    }
    // A whole bitmap at its own size needs no new pixels: share them (QImage
    // copies on write), which saves a full copy of the photo in every export.
    const bool wholeBitmap = source.data == bitmap.constBits() && source.width == bitmap.width()
        && source.height == bitmap.height() && source.rowBytes == bitmap.bytesPerLine();
    if (wholeBitmap && int(w) == bitmap.width() && int(h) == bitmap.height() && bitmap.format() == kFormat
        && bitmap.colorSpace() == rgbOrSRGB(bitmap.colorSpace()))
        return bitmap;
    const QImage view = wrap(source);
    QImage scaled;
    if (int(w) == view.width() && int(h) == view.height() && bitmap.format() == kFormat && source.data >= bitmap.constBits()
        && source.data < bitmap.constBits() + bitmap.sizeInBytes()) {
        // A part of the bitmap at its own size: a read-only view of those
        // pixels that keeps the bitmap alive, never a copy of the photo.
        QImage shared(static_cast<const uchar*>(source.data), int(w), int(h), source.rowBytes, kFormat,
                      [](void* kept) { delete static_cast<QImage*>(kept); }, new QImage(bitmap));
        shared.setColorSpace(rgbOrSRGB(bitmap.colorSpace()));
        return shared;
    }
    if (int(w) == view.width() && int(h) == view.height())
        scaled = view.copy();
    else
        scaled = ImageResampling::scaled(view, QSize(int(w), int(h)));
    if (scaled.isNull()) {
        logInitError();
        return {};
    }
    if (scaled.format() != kFormat)
        scaled.convertTo(kFormat);
    scaled.setColorSpace(rgbOrSRGB(bitmap.colorSpace()));
    return scaled;
}

QImage QMR_CreateScaledAndCroppedBitmapContext(const QImage& bitmap, bool highQuality, double width,
                                               double height, const QRect& crop)
{
    if (bitmap.isNull())
        return {};
    QMRBuffer buffer;
    QMR_vImageBuffer_InitWithBitmapContext(&buffer, bitmap);
    QMR_vImageBuffer_Crop(&buffer, crop);
    return QMR_CreateContextByScalingVImage(buffer, bitmap, highQuality, width, height);
}

QImage QMR_CreateScaledBitmapContext(const QImage& bitmap, bool highQuality, double width, double height)
{
    if (bitmap.isNull())
        return {};
    QMRBuffer buffer;
    QMR_vImageBuffer_InitWithBitmapContext(&buffer, bitmap);
    return QMR_CreateContextByScalingVImage(buffer, bitmap, highQuality, width, height);
}

void QMR_vImageBuffer_Crop(QMRBuffer* buffer, const QRect& rect)
{
    // Clamped to the buffer, so a rectangle that overruns never reads past it.
    const QRect bounds(0, 0, int(buffer->width), int(buffer->height));
    const QRect r = rect.intersected(bounds);
    if (r.isEmpty()) {
        buffer->width = 0;
        buffer->height = 0;
        return;
    }
    buffer->data += qsizetype(r.y()) * buffer->rowBytes + qsizetype(r.x()) * 4;
    buffer->width = r.width();
    buffer->height = r.height();
}

std::ptrdiff_t QMR_vImageBuffer_Init(QMRBuffer* buffer, qsizetype height, qsizetype width, int bitsPerPixel)
{
    *buffer = {};
    if (height <= 0 || width <= 0 || bitsPerPixel <= 0)
        return kQMRInvalidParameterError;
    const qsizetype rowBytes = width * bitsPerPixel / 8;
    const std::size_t size = (std::size_t(rowBytes) * std::size_t(height) + kAlignment - 1) / kAlignment * kAlignment;
    void* memory = std::aligned_alloc(kAlignment, size);
    if (!memory) {
        logInitError();
        return kQMRMemoryAllocationError;
    }
    buffer->data = static_cast<uchar*>(memory);
    buffer->height = height;
    buffer->width = width;
    buffer->rowBytes = rowBytes;
    return 0;
}

void QMR_vImageBuffer_Free(QMRBuffer* buffer)
{
    std::free(buffer->data);
    *buffer = {};
}

QImage QMR_vImageCreateBitmapContext(QMRBuffer* buffer, const QColorSpace& colorSpace, std::ptrdiff_t* error)
{
    if (buffer->data == nullptr || buffer->width <= 0 || buffer->height <= 0 || buffer->rowBytes < buffer->width * 4) {
        if (error)
            *error = kQMRInvalidImageFormatError;
        return {};
    }
    QImage image(buffer->data, int(buffer->width), int(buffer->height), buffer->rowBytes, kFormat,
                 [](void* memory) { std::free(memory); }, buffer->data);
    if (image.isNull()) {
        if (error)
            *error = kQMRInvalidImageFormatError;
        return {};
    }
    image.setColorSpace(rgbOrSRGB(colorSpace));
    *buffer = {}; // the image owns the memory now
    if (error)
        *error = 0;
    return image;
}

QRect QMR_CropRectForFractions(int width, int height, double left, double top, double right, double bottom)
{
    // Each edge is rounded on its own (halves to even), then the size is cut
    // back so x + w and y + h stay inside the image.
    // A crop fraction that is not a number counts as no crop on that side.
    const auto clampTo = [](double v, int max) { return std::isnan(v) ? 0 : int(std::clamp(v, 0.0, double(max))); };
    const auto fraction = [](double f) { return std::isfinite(f) ? f : 0.0; };
    left = fraction(left);
    top = fraction(top);
    right = fraction(right);
    bottom = fraction(bottom);
    const int x = clampTo(std::nearbyint(width * left), width);
    const int y = clampTo(std::nearbyint(height * top), height);
    const int w = std::min(clampTo(std::nearbyint((1.0 - left - right) * width), width), width - x);
    const int h = std::min(clampTo(std::nearbyint((1.0 - top - bottom) * height), height), height - y);
    return QRect(x, y, w, h);
}

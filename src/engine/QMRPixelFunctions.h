#pragma once

#include <QColorSpace>
#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

// Pixel helpers of the image engine. Every bitmap they make is
// QImage::Format_ARGB32_Premultiplied (8 bits per component, alpha first in a
// 32-bit word). A failure answers a null QImage and logs one line:
// "INIT ERROR: -21771" when pixel memory cannot be allocated,
// "ROTATE ERROR: %zd" / "Scale ERROR: %zd" when the pixel operation fails.
// Rotation constants count counter-clockwise quarter turns, as the kit's
// GMRotationToVImageRotation answers them: 0 none, 1 270 degrees clockwise,
// 2 180 degrees, 3 90 degrees clockwise.

// A raw view of pixel rows (no ownership unless made by QMR_vImageBuffer_Init).
struct QMRBuffer {
    uchar* data = nullptr;
    qsizetype height = 0;
    qsizetype width = 0;
    qsizetype rowBytes = 0;
};

inline constexpr std::ptrdiff_t kQMRMemoryAllocationError = -21771;
inline constexpr std::ptrdiff_t kQMRInvalidParameterError = -21773;
inline constexpr std::ptrdiff_t kQMRInvalidImageFormatError = -21778;

// A new transparent bitmap; an invalid colour space means sRGB.
QImage QMR_CreateBitmapContextWithSize(const QColorSpace& colorSpace, int width, int height);
// The image as premultiplied ARGB32, keeping an RGB colour space (else sRGB).
QImage QMR_CreateBitmapContextFromCGImage(const QImage& image);
// Describes the bitmap's memory without copying it.
int QMR_vImageBuffer_InitWithBitmapContext(QMRBuffer* buffer, const QImage& bitmap);
// The bitmap turned by the rotation constant; constant 0 answers the same bitmap.
QImage QMR_CreateRotatedBitmapContext(const QImage& bitmap, std::uint8_t rotationConstant);
// The pixels of source (described over bitmap's memory) scaled to width x height
// (truncated to whole pixels). highQuality uses the best resampling.
QImage QMR_CreateContextByScalingVImage(const QMRBuffer& source, const QImage& bitmap, bool highQuality,
                                        double width, double height);
// The crop rectangle (pixels, rows counted from the top) of bitmap scaled to width x height.
QImage QMR_CreateScaledAndCroppedBitmapContext(const QImage& bitmap, bool highQuality, double width,
                                               double height, const QRect& crop);
// The whole bitmap scaled to width x height.
QImage QMR_CreateScaledBitmapContext(const QImage& bitmap, bool highQuality, double width, double height);
// Narrows the buffer to the rectangle (pixels, rows from the top) in place.
void QMR_vImageBuffer_Crop(QMRBuffer* buffer, const QRect& rect);
// Allocates own memory for width x height pixels; answers 0 or -21771.
std::ptrdiff_t QMR_vImageBuffer_Init(QMRBuffer* buffer, qsizetype height, qsizetype width, int bitsPerPixel);
// Frees memory made by QMR_vImageBuffer_Init.
void QMR_vImageBuffer_Free(QMRBuffer* buffer);
// A bitmap that takes over the buffer's memory (freed with the bitmap). Answers a
// null image and *error = -21778 when the buffer cannot back one.
QImage QMR_vImageCreateBitmapContext(QMRBuffer* buffer, const QColorSpace& colorSpace, std::ptrdiff_t* error);

// The crop rectangle (rows from the top) of a W x H image for the crop
// fractions, clamped so it never runs past the image's edges.
QRect QMR_CropRectForFractions(int width, int height, double left, double top, double right, double bottom);

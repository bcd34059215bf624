/*
 * Compresses rows of pixels to JPEG in memory by calling libjpeg directly. The image overload
 * picks a layout and passes its scan lines to the row overload, which does all the work.
 */
#include "LibjpegCompressor.h"

#include <cstdlib>

#include <jpeglib.h>

QByteArray LibjpegCompressor::compress(int width, int height, Layout layout,
                                       const std::function<const uchar*(int y)>& row, const Options& options)
{
    if (width < 1 || height < 1)
        return {};
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // Starting from null and 0 makes libjpeg allocate the buffer itself, which the caller must
    // then free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    if (layout == Layout::RGB) {
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
    } else {
        info.input_components = 4;
        // A QRgb is 0xAARRGGBB, so its bytes lie as B, G, R, A on little-endian machines and A, R,
        // G, B on big-endian ones.
        info.in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    }
    // The defaults for colour input: YCbCr, the luma at full resolution and
    // the chroma halved both ways (4:2:0).
    jpeg_set_defaults(&info);
    // Has to follow jpeg_set_defaults, which would overwrite the quality.
    jpeg_set_quality(&info, options.quality, TRUE);
    info.restart_in_rows = options.restartRows;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the bytes before the buffer is freed.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

QByteArray LibjpegCompressor::compress(const QImage& image, const Options& options)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return compress(image.width(), image.height(), Layout::QRgb32,
                        [&](int y) { return image.constScanLine(y); }, options);
    default: {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        return compress(rgb.width(), rgb.height(), Layout::RGB, [&](int y) { return rgb.constScanLine(y); },
                        options);
    }
    }
}

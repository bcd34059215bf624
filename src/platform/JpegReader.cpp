#include "JpegReader.h"

#include <QColorSpace>
#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace JpegReader {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {} // warnings of slightly damaged files are not reported

// Everything the decoder touches after setjmp lives here, so a longjmp out of
// libjpeg leaves no C++ object half-built on the stack.
struct Decode {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    QImage pixels;
    Result result = Result::Failed;
};

void run(Decode& d, const uchar* data, qint64 size, int maxMegabytes)
{
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = onError;
    d.error.base.emit_message = onMessage;
    jpeg_create_decompress(&d.info);
    if (setjmp(d.error.jump)) {
        jpeg_destroy_decompress(&d.info);
        return;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF); // ICC profile chunks
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d.info);
        return;
    }
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
        d.result = Result::NotJpeg;
        jpeg_destroy_decompress(&d.info);
        return;
    }
    const double megabytes = double(d.info.image_width) * double(d.info.image_height) * 4.0 / (1024.0 * 1024.0);
    if (maxMegabytes > 0 && megabytes > maxMegabytes) {
        d.result = Result::TooLarge;
        jpeg_destroy_decompress(&d.info);
        return;
    }
    d.info.out_color_space = JCS_EXT_BGRA; // Qt's ARGB32 byte order on little-endian, alpha 0xff
    d.pixels = QImage(int(d.info.image_width), int(d.info.image_height), QImage::Format_ARGB32_Premultiplied);
    if (d.pixels.isNull()) {
        d.result = Result::TooLarge;
        jpeg_destroy_decompress(&d.info);
        return;
    }
    jpeg_start_decompress(&d.info);
    JSAMPROW rows[16];
    while (d.info.output_scanline < d.info.output_height) {
        const int batch = int(std::min<JDIMENSION>(16, d.info.output_height - d.info.output_scanline));
        for (int i = 0; i < batch; ++i)
            rows[i] = d.pixels.scanLine(int(d.info.output_scanline) + i);
        jpeg_read_scanlines(&d.info, rows, JDIMENSION(batch));
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&d.info, &icc, &iccLength) && icc) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength)));
        std::free(icc);
        if (space.isValid())
            d.pixels.setColorSpace(space);
    }
    jpeg_finish_decompress(&d.info);
    jpeg_destroy_decompress(&d.info);
    d.result = Result::Decoded;
}

} // namespace

Result read(const QString& path, QImage* image, int maxMegabytes)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA rows are ARGB32 only on little-endian machines");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::Failed;
    const qint64 size = file.size();
    if (size < 4)
        return Result::NotJpeg;
    const uchar* data = file.map(0, size);
    QByteArray copy;
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    if (data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return Result::NotJpeg;
    auto decode = std::make_unique<Decode>();
    run(*decode, data, size, maxMegabytes);
    if (decode->result == Result::Decoded)
        *image = std::move(decode->pixels);
    return decode->result;
}

} // namespace JpegReader

#include "JpegReader.h"

#include <QColorSpace>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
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
    QImage strips[2];
    QFuture<void> pending; // the strip being written into pixels
    Result result = Result::Failed;
};

// Where the stored pixel (x, y) of a W x H image goes in the upright image,
// for each EXIF orientation: rows that stay rows are written whole (and
// reversed when mirrored); turned and transposed ones are written as columns,
// a strip of decoded rows at a time, so every write fills whole cache lines.
struct OrientedWriter {
    int orientation;
    int storedWidth;
    int storedHeight;
    QImage* upright;

    bool swapsAxes() const { return orientation >= 5 && orientation <= 8; }

    // Rows first..first+count-1 of the stored image, in strip.
    void write(const quint32* const* rows, int first, int count) const
    {
        const int w = storedWidth;
        const int h = storedHeight;
        if (!swapsAxes()) {
            const bool flipRows = orientation == 3 || orientation == 4;
            const bool mirrorRow = orientation == 2 || orientation == 3;
            for (int i = 0; i < count; ++i) {
                const int y = first + i;
                auto* dst = reinterpret_cast<quint32*>(upright->scanLine(flipRows ? h - 1 - y : y));
                if (mirrorRow)
                    for (int x = 0; x < w; ++x)
                        dst[w - 1 - x] = rows[i][x];
                else if (dst != rows[i])
                    std::memcpy(dst, rows[i], size_t(w) * 4);
            }
            return;
        }
        // 5 transpose (y, x), 6 quarter turn clockwise (h-1-y, x),
        // 7 transverse (h-1-y, w-1-x), 8 quarter turn anticlockwise (y, w-1-x).
        const bool reverseColumns = orientation == 6 || orientation == 7;
        const bool reverseRows = orientation == 7 || orientation == 8;
        uchar* const bits = upright->bits();
        const qsizetype stride = upright->bytesPerLine();
        constexpr int kTile = 32; // 32 x 32 pixel tiles: reads and writes both stay in cache
        for (int xb = 0; xb < w; xb += kTile) {
            const int xe = std::min(w, xb + kTile);
            for (int ib = 0; ib < count; ib += kTile) {
                const int ie = std::min(count, ib + kTile);
                for (int x = xb; x < xe; ++x) {
                    auto* dst = reinterpret_cast<quint32*>(bits + (reverseRows ? w - 1 - x : x) * stride);
                    if (reverseColumns) {
                        quint32* out = dst + (h - 1 - first);
                        for (int i = ib; i < ie; ++i)
                            out[-i] = rows[i][x];
                    } else {
                        quint32* out = dst + first;
                        for (int i = ib; i < ie; ++i)
                            out[i] = rows[i][x];
                    }
                }
            }
        }
    }
};

void run(Decode& d, const uchar* data, qint64 size, int maxMegabytes, int orientation)
{
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = onError;
    d.error.base.emit_message = onMessage;
    jpeg_create_decompress(&d.info);
    if (setjmp(d.error.jump)) {
        d.pending.waitForFinished();
        jpeg_destroy_decompress(&d.info);
        d.pixels = QImage();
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
    const int w = int(d.info.image_width);
    const int h = int(d.info.image_height);
    const OrientedWriter writer{orientation, w, h, &d.pixels};
    d.pixels = writer.swapsAxes() ? QImage(h, w, QImage::Format_ARGB32_Premultiplied)
                                  : QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // Rows that stay rows decode straight into place. Others go through two
    // strips: while one strip is written into the upright image on a worker,
    // the decoder fills the other, so the turn costs next to no time.
    const bool direct = orientation < 2 || orientation > 8;
    constexpr int kStrip = 128; // rows per strip: long runs per upright row keep turns cheap
    if (!direct) {
        d.strips[0] = QImage(w, kStrip, QImage::Format_ARGB32_Premultiplied);
        d.strips[1] = QImage(w, kStrip, QImage::Format_ARGB32_Premultiplied);
    }
    if (d.pixels.isNull() || (!direct && (d.strips[0].isNull() || d.strips[1].isNull()))) {
        d.result = Result::TooLarge;
        jpeg_destroy_decompress(&d.info);
        return;
    }
    jpeg_start_decompress(&d.info);
    int current = 0;
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        const int batch = std::min(kStrip, h - first);
        std::array<JSAMPROW, kStrip> rows{};
        for (int i = 0; i < batch; ++i)
            rows[size_t(i)] = direct ? d.pixels.scanLine(first + i) : d.strips[current].scanLine(i);
        int done = 0;
        while (done < batch) {
            const int got = int(jpeg_read_scanlines(&d.info, rows.data() + done, JDIMENSION(batch - done)));
            if (got <= 0) { // cannot happen with a memory source; never loop on it
                d.pending.waitForFinished();
                jpeg_destroy_decompress(&d.info);
                d.pixels = QImage();
                return;
            }
            done += got;
        }
        if (!direct) {
            d.pending.waitForFinished(); // the other strip is free again
            d.pending = QtConcurrent::run([writer, rows, first, batch] {
                writer.write(reinterpret_cast<const quint32* const*>(rows.data()), first, batch);
            });
            current ^= 1;
        }
    }
    d.pending.waitForFinished();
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

Result read(const QString& path, QImage* image, int maxMegabytes, int orientation)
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
    run(*decode, data, size, maxMegabytes, orientation);
    if (decode->result == Result::Decoded)
        *image = std::move(decode->pixels);
    return decode->result;
}

} // namespace JpegReader

#include "JpegReader.h"

#include "FileReading.h"
#include "JpegRendition.h"
#include "ImageDecoding.h"
#include "LargeMemory.h"
#include "ParallelWork.h"
#include "WorkerThreads.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>
#include <jpeglib.h>
#include <jerror.h>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace JpegReader {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("JpegReader", text);
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool stopped = false;     // a warning that means missing or garbled pixels ended the decode
    bool pixelsDone = false;  // every row decoded: what follows cannot spoil the picture
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg carries on after these warnings with grey or garbled rows where the
// data is missing or broken; the picture is then not the photo, so the decode
// stops. Other warnings (an unknown JFIF revision, stray bytes before a
// marker) leave the pixels intact and are let pass.
bool spoilsThePixels(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

void onMessage(j_common_ptr info, int level)
{
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    if (level >= 0 || error->pixelsDone || !spoilsThePixels(error->base.msg_code))
        return;
    error->stopped = true;
    std::longjmp(error->jump, 1);
}

QString libraryMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    return QString::fromLatin1(text);
}

// The fewest bytes Huffman-coded data can have for the blocks the header
// declares: every 8 x 8 block of every component codes its DC value with at
// least one bit. Arithmetic coding can squeeze a plain picture below any such
// bound, so it has none.
qint64 fewestBytesFor(const jpeg_decompress_struct& info)
{
    if (info.arith_code)
        return 0;
    qint64 blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += qint64(info.comp_info[c].width_in_blocks) * qint64(info.comp_info[c].height_in_blocks);
    return blocks / 8;
}

// Has the pages of fresh pixels made ready (the kernel clears each page on
// its first touch) on the thread pool, from the top, so the decode finds
// them ready instead of waiting for the kernel page by page.
QFuture<void> prepareAhead(void* memory, qsizetype bytes)
{
#ifdef MADV_POPULATE_WRITE
    QThreadPool* pool = ImageDecoding::pool();
    return QtConcurrent::run(pool, [memory, bytes, pool] {
        WorkerThreads::enterPool(pool);
        constexpr quintptr kChunk = quintptr(4) << 20;
        const quintptr start = reinterpret_cast<quintptr>(memory) & ~quintptr(4095);
        const quintptr end = reinterpret_cast<quintptr>(memory) + quintptr(bytes);
        const int chunks = int((end - start + kChunk - 1) / kChunk);
        RunInParallel(pool, chunks, 1, [&](int first, int) {
            const quintptr from = start + quintptr(first) * kChunk;
            madvise(reinterpret_cast<void*>(from), std::min(kChunk, end - from), MADV_POPULATE_WRITE);
        });
    });
#else
    Q_UNUSED(memory);
    Q_UNUSED(bytes);
    return {};
#endif
}

// Everything the decoder touches after setjmp lives here, so a longjmp out of
// libjpeg leaves no C++ object half-built on the stack.
struct Decode {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    QImage pixels;
    QImage strips[2];
    QFuture<void> pending; // the strip being written into pixels
    QFuture<void> prefault; // the pixels' pages being made ready ahead of the decode
    int eighths = 8;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    Result result = Result::Failed;
    QString message;       // why the decode failed
    const Stages* stages = nullptr;
};

// Where the stored pixel (x, y) of a W x H image goes in the upright image,
// for each EXIF orientation: rows that stay rows are written whole (and
// reversed when mirrored); turned and transposed ones are written as columns,
// a strip of decoded rows at a time, so every write fills whole cache lines.
struct OrientedWriter {
    int orientation;
    int storedWidth;
    int storedHeight;
    uchar* bits;       // the upright image's pixels, written through this pointer only
    qsizetype stride;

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
                auto* dst = reinterpret_cast<quint32*>(bits + qsizetype(flipRows ? h - 1 - y : y) * stride);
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
    // Everything below that can fail jumps back here through libjpeg's error
    // exit (or the cancel check), so the cleanup is in one place.
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = onError;
    d.error.base.emit_message = onMessage;
    jpeg_create_decompress(&d.info);
    if (setjmp(d.error.jump)) {
        d.pending.waitForFinished();
        d.prefault.waitForFinished();
        const int code = d.error.base.msg_code;
        if (d.cancelled) {
            d.result = Result::Cancelled;
            d.message = tr("its decoding was stopped");
        } else if (d.error.stopped && code == JWRN_JPEG_EOF) {
            d.message = tr("its picture data ends early");
        } else if (!d.error.stopped && (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)) {
            d.result = Result::TooLarge;
            d.message = tr("it needs more memory than a photo may take");
        } else {
            d.message = tr("its picture data is damaged (%1)").arg(libraryMessage(reinterpret_cast<j_common_ptr>(&d.info)));
        }
        jpeg_destroy_decompress(&d.info);
        d.pixels = QImage();
        return;
    }
    // Whatever libjpeg allocates itself (the whole-picture buffers of a
    // progressive file) stays within the same limit as the pixels.
    if (maxMegabytes > 0)
        d.info.mem->max_memory_to_use = long(maxMegabytes) * 1024 * 1024;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF); // ICC profile chunks
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
        d.message = tr("it holds no picture");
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
        d.message = tr("its %1 × %2 pixels need more memory than a photo may take")
                        .arg(d.info.image_width)
                        .arg(d.info.image_height);
        jpeg_destroy_decompress(&d.info);
        return;
    }
    // A header claiming far more pixels than the file could code fails here,
    // before gigabytes are allocated for rows that would only come out grey.
    if (size < fewestBytesFor(d.info)) {
        d.message = tr("it is far too small for the %1 × %2 pixels it claims to hold")
                        .arg(d.info.image_width)
                        .arg(d.info.image_height);
        jpeg_destroy_decompress(&d.info);
        return;
    }
    d.info.out_color_space = JCS_EXT_BGRA; // Qt's ARGB32 byte order on little-endian, alpha 0xff
    if (d.eighths < 8) {
        d.info.scale_num = unsigned(d.eighths);
        d.info.scale_denom = 8;
    }
    jpeg_calc_output_dimensions(&d.info);
    const int w = int(d.info.output_width);
    const int h = int(d.info.output_height);
    const bool swapsAxes = orientation >= 5 && orientation <= 8;
    d.pixels = swapsAxes ? QImage(h, w, QImage::Format_ARGB32_Premultiplied)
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
        d.message = tr("there is not enough memory for its %1 × %2 pixels").arg(w).arg(h);
        jpeg_destroy_decompress(&d.info);
        return;
    }
    // The colour space comes with the pixels (its profile was read with the header).
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&d.info, &icc, &iccLength) && icc) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength)));
        std::free(icc);
        if (space.isValid())
            d.pixels.setColorSpace(space);
    }
    // Pixels handed over early carry their colour space from the start.
    if (d.stages && !d.pixels.colorSpace().isValid())
        d.pixels.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Written through this pointer only: the image may be shared from here on.
    uchar* const bits = d.pixels.bits();
    const qsizetype stride = d.pixels.bytesPerLine();
    LargeMemory::preferHugePages(bits, size_t(d.pixels.sizeInBytes()));
    d.prefault = prepareAhead(bits, d.pixels.sizeInBytes());
    const OrientedWriter writer{orientation, w, h, bits, stride};
    if (d.stages && d.stages->started)
        d.stages->started(d.pixels);
    jpeg_start_decompress(&d.info);
    int current = 0;
    while (d.info.output_scanline < d.info.output_height) {
        if ((d.cancel && d.cancel->load()) || (d.stages && d.stages->stop && d.stages->stop())) {
            d.cancelled = true;
            std::longjmp(d.error.jump, 1);
        }
        const int first = int(d.info.output_scanline);
        const int batch = std::min(kStrip, h - first);
        std::array<JSAMPROW, kStrip> rows{};
        for (int i = 0; i < batch; ++i)
            rows[size_t(i)] = direct ? bits + qsizetype(first + i) * stride : d.strips[current].scanLine(i);
        int done = 0;
        while (done < batch) {
            const int got = int(jpeg_read_scanlines(&d.info, rows.data() + done, JDIMENSION(batch - done)));
            if (got <= 0) { // cannot happen with a memory source; never loop on it
                d.pending.waitForFinished();
                d.prefault.waitForFinished();
                d.message = tr("its picture data ends early");
                jpeg_destroy_decompress(&d.info);
                d.pixels = QImage();
                return;
            }
            done += got;
            if (direct && d.stages && d.stages->decoded)
                d.stages->decoded(first + done);
        }
        if (!direct) {
            d.pending.waitForFinished(); // the other strip is free again
            QThreadPool* pool = ImageDecoding::pool();
            d.pending = QtConcurrent::run(pool, [writer, rows, first, batch, pool] {
                WorkerThreads::enterPool(pool);
                writer.write(reinterpret_cast<const quint32* const*>(rows.data()), first, batch);
            });
            current ^= 1;
        }
    }
    d.pending.waitForFinished();
    d.prefault.waitForFinished();
    d.error.pixelsDone = true; // a missing end marker after the last row spoils nothing
    if (!direct && d.stages && d.stages->decoded)
        d.stages->decoded(d.pixels.height());
    jpeg_finish_decompress(&d.info);
    jpeg_destroy_decompress(&d.info);
    d.result = Result::Decoded;
}

} // namespace

bool isJpeg(const QByteArray& data)
{
    return data.size() >= 4 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[2]) == 0xFF;
}

Result readData(const QByteArray& data, QImage* image, int maxMegabytes, int orientation, QString* error)
{
    Options options;
    options.orientation = orientation;
    return decode(data, image, maxMegabytes, options, error);
}

namespace {

int readBigEndian16(const uchar* bytes)
{
    return (int(bytes[0]) << 8) | int(bytes[1]);
}

// How the picture data of a sequential JPEG is laid out, for decoding bands
// of it between restart markers.
struct BandLayout {
    int width = 0;
    int height = 0;
    int mcuHeight = 0;            // rows of pixels in one row of MCUs
    int mcusPerRow = 0;
    int mcuRows = 0;
    int restartInterval = 0;      // MCUs between restart markers
    qint64 heightField = 0;       // where the frame header keeps the height
    qint64 dataStart = 0;         // the first byte of the picture data
    qint64 dataEnd = 0;           // the marker after it (the end)
    std::vector<qint64> restarts; // where each restart marker is
};

// The layout of a baseline or extended sequential Huffman JPEG with one scan
// and restart markers; none for anything else, or markers that are not where
// the interval puts them.
std::optional<BandLayout> bandLayout(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qint64 size = data.size();
    const qint64 header = headerLength(data);
    if (header <= 0)
        return std::nullopt;
    BandLayout layout;
    int components = 0;
    int maxH = 1, maxV = 1;
    for (qint64 at = 2; at + 4 <= header;) {
        while (at + 1 < header && bytes[at] == 0xFF && bytes[at + 1] == 0xFF)
            ++at;
        const uchar marker = bytes[at + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const int length = readBigEndian16(bytes + at + 2);
        const qint64 body = at + 4;
        if (body + length - 2 > size)
            return std::nullopt;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (marker != 0xC0 && marker != 0xC1)
                return std::nullopt; // progressive, lossless or arithmetic coding
            if (length < 8)
                return std::nullopt;
            layout.heightField = body + 1;
            layout.height = readBigEndian16(bytes + body + 1);
            layout.width = readBigEndian16(bytes + body + 3);
            components = bytes[body + 5];
            if (components < 1 || length < 8 + 3 * components)
                return std::nullopt;
            for (int c = 0; c < components; ++c) {
                maxH = std::max(maxH, int(bytes[body + 7 + 3 * c] >> 4));
                maxV = std::max(maxV, int(bytes[body + 7 + 3 * c] & 0x0F));
            }
        } else if (marker == 0xDD && length == 4) {
            layout.restartInterval = readBigEndian16(bytes + body);
        } else if (marker == 0xDA) {
            if (length < 3 || bytes[body] != components)
                return std::nullopt; // a scan without every component: more scans follow
        }
        at = body + length - 2;
    }
    if (layout.width < 1 || layout.height < 1 || layout.restartInterval < 1 || components < 1 || maxH > 4 || maxV > 4)
        return std::nullopt;
    // One component's MCU is one 8 x 8 block; several components interleave.
    const int mcuWidth = components == 1 ? 8 : 8 * maxH;
    layout.mcuHeight = components == 1 ? 8 : 8 * maxV;
    layout.mcusPerRow = (layout.width + mcuWidth - 1) / mcuWidth;
    layout.mcuRows = (layout.height + layout.mcuHeight - 1) / layout.mcuHeight;
    layout.dataStart = header;
    // The restart markers, in order; the first other marker ends the data.
    for (qint64 at = header;;) {
        const void* found = std::memchr(bytes + at, 0xFF, size_t(size - at));
        if (!found)
            return std::nullopt;
        at = static_cast<const uchar*>(found) - bytes;
        if (at + 1 >= size)
            return std::nullopt;
        const uchar next = bytes[at + 1];
        if (next == 0x00 || next == 0xFF) {
            at += 1;
            continue;
        }
        if (next >= 0xD0 && next <= 0xD7) {
            if (next - 0xD0 != int(layout.restarts.size() % 8))
                return std::nullopt;
            layout.restarts.push_back(at);
            at += 2;
            continue;
        }
        layout.dataEnd = at;
        break;
    }
    const qint64 mcus = qint64(layout.mcusPerRow) * layout.mcuRows;
    if (qint64(layout.restarts.size()) != (mcus + layout.restartInterval - 1) / layout.restartInterval - 1)
        return std::nullopt;
    return layout;
}

// The bytes of a JPEG of the rows of MCUs first .. last - 1: the header with
// the band's height, the picture data between the restart markers that bound
// it (its own markers numbered from 0 again), and the end marker.
QByteArray bandBytes(const QByteArray& data, const BandLayout& layout, int first, int last)
{
    const qint64 segments = qint64(layout.restarts.size()) + 1;
    const qint64 firstSegment = qint64(first) * layout.mcusPerRow / layout.restartInterval;
    // One past the band's last segment; the last band takes the (shorter) last one too.
    const qint64 lastSegment =
        last >= layout.mcuRows ? segments : qint64(last) * layout.mcusPerRow / layout.restartInterval;
    const qint64 from = firstSegment == 0 ? layout.dataStart : layout.restarts[size_t(firstSegment - 1)] + 2;
    const qint64 to = lastSegment >= segments ? layout.dataEnd : layout.restarts[size_t(lastSegment - 1)];
    const int height = std::min(layout.height, last * layout.mcuHeight) - first * layout.mcuHeight;

    QByteArray band;
    band.reserve(layout.dataStart + (to - from) + 2);
    band.append(data.constData(), layout.dataStart);
    band[layout.heightField] = char(height >> 8);
    band[layout.heightField + 1] = char(height & 0xFF);
    const qsizetype start = band.size();
    band.append(data.constData() + from, to - from);
    for (qint64 k = firstSegment; k + 1 < lastSegment; ++k) {
        const qint64 at = layout.restarts[size_t(k)] - from + start;
        band[at + 1] = char(0xD0 + (k - firstSegment) % 8);
    }
    band.append("\xFF\xD9", 2);
    return band;
}

// Rows of MCUs per band of a decode in bands (bands start at rows where a
// restart interval starts too), or 0 for a decode in one go.
int rowsPerBand(const std::optional<BandLayout>& layout, const Options& options)
{
    const int threads = QThread::idealThreadCount();
    if (!layout || options.eighths < 1 || options.eighths >= 8 || threads < 2)
        return 0;
    const int step = layout->restartInterval / std::gcd(layout->restartInterval, layout->mcusPerRow);
    const int starts = layout->mcuRows / step; // the rows a band can start at
    if (starts < 2)
        return 0;
    const int bands = std::min(starts, threads * 2);
    return (starts + bands - 1) / bands * step;
}

// A reduced decode in bands between restart markers, each on the thread
// pool; none when the file does not lend itself to it.
std::optional<Result> decodeInBands(const QByteArray& data, QImage* image, int maxMegabytes, const Options& options,
                                    QString* error)
{
    const auto layout = bandLayout(data);
    const int rowsPerBand = JpegReader::rowsPerBand(layout, options);
    if (rowsPerBand < 1)
        return std::nullopt;
    const int count = (layout->mcuRows + rowsPerBand - 1) / rowsPerBand;

    // Sides in eighths, rounded up, as libjpeg makes them.
    const int m = options.eighths;
    const int width = int((qint64(layout->width) * m + 7) / 8);
    const int height = int((qint64(layout->height) * m + 7) / 8);
    const double megabytes = double(layout->width) * double(layout->height) * 4.0 / (1024.0 * 1024.0);
    if (maxMegabytes > 0 && megabytes > maxMegabytes)
        return std::nullopt; // the decode in one go says why
    const int orientation = options.orientation >= 1 && options.orientation <= 8 ? options.orientation : 1;
    const bool swaps = orientation >= 5;
    QImage upright = swaps ? QImage(height, width, QImage::Format_ARGB32_Premultiplied)
                           : QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (upright.isNull())
        return std::nullopt;
    const OrientedWriter writer{orientation, width, height, upright.bits(), upright.bytesPerLine()};

    std::vector<Result> results(size_t(count), Result::Failed);
    std::vector<QString> reasons(static_cast<size_t>(count));
    QColorSpace space;
    std::mutex spaceMutex;
    RunInParallel(ImageDecoding::pool(), count, 1, [&](int firstBand, int lastBand) {
        for (int b = firstBand; b < lastBand; ++b) {
            const int first = b * rowsPerBand;
            const int last = std::min(layout->mcuRows, first + rowsPerBand);
            Options own = options;
            own.orientation = 1;
            own.inBands = false;
            QImage band;
            results[size_t(b)] = decode(bandBytes(data, *layout, first, last), &band, maxMegabytes, own, &reasons[size_t(b)]);
            if (results[size_t(b)] != Result::Decoded)
                continue;
            const int row = first * layout->mcuHeight * m / 8; // MCU rows are 8 or 16 pixels: whole rows
            if (band.width() != width || row + band.height() > height) {
                results[size_t(b)] = Result::Failed;
                continue;
            }
            std::vector<const quint32*> rows(size_t(band.height()));
            for (int y = 0; y < band.height(); ++y)
                rows[size_t(y)] = reinterpret_cast<const quint32*>(band.constScanLine(y));
            writer.write(rows.data(), row, band.height());
            if (b == 0) {
                std::lock_guard<std::mutex> lock(spaceMutex);
                space = band.colorSpace();
            }
        }
    });
    for (int b = 0; b < count; ++b) {
        if (results[size_t(b)] != Result::Decoded) {
            if (error)
                *error = reasons[size_t(b)];
            return results[size_t(b)];
        }
    }
    if (space.isValid())
        upright.setColorSpace(space);
    *image = std::move(upright);
    return Result::Decoded;
}

// An eighth-size decode for the screen from the blocks' DC values, the
// picture data read in pieces at once (JpegRendition); none when it declines,
// and libjpeg decodes the file.
std::optional<Result> decodeEighth(const QByteArray& data, QImage* image, int maxMegabytes, const Options& options)
{
    const qint64 length = headerLength(data);
    Header header;
    if (length <= 0 || readHeader(data.left(length), &header) != Result::Decoded)
        return std::nullopt;
    const double megabytes =
        double(header.storedSize.width()) * double(header.storedSize.height()) * 4.0 / (1024.0 * 1024.0);
    if (maxMegabytes > 0 && megabytes > maxMegabytes)
        return std::nullopt; // the decode in one go says why
    JpegRendition::Settings settings;
    settings.cancel = options.cancel;
    QImage stored = JpegRendition::decode(data, settings);
    if (stored.isNull())
        return std::nullopt;
    const int orientation = options.orientation;
    if (orientation < 2 || orientation > 8) {
        *image = std::move(stored);
        return Result::Decoded;
    }
    const int w = stored.width();
    const int h = stored.height();
    QImage upright = orientation >= 5 ? QImage(h, w, QImage::Format_ARGB32_Premultiplied)
                                      : QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (upright.isNull())
        return std::nullopt;
    std::vector<const quint32*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = reinterpret_cast<const quint32*>(stored.constScanLine(y));
    const OrientedWriter writer{orientation, w, h, upright.bits(), upright.bytesPerLine()};
    writer.write(rows.data(), 0, h);
    upright.setColorSpace(stored.colorSpace());
    *image = std::move(upright);
    return Result::Decoded;
}

} // namespace

int bandCount(const QByteArray& data, const Options& options)
{
    if (!options.inBands || !isJpeg(data))
        return 1;
    const auto layout = bandLayout(data);
    const int rows = rowsPerBand(layout, options);
    return rows < 1 ? 1 : (layout->mcuRows + rows - 1) / rows;
}

Result decode(const QByteArray& data, QImage* image, int maxMegabytes, const Options& options, QString* error)
{
    if (options.inBands && options.eighths == 1 && isJpeg(data)) {
        if (const auto eighth = decodeEighth(data, image, maxMegabytes, options))
            return *eighth;
    }
    if (options.inBands && isJpeg(data)) {
        if (const auto banded = decodeInBands(data, image, maxMegabytes, options, error))
            return *banded;
    }
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA rows are ARGB32 only on little-endian machines");
    if (!isJpeg(data))
        return Result::NotJpeg;
    auto decode = std::make_unique<Decode>();
    decode->eighths = options.eighths >= 1 && options.eighths < 8 ? options.eighths : 8;
    decode->cancel = options.cancel;
    decode->stages = options.stages;
    run(*decode, reinterpret_cast<const uchar*>(data.constData()), data.size(), maxMegabytes, options.orientation);
    if (decode->result == Result::Decoded)
        *image = std::move(decode->pixels);
    else if (error)
        *error = decode->message;
    return decode->result;
}

qint64 headerLength(const QByteArray& head)
{
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const qint64 size = head.size();
    if (size < 3)
        return -1;
    if (!isJpeg(head))
        return 0;
    qint64 at = 2;
    for (;;) {
        // Any number of 0xFF fill bytes may come before a marker.
        while (at + 1 < size && bytes[at] == 0xFF && bytes[at + 1] == 0xFF)
            ++at;
        if (at + 2 > size)
            return -1;
        if (bytes[at] != 0xFF)
            return 0;
        const uchar marker = bytes[at + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return 0; // a second start, an end before any picture, or no marker at all
        if (at + 4 > size)
            return -1;
        const int length = (int(bytes[at + 2]) << 8) | int(bytes[at + 3]);
        if (length < 2)
            return 0;
        const qint64 end = at + 2 + length;
        if (marker == 0xDA) // the first scan's header: the picture data follows
            return end <= size ? end : -1;
        at = end;
    }
}

namespace {

// Everything the header read touches after setjmp, as in Decode.
struct HeaderRead {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    Result result = Result::Failed;
    QString message;
    Header header;
};

void runHeader(HeaderRead& r, const uchar* data, qint64 size)
{
    r.info.err = jpeg_std_error(&r.error.base);
    r.error.base.error_exit = onError;
    r.error.base.emit_message = onMessage;
    jpeg_create_decompress(&r.info);
    if (setjmp(r.error.jump)) {
        r.message = r.error.stopped ? tr("its header ends early")
                                    : tr("its header is damaged (%1)").arg(libraryMessage(reinterpret_cast<j_common_ptr>(&r.info)));
        jpeg_destroy_decompress(&r.info);
        return;
    }
    jpeg_mem_src(&r.info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&r.info, JPEG_APP0 + 2, 0xFFFF); // ICC profile chunks
    if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK) {
        r.message = tr("it holds no picture");
        jpeg_destroy_decompress(&r.info);
        return;
    }
    if (r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK) {
        r.result = Result::NotJpeg;
        jpeg_destroy_decompress(&r.info);
        return;
    }
    r.header.storedSize = QSize(int(r.info.image_width), int(r.info.image_height));
    r.header.sequential = !r.info.progressive_mode && !r.info.arith_code;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&r.info, &icc, &iccLength) && icc) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength)));
        std::free(icc);
        if (space.isValid())
            r.header.colorSpace = space;
    }
    jpeg_destroy_decompress(&r.info);
    r.result = Result::Decoded;
}

} // namespace

Result readHeader(const QByteArray& head, Header* header, QString* error)
{
    if (!isJpeg(head))
        return Result::NotJpeg;
    const qint64 length = headerLength(head);
    if (length <= 0) {
        if (error)
            *error = length < 0 ? tr("its header ends early") : tr("its header is damaged");
        return Result::Failed;
    }
    auto read = std::make_unique<HeaderRead>();
    runHeader(*read, reinterpret_cast<const uchar*>(head.constData()), length);
    if (read->result == Result::Decoded)
        *header = read->header;
    else if (error && !read->message.isEmpty())
        *error = read->message;
    return read->result;
}

Result read(const QString& path, QImage* image, int maxMegabytes, int orientation, QString* error)
{
    const qint64 maxBytes = maxMegabytes > 0 ? qint64(maxMegabytes) << 20 : std::numeric_limits<qsizetype>::max() / 2;
    const auto data = ReadRegularFile(path, maxBytes, error);
    if (!data)
        return Result::Failed;
    return readData(*data, image, maxMegabytes, orientation, error);
}

} // namespace JpegReader

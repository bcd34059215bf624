#include "ImageEncoding.h"

#include "ByteCountingDevice.h"
#include "DataProvidedImage.h"
#include "ExportFormat.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QtGlobal>
#include <any>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

// The libraries report fatal errors by longjmp. Each function that calls
// setjmp keeps only plain C objects of its own alive across the jump; buffers
// with destructors belong to the caller.

namespace {

// Writes every byte, going on after a short write so that a write that
// cannot go on fails with its reason (a full disk, a file size limit) in the
// device's error string.
bool writeAll(QIODevice& device, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = device.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool writeAll(QIODevice& device, const QByteArray& data)
{
    return writeAll(device, data.constData(), data.size());
}

// ---- JPEG ---------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpegSilence(j_common_ptr) {}

// Hands the compressed stream to a device, or keeps it in a byte array, in
// 64 KiB pieces.
struct JpegDestination {
    jpeg_destination_mgr pub;
    QIODevice* device = nullptr;
    QByteArray* out = nullptr;
    bool failed = false;
    JOCTET buffer[65536];

    void put(const JOCTET* data, size_t size)
    {
        if (out)
            out->append(reinterpret_cast<const char*>(data), qsizetype(size));
        else if (!failed && !writeAll(*device, reinterpret_cast<const char*>(data), qint64(size)))
            failed = true;
    }
};

void jpegInitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

boolean jpegEmptyBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->put(dest->buffer, sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

void jpegTermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->put(dest->buffer, sizeof dest->buffer - dest->pub.free_in_buffer);
}

// What is still in the destination's buffer, handed on.
void jpegFlushDestination(JpegDestination* dest)
{
    dest->put(dest->buffer, sizeof dest->buffer - dest->pub.free_in_buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

J_COLOR_SPACE jpegInputSpace(DataProvidedImage::ChannelOrder order)
{
    switch (order) {
    case DataProvidedImage::ChannelOrder::RGBA: return JCS_EXT_RGBX;
    case DataProvidedImage::ChannelOrder::BGRA: return JCS_EXT_BGRX;
    case DataProvidedImage::ChannelOrder::ARGB: return JCS_EXT_XRGB;
    }
    return JCS_EXT_BGRX;
}

void jpegSetUp(jpeg_compress_struct& cinfo, JpegError& error, JpegDestination* dest)
{
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegErrorExit;
    error.pub.output_message = jpegSilence;
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = jpegInitDestination;
    dest->pub.empty_output_buffer = jpegEmptyBuffer;
    dest->pub.term_destination = jpegTermDestination;
    cinfo.dest = &dest->pub;
}

// The encoder's settings on a compressor of that size; the premultiplied
// rows go in as they are, the alpha byte skipped.
void jpegConfigure(jpeg_compress_struct& cinfo, int width, int height, DataProvidedImage::ChannelOrder order,
                   const EncodeSettings& settings)
{
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = jpegInputSpace(order);
    jpeg_set_defaults(&cinfo);
    cinfo.optimize_coding = FALSE; // the standard tables, the same in every band
    if (settings.quality) {
        const double q = std::clamp(*settings.quality, 0.0, 1.0);
        jpeg_set_quality(&cinfo, std::clamp(int(std::lround(q * 100.0)), 1, 100), TRUE);
    }
    if (settings.dpi) {
        const auto density = UINT16(std::clamp(std::lround(*settings.dpi), 1L, 65535L));
        cinfo.density_unit = 1; // dots per inch
        cinfo.X_density = density;
        cinfo.Y_density = density;
    }
}

void jpegWriteMarkers(jpeg_compress_struct& cinfo, const EncodeSettings& settings)
{
    for (const auto& [marker, payload] : settings.jpegSegments)
        jpeg_write_marker(&cinfo, marker, reinterpret_cast<const JOCTET*>(payload.constData()),
                          unsigned(payload.size()));
    if (!settings.iccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(settings.iccProfile.constData()),
                               unsigned(settings.iccProfile.size()));
}

bool runJpeg(DataProvidedImage& image, const EncodeSettings& settings, JpegDestination* dest)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpegSetUp(cinfo, error, dest);
    jpegConfigure(cinfo, image.width(), image.height(), image.channelOrder(), settings);
    jpeg_start_compress(&cinfo, TRUE);
    jpegWriteMarkers(cinfo, settings);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar* row = image.readRow(int(cinfo.next_scanline));
        if (!row) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return !dest->failed;
}

// The stream's headers up to the start of the scan, for the whole picture
// with one restart interval per band: the compressor writes its frame and
// scan headers when the first row arrives, and one row is short of the
// first block row, so no compressed data has been written yet.
bool jpegHeader(DataProvidedImage& image, const EncodeSettings& settings, int restartRows, const uchar* row,
                QByteArray* out)
{
    auto dest = std::make_unique<JpegDestination>();
    dest->out = out;
    jpeg_compress_struct cinfo;
    JpegError error;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpegSetUp(cinfo, error, dest.get());
    jpegConfigure(cinfo, image.width(), image.height(), image.channelOrder(), settings);
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    jpegWriteMarkers(cinfo, settings);
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&cinfo, rows, 1);
    jpegFlushDestination(dest.get());
    jpeg_destroy_compress(&cinfo);
    return true;
}

// One band compressed on its own: its entropy-coded data, which is exactly a
// restart interval of the whole picture (a fresh compressor starts its DC
// predictions at zero and pads its last byte, as a restart does).
std::optional<QByteArray> jpegBandData(const QImage& band, DataProvidedImage::ChannelOrder order,
                                       const EncodeSettings& settings)
{
    QByteArray stream;
    auto dest = std::make_unique<JpegDestination>();
    dest->out = &stream;
    jpeg_compress_struct cinfo;
    JpegError error;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return std::nullopt;
    }
    jpegSetUp(cinfo, error, dest.get());
    jpegConfigure(cinfo, band.width(), band.height(), order, settings);
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < band.height(); ++y) {
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(band.constScanLine(y))};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Skip the segments up to and including the start of scan; drop the end marker.
    qsizetype at = 2;
    const auto* bytes = reinterpret_cast<const uchar*>(stream.constData());
    while (at + 4 <= stream.size() && bytes[at] == 0xFF) {
        const int marker = bytes[at + 1];
        const int length = (bytes[at + 2] << 8) | bytes[at + 3];
        at += 2 + length;
        if (marker == 0xDA)
            return stream.mid(at, stream.size() - 2 - at);
    }
    return std::nullopt;
}

// Block rows are 16 pixels high with the default 2 x 2 chroma sampling.
constexpr int kJpegBlockRows = 16;

bool parallelJpegFits(const DataProvidedImage& image)
{
    const int h = image.bandHeight();
    const qint64 blocksPerRow = (image.width() + kJpegBlockRows - 1) / kJpegBlockRows;
    return image.bandCount() > 1 && h % kJpegBlockRows == 0 && blocksPerRow * (h / kJpegBlockRows) <= 65535;
}

bool encodeJpegInBands(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    const DataProvidedImage::ChannelOrder order = image.channelOrder();
    bool ok = true;
    const bool done = image.processBandsInOrder(
        [&](int, int, const QImage& band) -> std::any {
            auto data = jpegBandData(band, order, settings);
            return data ? std::any(std::move(*data)) : std::any();
        },
        [&](int index, std::any& result) {
            if (index == 0) {
                QByteArray header;
                const std::vector<uchar> zeros(size_t(image.width()) * 4, 0);
                ok = jpegHeader(image, settings, image.bandHeight() / kJpegBlockRows, zeros.data(), &header)
                     && writeAll(device, header);
            }
            const auto& data = std::any_cast<const QByteArray&>(result);
            ok = ok && writeAll(device, data);
            const char marker[2] = {char(0xFF), char(index + 1 < image.bandCount() ? 0xD0 + index % 8 : 0xD9)};
            ok = ok && writeAll(device, marker, 2);
            return ok;
        });
    return done && ok;
}

bool encodeJpeg(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    if (parallelJpegFits(image))
        return encodeJpegInBands(image, settings, device);
    auto dest = std::make_unique<JpegDestination>();
    dest->device = &device;
    return runJpeg(image, settings, dest.get());
}

// ---- PNG and TIFF -------------------------------------------------------

// Rows go to the compressors in pieces of about half a mebibyte: a TIFF
// strip each, or a run of PNG image data. Small enough that pieces in flight
// take little memory and readers can decode a strip at a time; the piece
// size depends on the row length only, so the file is the same however the
// picture arrives.
int rowsPerPiece(qint64 rowBytes, int height)
{
    return int(std::clamp<qint64>((qint64(1) << 19) / std::max<qint64>(rowBytes, 1), 1, std::max(height, 1)));
}

// zlib level of PNG: a 36-megapixel export takes about a third of the time
// of the default level 6 for files some 2 % larger.
constexpr int kDeflateLevel = 3;

// Whether every pixel of the band is opaque.
bool bandIsOpaque(const QImage& band, DataProvidedImage::ChannelOrder order)
{
    const int a = order == DataProvidedImage::ChannelOrder::ARGB ? 0 : 3;
    const int width = band.width(), height = band.height();
    for (int y = 0; y < height; ++y) {
        const uchar* row = band.constScanLine(y) + a;
        uchar all = 255;
        for (int x = 0; x < width; ++x)
            all &= row[4 * x];
        if (all != 255)
            return false;
    }
    return true;
}

// One opaque premultiplied row as R, G, B bytes (straight and premultiplied
// agree where alpha is 255).
void opaqueRGBRow(const uchar* src, DataProvidedImage::ChannelOrder order, int width, uchar* dst)
{
    int r = 0, g = 1, b = 2;
    if (order == DataProvidedImage::ChannelOrder::BGRA) {
        r = 2;
        b = 0;
    } else if (order == DataProvidedImage::ChannelOrder::ARGB) {
        r = 1;
        g = 2;
        b = 3;
    }
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[r];
        dst[1] = src[g];
        dst[2] = src[b];
    }
}

// Empties the device to write the file again from its start.
bool startDeviceOver(QIODevice& device)
{
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        return file->seek(0) && file->resize(0);
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) {
        buffer->buffer().clear();
        return buffer->seek(0);
    }
    if (auto* counter = dynamic_cast<ByteCountingDevice*>(&device)) {
        counter->clear();
        return true;
    }
    return false;
}

// Buffers of one size, handed out again once let go, so the bands and
// pieces of an encoding take fresh memory only for as many as are in flight.
class BufferPool {
public:
    explicit BufferPool(size_t bytes) : m_state(std::make_shared<State>()) { m_state->bytes = bytes; }
    std::shared_ptr<uchar> take()
    {
        uchar* memory = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->free.empty()) {
                memory = m_state->free.back();
                m_state->free.pop_back();
            }
        }
        if (!memory)
            memory = new uchar[m_state->bytes];
        return std::shared_ptr<uchar>(memory, [state = m_state](uchar* given) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->free.push_back(given);
        });
    }

private:
    struct State {
        std::mutex mutex;
        size_t bytes = 0;
        std::vector<uchar*> free;
        ~State()
        {
            for (uchar* memory : free)
                delete[] memory;
        }
    };
    std::shared_ptr<State> m_state;
};

// Compressed bytes in blocks of 64 KiB taken from a pool: a piece's bytes
// are never held in an array grown by doubling, and blocks written out go
// back to the pool for the next pieces.
class ByteParts {
public:
    static constexpr size_t kBlockBytes = size_t(1) << 16;

    ByteParts() = default;
    explicit ByteParts(BufferPool* blocks) : m_blocks(blocks) {}

    void append(const char* data, size_t count)
    {
        while (count > 0) {
            if (m_parts.empty() || m_lastSize == kBlockBytes) {
                m_parts.push_back(m_blocks->take());
                m_lastSize = 0;
            }
            const size_t n = std::min(count, kBlockBytes - m_lastSize);
            std::memcpy(m_parts.back().get() + m_lastSize, data, n);
            m_lastSize += n;
            m_size += qint64(n);
            data += n;
            count -= n;
        }
    }
    qint64 size() const { return m_size; }
    // The bytes, block by block, in order.
    std::vector<QByteArrayView> views() const
    {
        std::vector<QByteArrayView> out;
        for (size_t i = 0; i < m_parts.size(); ++i)
            out.emplace_back(reinterpret_cast<const char*>(m_parts[i].get()),
                             qsizetype(i + 1 < m_parts.size() ? kBlockBytes : m_lastSize));
        return out;
    }

private:
    BufferPool* m_blocks = nullptr;
    std::vector<std::shared_ptr<uchar>> m_parts;
    size_t m_lastSize = 0;
    qint64 m_size = 0;
};

bool writeAll(QIODevice& device, const ByteParts& data)
{
    for (QByteArrayView part : data.views())
        if (!writeAll(device, part.data(), part.size()))
            return false;
    return true;
}

// A coder's state and working buffers, handed out again once let go: pieces
// compressed one after another, on whichever thread, reuse the same memory,
// instead of every thread's allocator keeping what its pieces once took.
template <typename T>
class ReusePool {
public:
    using Handle = std::unique_ptr<T, std::function<void(T*)>>;
    Handle take()
    {
        std::unique_ptr<T> object;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                object = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!object)
            object = std::make_unique<T>();
        return Handle(object.release(), [this](T* given) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.emplace_back(given);
        });
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<T>> m_free;
};

// The straight rows of a lossless picture gathered into the pieces its
// compressor takes, as bands arrive on the thread pool in any order. Each
// row is written once, into its place in its piece (and, when the compressor
// filters against the row above, once more into the next piece, ahead of its
// rows); the band that brings a piece its last missing row compresses it at
// once and lets the rows go. So only pieces that a band boundary cuts are
// held while their other band is drawn.
class PieceAssembly {
public:
    PieceAssembly(int height, int pieceRows, size_t rowBytes, bool rowAbove)
        : m_height(height), m_pieceRows(pieceRows), m_rowBytes(rowBytes), m_rowAbove(rowAbove),
          m_buffers(size_t(pieceRows + 1) * rowBytes)
    {
        m_pieces.resize(size_t((height + pieceRows - 1) / pieceRows));
        for (int index = 0; index < count(); ++index)
            m_pieces[size_t(index)].missing = rowsOf(index) + (rowAbove && index > 0 ? 1 : 0);
    }

    int count() const { return int(m_pieces.size()); }
    int rowsOf(int index) const { return std::min(m_pieceRows, m_height - index * m_pieceRows); }
    bool wantsRowAbove() const { return m_rowAbove; }

    // Where a row goes: slot 0 is the row above, 1.. the piece's own rows.
    uchar* slot(int index, int slot)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Piece& piece = m_pieces[size_t(index)];
        if (!piece.rows)
            piece.rows = m_buffers.take();
        return piece.rows.get() + size_t(slot) * m_rowBytes;
    }

    // Counts rows written into a piece; answers the piece's rows (the row
    // above first) once none is missing, for the caller to compress.
    std::shared_ptr<uchar> arrived(int index, int rows)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Piece& piece = m_pieces[size_t(index)];
        piece.missing -= rows;
        return piece.missing == 0 ? std::move(piece.rows) : nullptr;
    }

private:
    struct Piece {
        std::shared_ptr<uchar> rows;
        int missing = 0;
    };
    int m_height;
    int m_pieceRows;
    size_t m_rowBytes;
    bool m_rowAbove;
    BufferPool m_buffers;
    std::mutex m_mutex;
    std::vector<Piece> m_pieces;
};

// The pieces a band completed, compressed, with their indexes.
struct CompressedPieces {
    bool needsAlpha = false; // taken for opaque, and the band is not
    std::vector<std::pair<int, std::any>> pieces;
};

// Hands the rows of the image to a lossless encoder in pieces of whole rows
// (`alpha`: straight RGBA, else RGB, a band that is not opaque then asking
// for alpha). Each band, on the pool right after it is drawn, writes its
// rows into their pieces and, once its pixels are let go, compresses the
// pieces it completed (`compress` gets the piece's rows, which it may change, and the row above
// when `rowAbove` asks for it, null for the first piece); `write` gets the
// compressed pieces in order, with the piece index, as soon as all before
// them are written. A band in flight holds about twice its straight rows
// (the rows waiting in their pieces; a coder's state, working rows and
// output until written), so fewer bands are in flight than for the JPEG,
// whose bands hold little besides their pixels. Answers whether every piece
// was written; *needsAlpha says the picture turned out not to be opaque.
using PieceCompressor = std::function<std::any(int index, uchar* rows, size_t size, const uchar* rowAbove)>;
bool encodeInPieces(DataProvidedImage& image, bool alpha, int pieceRows, bool rowAbove, bool resumeProgress,
                    const PieceCompressor& compress, const std::function<bool(int index, std::any& piece)>& write,
                    bool* needsAlpha)
{
    const DataProvidedImage::ChannelOrder order = image.channelOrder();
    const int width = image.width();
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    PieceAssembly assembly(image.height(), pieceRows, rowBytes, rowAbove);
    std::map<int, std::any> waiting; // compressed, not yet written
    int written = 0;
    *needsAlpha = false;
    const bool done = image.processBandsInOrder(
        [&](int, int firstRow, const QImage& band) -> std::any {
            CompressedPieces out;
            if (!alpha && !bandIsOpaque(band, order)) {
                out.needsAlpha = true;
                return out;
            }
            // (piece, rows written into it), in piece order.
            std::vector<std::pair<int, int>> touched;
            auto count = [&](int index) {
                if (!touched.empty() && touched.back().first == index)
                    ++touched.back().second;
                else
                    touched.emplace_back(index, 1);
            };
            for (int y = 0; y < band.height(); ++y) {
                const int row = firstRow + y;
                const int index = row / pieceRows;
                const int place = row % pieceRows + 1;
                uchar* dst = assembly.slot(index, place);
                if (alpha)
                    StraightRGBARow(band.constScanLine(y), order, width, dst);
                else
                    opaqueRGBRow(band.constScanLine(y), order, width, dst);
                count(index);
                if (rowAbove && place == pieceRows && index + 1 < assembly.count()) {
                    std::memcpy(assembly.slot(index + 1, 0), dst, rowBytes);
                    count(index + 1);
                }
            }
            std::vector<std::pair<int, std::shared_ptr<uchar>>> complete;
            for (const auto& [index, rows] : touched)
                if (std::shared_ptr<uchar> piece = assembly.arrived(index, rows))
                    complete.emplace_back(index, std::move(piece));
            if (complete.empty())
                return out;
            // Compressed once the band's pixels are let go.
            return DataProvidedImage::AfterBand{[&, complete]() mutable -> std::any {
                CompressedPieces pieces;
                for (auto& [index, piece] : complete) {
                    std::any result = compress(index, piece.get() + rowBytes,
                                               size_t(assembly.rowsOf(index)) * rowBytes,
                                               rowAbove && index > 0 ? piece.get() : nullptr);
                    piece.reset();
                    if (!result.has_value())
                        return {};
                    pieces.pieces.emplace_back(index, std::move(result));
                }
                return pieces;
            }};
        },
        [&](int, std::any& result) {
            auto& band = std::any_cast<CompressedPieces&>(result);
            if (band.needsAlpha) {
                *needsAlpha = true;
                return false;
            }
            for (auto& [index, piece] : band.pieces)
                waiting.emplace(index, std::move(piece));
            band.pieces.clear();
            // Every piece before the ones this band completed lies in bands
            // already handed over, so the waiting ones go out at once.
            while (!waiting.empty() && waiting.begin()->first == written) {
                if (!write(written, waiting.begin()->second))
                    return false;
                waiting.erase(waiting.begin());
                ++written;
            }
            return true;
        },
        resumeProgress, qint64(rowBytes) / 2);
    return done && written == assembly.count();
}

// Runs one lossless encoding, first taking the picture for opaque (RGB);
// when it is not, the device is emptied and the picture written again with
// alpha (progress does not go back).
bool encodeLossless(DataProvidedImage& image, QIODevice& device,
                    const std::function<bool(bool alpha, bool again, bool* needsAlpha)>& encode)
{
    bool alpha = image.knownToHaveTransparency();
    bool needsAlpha = false;
    if (encode(alpha, false, &needsAlpha))
        return true;
    if (!needsAlpha || alpha || !startDeviceOver(device))
        return false;
    return encode(true, true, &needsAlpha);
}

// -- PNG

void putBigEndian32(uchar* at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

// A chunk whose data is the parts one after the other.
bool writePngChunk(QIODevice& device, const char* type, const std::vector<QByteArrayView>& data)
{
    qint64 size = 0;
    for (QByteArrayView part : data)
        size += part.size();
    uchar head[8];
    putBigEndian32(head, quint32(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    for (QByteArrayView part : data)
        if (!part.isEmpty()) // zlib answers 0 for no data at all
            crc = crc32(crc, reinterpret_cast<const Bytef*>(part.data()), uInt(part.size()));
    uchar tail[4];
    putBigEndian32(tail, quint32(crc));
    if (!writeAll(device, reinterpret_cast<const char*>(head), 8))
        return false;
    for (QByteArrayView part : data)
        if (!writeAll(device, part.data(), part.size()))
            return false;
    return writeAll(device, reinterpret_cast<const char*>(tail), 4);
}

bool writePngChunk(QIODevice& device, const char* type, const QByteArray& data)
{
    return writePngChunk(device, type, std::vector<QByteArrayView>{QByteArrayView(data)});
}

// The sum of the filtered bytes of a row taken as signed values: libpng's
// measure of how well a filter did.
inline quint64 signedSum(const uchar* bytes, int length)
{
    quint64 sum = 0;
    for (int i = 0; i < length; ++i)
        sum += uint(std::abs(int(static_cast<signed char>(bytes[i]))));
    return sum;
}

// PNG's five filters of one row of `length` bytes, `bpp` bytes a pixel,
// above = the row above (zeros for the first row of the picture), each into
// its own row of `out` (5 x length bytes). Plain loops the compiler turns
// into vector code.
void pngFilters(const uchar* row, const uchar* above, int length, int bpp, uchar* out)
{
    uchar* none = out;
    uchar* sub = out + length;
    uchar* up = out + 2 * length;
    uchar* average = out + 3 * length;
    uchar* paeth = out + 4 * length;
    std::memcpy(none, row, size_t(length));
    const int head = std::min(bpp, length);
    for (int i = 0; i < head; ++i) {
        sub[i] = row[i];
        up[i] = uchar(row[i] - above[i]);
        average[i] = uchar(row[i] - (above[i] >> 1));
        paeth[i] = uchar(row[i] - above[i]); // a = c = 0: the predictor is b
    }
    for (int i = head; i < length; ++i)
        sub[i] = uchar(row[i] - row[i - bpp]);
    for (int i = head; i < length; ++i)
        up[i] = uchar(row[i] - above[i]);
    for (int i = head; i < length; ++i)
        average[i] = uchar(row[i] - ((uint(row[i - bpp]) + above[i]) >> 1));
    for (int i = head; i < length; ++i) {
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        paeth[i] = uchar(row[i] - predicted);
    }
}

// libpng's choice among the five filters: the smallest sum of the filtered
// bytes taken as signed values. Writes the filter byte and the row to out.
int pngFilterRow(const uchar* row, const uchar* above, int length, int bpp, uchar* out, uchar* scratch)
{
    pngFilters(row, above, length, bpp, scratch);
    quint64 best = ~quint64(0);
    int chosen = 0;
    for (int type = 0; type < 5; ++type) {
        const quint64 sum = signedSum(scratch + size_t(length) * size_t(type), length);
        if (sum < best) {
            best = sum;
            chosen = type;
        }
    }
    out[0] = uchar(chosen);
    std::memcpy(out + 1, scratch + size_t(length) * size_t(chosen), size_t(length));
    return chosen;
}

struct DeflatedPiece {
    ByteParts data;
    uLong adler = 0;
    qint64 rawBytes = 0;
};

// Deflates the bytes it is given, piece after piece, into parts as it goes
// (never a buffer of the worst case): a raw deflate run (level 3,
// the strategy libpng uses for filtered rows) that ends on a byte boundary
// (a sync flush), or ends its stream when it is the last.
class Deflater {
public:
    Deflater() { m_ok = deflateInit2(&m_z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_FILTERED) == Z_OK; }
    ~Deflater()
    {
        if (m_ok)
            deflateEnd(&m_z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Starts a run, its bytes going into blocks of the pool.
    bool begin(BufferPool* blocks)
    {
        if (m_ok && m_started)
            m_ok = deflateReset(&m_z) == Z_OK;
        m_started = true;
        m_out = ByteParts(blocks);
        return m_ok;
    }
    bool add(const uchar* bytes, size_t size) { return run(bytes, size, Z_NO_FLUSH); }
    // The run's bytes, or none.
    std::optional<ByteParts> finish(bool last)
    {
        if (!run(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH))
            return std::nullopt;
        return std::move(m_out);
    }

private:
    bool run(const uchar* bytes, size_t size, int flush)
    {
        if (!m_ok)
            return false;
        m_z.next_in = const_cast<uchar*>(bytes);
        m_z.avail_in = uInt(size);
        do {
            std::array<uchar, 1 << 16> chunk;
            m_z.next_out = chunk.data();
            m_z.avail_out = uInt(chunk.size());
            const int status = deflate(&m_z, flush);
            if (status == Z_STREAM_ERROR) {
                m_ok = false;
                return false;
            }
            m_out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - m_z.avail_out);
            if (status == Z_STREAM_END)
                break;
        } while (m_z.avail_out == 0 || m_z.avail_in > 0);
        return true;
    }

    z_stream m_z{};
    bool m_ok = false;
    bool m_started = false;
    ByteParts m_out;
};

// One piece of PNG image data: its rows filtered one by one and deflated as
// they are, as a run that ends on a byte boundary, or ends the stream when last.
// What compressing a piece of PNG image data works with, used again for
// piece after piece.
struct PngPieceCoder {
    Deflater deflater;
    std::vector<uchar> filtered; // the filter byte and the row
    std::vector<uchar> scratch;  // the five filtered forms of the row
    std::vector<uchar> zeros;    // the row above the first row
};

std::any pngPiece(const uchar* rows, size_t size, const uchar* rowAbove, qsizetype rowBytes, int bpp, bool last,
                  PngPieceCoder& coder, BufferPool* blocks)
{
    const int count = int(size / size_t(rowBytes));
    std::vector<uchar>& filtered = coder.filtered;
    std::vector<uchar>& scratch = coder.scratch;
    filtered.resize(size_t(rowBytes) + 1);
    scratch.resize(size_t(rowBytes) * 5);
    if (!rowAbove)
        coder.zeros.assign(size_t(rowBytes), 0);
    const uchar* above = rowAbove ? rowAbove : coder.zeros.data();
    Deflater& deflater = coder.deflater;
    if (!deflater.begin(blocks))
        return {};
    DeflatedPiece piece;
    uLong adler = adler32(0, nullptr, 0);
    for (int y = 0; y < count; ++y) {
        const uchar* row = rows + size_t(y) * size_t(rowBytes);
        pngFilterRow(row, above, int(rowBytes), bpp, filtered.data(), scratch.data());
        adler = adler32(adler, filtered.data(), uInt(filtered.size()));
        if (!deflater.add(filtered.data(), filtered.size()))
            return {};
        above = row;
    }
    auto data = deflater.finish(last);
    if (!data)
        return {};
    piece.rawBytes = qint64(count) * (rowBytes + 1);
    piece.adler = adler;
    piece.data = std::move(*data);
    return piece;
}

QByteArray pngHeaderChunk(int width, int height, bool alpha)
{
    QByteArray ihdr(13, '\0');
    auto* at = reinterpret_cast<uchar*>(ihdr.data());
    putBigEndian32(at, quint32(width));
    putBigEndian32(at + 4, quint32(height));
    at[8] = 8;                // bits a sample
    at[9] = alpha ? 6 : 2;    // RGBA or RGB
    at[10] = at[11] = at[12] = 0; // deflate, adaptive filtering, not interlaced
    return ihdr;
}

bool encodePng(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    return encodeLossless(image, device, [&](bool alpha, bool again, bool* needsAlpha) {
        static const char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};
        if (!writeAll(device, signature, 8) || !writePngChunk(device, "IHDR", pngHeaderChunk(image.width(), image.height(), alpha)))
            return false;
        if (!settings.iccProfile.isEmpty()) {
            QByteArray iccp("ICC Profile");
            iccp.append('\0').append('\0'); // name, compression method deflate
            uLongf size = compressBound(uLong(settings.iccProfile.size()));
            QByteArray compressed(qsizetype(size), '\0');
            if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                          reinterpret_cast<const Bytef*>(settings.iccProfile.constData()),
                          uLong(settings.iccProfile.size()), Z_BEST_COMPRESSION) == Z_OK) {
                compressed.resize(qsizetype(size));
                if (!writePngChunk(device, "iCCP", iccp + compressed))
                    return false;
            }
        }
        if (settings.dpi) {
            QByteArray phys(9, '\0');
            const auto perMetre = quint32(std::lround(std::max(*settings.dpi, 0.0) / 0.0254));
            putBigEndian32(reinterpret_cast<uchar*>(phys.data()), perMetre);
            putBigEndian32(reinterpret_cast<uchar*>(phys.data()) + 4, perMetre);
            phys[8] = 1; // unit: the metre
            if (!writePngChunk(device, "pHYs", phys))
                return false;
        }
        for (const auto& [type, data] : settings.pngChunks)
            if (type.size() == 4 && !writePngChunk(device, type.constData(), data))
                return false;

        const int bpp = alpha ? 4 : 3;
        const qsizetype rowBytes = qsizetype(image.width()) * bpp;
        const int pieceRows = rowsPerPiece(rowBytes + 1, image.height());
        const int lastPiece = (image.height() - 1) / pieceRows;
        uLong adler = adler32(0, nullptr, 0);
        BufferPool blocks(ByteParts::kBlockBytes);
        ReusePool<PngPieceCoder> coders;
        const bool done = encodeInPieces(
            image, alpha, pieceRows, true, again,
            [&, rowBytes, bpp, lastPiece](int index, uchar* rows, size_t size, const uchar* above) {
                const auto coder = coders.take();
                return pngPiece(rows, size, above, rowBytes, bpp, index == lastPiece, *coder, &blocks);
            },
            [&](int index, std::any& result) {
                auto& piece = std::any_cast<DeflatedPiece&>(result);
                static const char header[2] = {char(0x78), char(0x5E)}; // deflate, 32 KiB window, a fast level
                std::vector<QByteArrayView> idat;
                if (index == 0)
                    idat.emplace_back(header, 2);
                for (QByteArrayView part : piece.data.views())
                    idat.emplace_back(part);
                adler = adler32_combine(adler, piece.adler, piece.rawBytes);
                char check[4];
                if (index == lastPiece) {
                    putBigEndian32(reinterpret_cast<uchar*>(check), quint32(adler));
                    idat.emplace_back(check, 4);
                }
                return writePngChunk(device, "IDAT", idat);
            },
            needsAlpha);
        return done && writePngChunk(device, "IEND", QByteArray());
    });
}

// -- TIFF

// A little TIFF writer in the byte order of the file it builds on.
struct TiffOrder {
    bool big = false;
    quint16 u16(const uchar* at) const { return big ? quint16(at[0] << 8 | at[1]) : quint16(at[1] << 8 | at[0]); }
    quint32 u32(const uchar* at) const
    {
        return big ? quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3]
                   : quint32(at[3]) << 24 | quint32(at[2]) << 16 | quint32(at[1]) << 8 | at[0];
    }
    void put16(QByteArray& out, quint16 v) const
    {
        const char b[2] = {char(big ? v >> 8 : v), char(big ? v : v >> 8)};
        out.append(b, 2);
    }
    void put32(QByteArray& out, quint32 v) const
    {
        for (int i = 0; i < 4; ++i)
            out.append(char(v >> (big ? 24 - 8 * i : 8 * i)));
    }
};

// One directory entry: tag, type, count and the 4 bytes of value or offset
// as they stand in the file.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value; // 4 bytes
};

enum : quint16 { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

// Tags that describe the pixels: the file's own directory says them.
bool isTiffLayoutTag(quint16 tag)
{
    switch (tag) {
    case 254: case 255: case 256: case 257: case 258: case 259: case 262: case 266: case 273: case 277: case 278:
    case 279: case 284: case 317: case 322: case 323: case 324: case 325: case 338: case 339: case 513: case 514:
    case 530: case 532: case 34675:
        return true;
    default:
        return false;
    }
}

// The entries of the first directory of a small TIFF holding metadata (its
// offsets stay right: those bytes begin the file written); empty when the
// data is no classic TIFF.
std::optional<std::vector<TiffEntry>> tiffMetadataEntries(const QByteArray& data, TiffOrder* order)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        return std::nullopt;
    order->big = bytes[0] == 'M';
    if (order->u16(bytes + 2) != 42)
        return std::nullopt;
    const quint32 at = order->u32(bytes + 4);
    if (qint64(at) + 2 > data.size())
        return std::nullopt;
    const int count = order->u16(bytes + at);
    if (qint64(at) + 2 + qint64(count) * 12 > data.size())
        return std::nullopt;
    std::vector<TiffEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* e = bytes + at + 2 + 12 * i;
        const quint16 tag = order->u16(e);
        if (!isTiffLayoutTag(tag))
            entries.push_back({tag, order->u16(e + 2), order->u32(e + 4), QByteArray(reinterpret_cast<const char*>(e + 8), 4)});
    }
    return entries;
}

// One strip: its rows with the horizontal predictor, deflated as a zlib stream.
// TIFF's LZW (compression 5) of one strip, code for code as libtiff writes
// it: a clear code first, codes of 9 to 12 bits packed from the high bit,
// one bit wider as soon as the next entry would not fit ("early change"), a
// clear code when the table is full, the end code last.
// The code table of the LZW coder, used again for strip after strip.
struct LzwTable {
    struct Slot {
        quint32 key;   // prefix code << 8 | byte, + 1 (0: empty)
        quint16 code;
        quint16 round; // which table the entry belongs to
    };
    std::vector<Slot> entries;
};

ByteParts tiffLzw(const uchar* bytes, size_t size, LzwTable& codes, BufferPool* blocks)
{
    constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMaxCode = 4095;
    constexpr int kTableBits = 13; // 8192 slots for at most 3838 entries
    constexpr quint32 kSlots = 1u << kTableBits;
    using Slot = LzwTable::Slot;
    std::vector<Slot>& table = codes.entries;
    table.assign(kSlots, Slot{0, 0, 0});
    quint16 round = 1;
    ByteParts out(blocks);
    std::array<char, 1 << 16> buffer;
    size_t used = 0;
    const auto putByte = [&](uchar byte) {
        buffer[used++] = char(byte);
        if (used == buffer.size()) {
            out.append(buffer.data(), used);
            used = 0;
        }
    };
    quint64 pending = 0;
    int pendingBits = 0;
    int bits = 9, maxCode = (1 << 9) - 1, next = kFirst;
    const auto put = [&](int code) {
        pending = (pending << bits) | quint64(code);
        pendingBits += bits;
        while (pendingBits >= 8) {
            putByte(uchar(pending >> (pendingBits - 8)));
            pendingBits -= 8;
        }
    };
    put(kClear);
    if (size > 0) {
        int prefix = bytes[0];
        for (size_t i = 1; i < size; ++i) {
            const int c = bytes[i];
            const quint32 key = ((quint32(prefix) << 8) | quint32(c)) + 1;
            quint32 h = (key * 2654435761u) >> (32 - kTableBits);
            bool found = false;
            while (table[h].round == round) {
                if (table[h].key == key) {
                    prefix = table[h].code;
                    found = true;
                    break;
                }
                h = (h + 1) & (kSlots - 1);
            }
            if (found)
                continue;
            put(prefix);
            prefix = c;
            table[h] = Slot{key, quint16(next++), round};
            if (next == kMaxCode - 1) {
                put(kClear);
                ++round; // every entry of the full table forgotten at once
                if (round == 0) {
                    std::fill(table.begin(), table.end(), Slot{0, 0, 0});
                    round = 1;
                }
                next = kFirst;
                bits = 9;
                maxCode = (1 << 9) - 1;
            } else if (next > maxCode) {
                ++bits;
                maxCode = (1 << bits) - 1;
            }
        }
        put(prefix);
        ++next;
        if (next == kMaxCode - 1) {
            put(kClear);
            bits = 9;
        } else if (next > maxCode) {
            ++bits;
        }
    }
    put(kEnd);
    if (pendingBits > 0)
        putByte(uchar(pending << (8 - pendingBits)));
    out.append(buffer.data(), used);
    return out;
}

// One strip: its rows with the horizontal predictor, LZW-coded.
std::any tiffStrip(uchar* rows, size_t size, qsizetype rowBytes, int samples, LzwTable& codes, BufferPool* blocks)
{
    const int count = int(size / size_t(rowBytes));
    for (int y = 0; y < count; ++y) {
        uchar* row = rows + size_t(y) * size_t(rowBytes);
        for (qsizetype i = rowBytes - 1; i >= samples; --i)
            row[i] = uchar(row[i] - row[i - samples]);
    }
    return tiffLzw(rows, size, codes, blocks);
}

bool encodeTiff(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device, QString* error)
{
    TiffOrder order;
    std::vector<TiffEntry> kept;
    QByteArray start;
    if (!settings.tiffMetadata.isEmpty()) {
        if (const auto entries = tiffMetadataEntries(settings.tiffMetadata, &order)) {
            kept = *entries;
            start = settings.tiffMetadata;
        }
    }
    if (start.isEmpty()) {
        start = QByteArray("II*\0\0\0\0\0", 8);
        order.big = false;
    }
    if (start.size() % 2)
        start.append('\0');

    return encodeLossless(image, device, [&](bool alpha, bool again, bool* needsAlpha) {
        qint64 position = start.size();
        if (!device.seek(0) || !writeAll(device, start))
            return false;
        const int samples = alpha ? 4 : 3;
        const qsizetype rowBytes = qsizetype(image.width()) * samples;
        const int stripRows = rowsPerPiece(rowBytes, image.height());
        std::vector<quint32> offsets, counts;
        bool fits = true;
        BufferPool blocks(ByteParts::kBlockBytes);
        ReusePool<LzwTable> tables;
        const bool done = encodeInPieces(
            image, alpha, stripRows, false, again,
            [&, rowBytes, samples](int, uchar* rows, size_t size, const uchar*) {
                const auto table = tables.take();
                return tiffStrip(rows, size, rowBytes, samples, *table, &blocks);
            },
            [&](int, std::any& result) {
                auto& strip = std::any_cast<ByteParts&>(result);
                if (position + strip.size() > qint64(0xFFFFFFF0)) {
                    fits = false; // beyond what a classic TIFF can point at
                    if (error)
                        *error = QCoreApplication::translate("ImageEncoding", "the picture is too large for a TIFF file");
                    return false;
                }
                offsets.push_back(quint32(position));
                counts.push_back(quint32(strip.size()));
                position += strip.size();
                if (!writeAll(device, strip))
                    return false;
                if (strip.size() % 2 == 0)
                    return true;
                ++position;
                return writeAll(device, "", 1); // strips start on even offsets
            },
            needsAlpha);
        if (!done || !fits)
            return false;

        // The values that do not fit an entry, then the directory.
        QByteArray tail;
        std::vector<TiffEntry> entries = kept;
        auto inlineValue = [&](auto put) {
            QByteArray v;
            put(v);
            v.append(QByteArray(4 - v.size(), '\0'));
            return v;
        };
        auto offsetValue = [&](const QByteArray& values) {
            const quint32 at = quint32(position + tail.size());
            tail.append(values);
            if (tail.size() % 2)
                tail.append('\0');
            return inlineValue([&](QByteArray& v) { order.put32(v, at); });
        };
        auto shorts = [&](quint16 tag, std::vector<quint16> values) {
            QByteArray v;
            for (quint16 value : values)
                order.put16(v, value);
            entries.push_back({tag, kShort, quint32(values.size()), v.size() <= 4 ? inlineValue([&](QByteArray& o) { o = v; }) : offsetValue(v)});
        };
        auto longs = [&](quint16 tag, const std::vector<quint32>& values) {
            QByteArray v;
            for (quint32 value : values)
                order.put32(v, value);
            entries.push_back({tag, kLong, quint32(values.size()), v.size() <= 4 ? v : offsetValue(v)});
        };
        auto has = [&](quint16 tag) {
            return std::any_of(entries.begin(), entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; });
        };
        longs(256, {quint32(image.width())});
        longs(257, {quint32(image.height())});
        shorts(258, std::vector<quint16>(size_t(samples), 8));
        shorts(259, {5});                   // LZW
        shorts(262, {2});                   // RGB
        longs(273, offsets);
        shorts(277, {quint16(samples)});
        longs(278, {quint32(stripRows)});
        longs(279, counts);
        shorts(284, {1});                   // samples of a pixel together
        shorts(317, {2});                   // horizontal differencing
        if (alpha)
            shorts(338, {2});               // unassociated alpha
        if (!has(274))
            shorts(274, {1});               // rows top to bottom
        if (settings.dpi && !has(282)) {
            const quint32 dpi = quint32(std::clamp(std::lround(*settings.dpi * 100.0), 1L, long(0x7FFFFFFF)));
            for (quint16 tag : {quint16(282), quint16(283)}) {
                QByteArray r;
                order.put32(r, dpi);
                order.put32(r, 100);
                entries.push_back({tag, kRational, 1, offsetValue(r)});
            }
            shorts(296, {2});               // inch
        }
        if (!settings.iccProfile.isEmpty())
            entries.push_back({34675, kUndefined, quint32(settings.iccProfile.size()), offsetValue(settings.iccProfile)});
        std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

        const quint32 directory = quint32(position + tail.size());
        QByteArray ifd;
        order.put16(ifd, quint16(entries.size()));
        for (const TiffEntry& e : entries) {
            order.put16(ifd, e.tag);
            order.put16(ifd, e.type);
            order.put32(ifd, e.count);
            ifd.append(e.value);
        }
        order.put32(ifd, 0); // no further directory
        QByteArray first;
        order.put32(first, directory);
        return writeAll(device, tail) && writeAll(device, ifd) && device.seek(4) && writeAll(device, first)
               && device.seek(device.size());
    });
}

} // namespace

std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier)
{
    const ExportFormat* row = ExportFormat::forTypeIdentifier(typeIdentifier);
    return row ? std::optional(row->format) : std::nullopt;
}

QString TypeIdentifierForImageFormat(ImageFormat format)
{
    return ExportFormat::forFormat(format).typeIdentifier;
}

static_assert(JPEG_MAX_DIMENSION == 65500, "the JPEG row of the export formats holds libjpeg's limit");

bool EncodeImageTo(DataProvidedImage& image, ImageFormat format, const EncodeSettings& settings, QIODevice& device,
                   QString* error)
{
    if (image.width() <= 0 || image.height() <= 0 || !device.isWritable())
        return false;
    const int limit = ExportFormat::forFormat(format).maximumDimension;
    if (limit > 0 && (image.width() > limit || image.height() > limit))
        return false;
    switch (format) {
    case ImageFormat::JPEG: return encodeJpeg(image, settings, device);
    case ImageFormat::PNG: return encodePng(image, settings, device);
    case ImageFormat::TIFF: return encodeTiff(image, settings, device, error);
    }
    return false;
}

std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    if (!EncodeImageTo(image, format, settings, buffer))
        return std::nullopt;
    buffer.close();
    return data;
}

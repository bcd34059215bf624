/*
 * Encodes a DataProvidedImage as JPEG, PNG or TIFF and writes the stream to a QIODevice.
 * EncodeImageTo checks the size and picks the encoder; EncodeImage runs it over a buffer in
 * memory. JPEG has two routes: an image whose bands fit restart intervals is compressed band by
 * band and joined behind a shared header, while others go through one compressor row by row. PNG
 * and TIFF read rows from top to bottom and pass each through StraightRGBARow before handing it to
 * the library. A failure comes back as false or nullopt, and the device may hold part of a stream
 * by then.
 */
#include "ImageEncoding.h"

#include "DataProvidedImage.h"

#include <QBuffer>
#include <QIODevice>
#include <QtGlobal>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

// The libraries report fatal errors by longjmp. Each function that calls
// setjmp keeps only plain C objects of its own alive across the jump; buffers
// with destructors belong to the caller.

namespace {

// ---- JPEG ---------------------------------------------------------------

struct JpegError {
    // Has to stay first: libjpeg hands back only a pointer to this part, and jpegErrorExit casts
    // it to the whole JpegError to reach jump.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp branch of the
// function that owns cinfo, which destroys the compressor and reports failure.
void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Takes the place of libjpeg's default output_message, which prints to stderr.
void jpegSilence(j_common_ptr) {}

// Hands the compressed stream to a device, or keeps it in a byte array, in
// 64 KiB pieces.
struct JpegDestination {
    // The callbacks cast cinfo->dest back to JpegDestination, which works only while this is the
    // first member.
    jpeg_destination_mgr pub;
    // Used only when out is null, so one of the two has to be set before compression starts.
    QIODevice* device = nullptr;
    QByteArray* out = nullptr;
    // Stays true after the first short write, so later pieces are not sent to the device.
    // Appending to a byte array leaves it alone.
    bool failed = false;
    JOCTET buffer[65536];

    void put(const JOCTET* data, size_t size)
    {
        if (out)
            out->append(reinterpret_cast<const char*>(data), qsizetype(size));
        else if (!failed && device->write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            failed = true;
    }
};

void jpegInitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

// libjpeg calls this when the buffer is full, and the whole of it has to go out whatever
// free_in_buffer says at that moment. The result is TRUE even after a failed write, since FALSE
// would suspend the compressor; the failure waits in failed until runJpeg ends.
boolean jpegEmptyBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->put(dest->buffer, sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

// jpeg_finish_compress calls this, jpeg_destroy_compress does not. Only the used part goes out:
// with 60000 bytes free, that is 65536 - 60000 = 5536 bytes.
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

// The X in these colour spaces stands for the byte libjpeg skips, so it takes four-byte pixels in
// the image's own order without a conversion pass.
J_COLOR_SPACE jpegInputSpace(DataProvidedImage::ChannelOrder order)
{
    switch (order) {
    case DataProvidedImage::ChannelOrder::RGBA: return JCS_EXT_RGBX;
    case DataProvidedImage::ChannelOrder::BGRA: return JCS_EXT_BGRX;
    case DataProvidedImage::ChannelOrder::ARGB: return JCS_EXT_XRGB;
    }
    return JCS_EXT_BGRX;
}

// Callers must have run setjmp on error.jump first, because jpeg_create_compress can already fail
// into jpegErrorExit. The error handler is set before that call for the same reason, and dest
// after it, because the call clears the other fields.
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
    // The defaults depend on in_color_space and overwrite the coding, quality and density fields,
    // so the input fields are set before this call and the settings after it.
    jpeg_set_defaults(&cinfo);
    cinfo.optimize_coding = FALSE; // the standard tables, the same in every band
    if (settings.quality) {
        const double q = std::clamp(*settings.quality, 0.0, 1.0);
        // Maps 0.0 to 1.0 onto libjpeg's scale of 1 to 100: 0.85 gives 85, and 0.0 gives 0, which
        // the clamp raises to 1. TRUE keeps the quantization values within the 8 bits of baseline
        // JPEG. Without a quality setting the library's default stays.
        jpeg_set_quality(&cinfo, std::clamp(int(std::lround(q * 100.0)), 1, 100), TRUE);
    }
    if (settings.dpi) {
        // The density fields have 16 bits. A value such as 0.3 rounds to 0 and is raised to 1.
        const auto density = UINT16(std::clamp(std::lround(*settings.dpi), 1L, 65535L));
        cinfo.density_unit = 1; // dots per inch
        cinfo.X_density = density;
        cinfo.Y_density = density;
    }
}

// libjpeg takes extra markers only between jpeg_start_compress and the first scanline, so this has
// to be called there. A payload too long for one segment ends in the error jump, while the ICC
// profile is split over as many segments as it needs.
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
    // jpeg_write_scanlines advances next_scanline, which therefore also names the next row to
    // read. A failed device write does not stop the loop; it shows in the return value.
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
    // Makes libjpeg declare a restart interval of this many block rows in the header, so that
    // decoders expect the markers written between the bands.
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    jpegWriteMarkers(cinfo, settings);
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&cinfo, rows, 1);
    // The headers are still in the buffer, and destroying the compressor would drop them.
    // jpeg_finish_compress cannot be used to flush here: it raises an error when fewer rows than
    // declared were supplied.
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
    // This stream's headers are cut off below, so a JFIF segment would only be thrown away.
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
    // The walk begins at 2, behind the start-of-image marker. A segment's length counts its own
    // two bytes but not the marker's two: 00 43 is 67, so at moves on by 69. After the start of
    // scan, 0xDA, at stands on the first entropy-coded byte, and the count given to mid leaves off
    // the final FF D9. If no start of scan turns up, the result is nullopt.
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

// Bands can be joined only if their height is a whole number of block rows and the blocks in one
// band fit the 16-bit restart interval. At a width of 4000 there are 250 blocks per row; bands of
// 256 rows hold 16 block rows, and 250 * 16 = 4000 fits.
bool parallelJpegFits(const DataProvidedImage& image)
{
    const int h = image.bandHeight();
    const qint64 blocksPerRow = (image.width() + kJpegBlockRows - 1) / kJpegBlockRows;
    return image.bandCount() > 1 && h % kJpegBlockRows == 0 && blocksPerRow * (h / kJpegBlockRows) <= 65535;
}

// The first callback compresses one band with a compressor of its own and only reads the shared
// order and settings; an empty any stands for a band that failed. The second does all the writing.
// It relies on getting the bands in index order, since it writes the header at index 0 and the end
// marker at the last.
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
                // This row only makes libjpeg write its headers; its pixels do not reach the
                // output.
                const std::vector<uchar> zeros(size_t(image.width()) * 4, 0);
                ok = jpegHeader(image, settings, image.bandHeight() / kJpegBlockRows, zeros.data(), &header)
                     && device.write(header) == header.size();
            }
            const auto& data = std::any_cast<const QByteArray&>(result);
            ok = ok && device.write(data) == data.size();
            // Restart markers cycle through 0xD0 to 0xD7: band 7 is followed by 0xD7, band 8 by
            // 0xD0 again. The last band gets 0xD9, the end of the image, instead.
            const char marker[2] = {char(0xFF), char(index + 1 < image.bandCount() ? 0xD0 + index % 8 : 0xD9)};
            ok = ok && device.write(marker, 2) == 2;
            return ok;
        });
    return done && ok;
}

bool encodeJpeg(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    if (parallelJpegFits(image))
        return encodeJpegInBands(image, settings, device);
    // Owned here, outside runJpeg, so that its destructor still runs after a jump there; the heap
    // keeps its 64 KiB buffer off the stack.
    auto dest = std::make_unique<JpegDestination>();
    dest->device = &device;
    return runJpeg(image, settings, dest.get());
}

// ---- PNG ----------------------------------------------------------------

void pngError(png_structp png, png_const_charp)
{
    // libpng does not allow an error callback to return. This lands in the setjmp branch of
    // runPng, which frees both structs.
    png_longjmp(png, 1);
}

// Also swallows the benign errors that runPng has turned into warnings.
void pngWarning(png_structp, png_const_charp) {}

struct PngOutput {
    QIODevice* device;
    bool failed = false;
};

// The callback has no return value, so a short write is remembered in failed and later pieces are
// dropped; runPng looks at it after the last row.
void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (!out->failed && out->device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
        out->failed = true;
}

// Has to exist: given a null flush function, libpng falls back to its own, which takes the io
// pointer for a FILE.
void pngFlush(png_structp) {}

// rowBuffer must hold width * 4 bytes; it is refilled for each row.
bool runPng(DataProvidedImage& image, const EncodeSettings& settings, PngOutput* out, uchar* rowBuffer)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (settings.dpi) {
        // PNG stores pixels per metre: 72 dpi is 72 / 0.0254 = 2834.6, stored as 2835. A negative
        // value becomes 0.
        const auto perMetre = png_uint_32(std::lround(std::max(*settings.dpi, 0.0) / 0.0254));
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    if (!settings.iccProfile.isEmpty()) {
        // A profile libpng finds inconsistent is left out rather than failing the export.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(settings.iccProfile.constData()),
                     png_uint_32(settings.iccProfile.size()));
    }
    // zlib level 3: a 24-megapixel export takes about a third of the time of
    // the default level 6 for files some 2 % larger.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // Written after the info chunks and before the first row, so these land ahead of the image
    // data. png_write_chunk takes the type without a length and reads four bytes, so types of
    // another size are skipped.
    for (const auto& [type, data] : settings.pngChunks) {
        if (type.size() != 4)
            continue;
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(type.constData()),
                        reinterpret_cast<png_const_bytep>(data.constData()), size_t(data.size()));
    }
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.readRow(y);
        if (!row) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        // PNG defines its colour values as not multiplied by alpha, so rows cannot go in as they
        // come, the way they do for JPEG.
        StraightRGBARow(row, image.channelOrder(), image.width(), rowBuffer);
        png_write_row(png, rowBuffer);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !out->failed;
}

bool encodePng(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    PngOutput out{&device};
    std::vector<uchar> row(size_t(image.width()) * 4);
    return runPng(image, settings, &out, row.data());
}

// ---- TIFF ---------------------------------------------------------------

// libtiff on a device that can seek (it goes back to write its directory).
tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    return tsize_t(static_cast<QIODevice*>(handle)->read(static_cast<char*>(buffer), qint64(size)));
}

tsize_t tiffWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    return tsize_t(static_cast<QIODevice*>(handle)->write(static_cast<const char*>(buffer), qint64(size)));
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* device = static_cast<QIODevice*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    // libtiff passes a backward offset as a huge unsigned number, and the cast makes it negative
    // again: -8 from position 100 gives 92.
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    if (target > device->size()) {
        // Seeking past the end: fill the gap, as a file would read it.
        if (!device->seek(device->size()))
            return toff_t(-1);
        // Each write covers at most 1 MiB, so a gap of 2.5 MiB takes three full writes. The loop
        // goes by the device's size, so a short write is carried on from where it stopped.
        const QByteArray zeros(int(std::min<qint64>(target - device->size(), 1 << 20)), '\0');
        while (device->size() < target)
            if (device->write(zeros.constData(), std::min<qint64>(zeros.size(), target - device->size())) <= 0)
                return toff_t(-1);
    }
    if (!device->seek(target))
        return toff_t(-1);
    return toff_t(target);
}

// The device belongs to the caller and stays open after TIFFClose.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return toff_t(static_cast<QIODevice*>(handle)->size()); }
// 0 tells libtiff that the device cannot be mapped, so it uses tiffRead instead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// 1 marks the message as handled, which keeps it from the global handlers.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Strips of about half a mebibyte of pixels: few enough for readers to
// handle quickly, small enough to decode in pieces.
uint32_t tiffRowsPerStrip(int width, int height)
{
    const qint64 rowBytes = qint64(std::max(width, 1)) * 4;
    // At a width of 4000 a row is 16000 bytes, and 524288 / 16000 gives 32 rows. A row above 512
    // KiB gives 0, raised to 1; a low image caps the strip at its own height.
    return uint32_t(std::clamp<qint64>((qint64(1) << 19) / rowBytes, 1, std::max(height, 1)));
}

bool encodeTiff(DataProvidedImage& image, const EncodeSettings& settings, QIODevice& device)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    // The handle is a QIODevice pointer, the type the callbacks cast it back to. The name is only
    // a label; no file is opened under it.
    TIFF* tif = TIFFClientOpenExt("export.tif", "w", &device, tiffRead, tiffWrite, tiffSeek,
                                  tiffClose, tiffSize, tiffMap, tiffUnmap, options);
    // libtiff has copied the options by now, so they can go whether or not the open worked.
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;

    const auto width = uint32_t(image.width());
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    // The chain stops at the first field refused. Compression has to precede the predictor,
    // because libtiff knows that tag only once a codec using it is set.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width)
        && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()))
        && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8)
        && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4)
        && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra)
        && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
        && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
        && TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)
        && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tiffRowsPerStrip(image.width(), image.height()));
    if (ok && !settings.iccProfile.isEmpty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(settings.iccProfile.size()),
                          settings.iccProfile.constData());
    if (ok && settings.dpi) {
        const float dpi = float(*settings.dpi);
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi)
            && TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi)
            && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<uchar> buffer(size_t(width) * 4);
    for (int y = 0; ok && y < image.height(); ++y) {
        const uchar* row = image.readRow(y);
        if (!row) {
            ok = false;
            break;
        }
        // The extra sample is declared as unassociated alpha, so the colours must not be
        // multiplied by it. libtiff's horizontal predictor can change the buffer in place, which
        // is harmless as each row fills it anew.
        StraightRGBARow(row, image.channelOrder(), image.width(), buffer.data());
        ok = TIFFWriteScanline(tif, buffer.data(), uint32_t(y), 0) == 1;
    }
    // TIFFClose returns nothing, so the directory is written here, where a failure can still reach
    // the caller.
    if (ok)
        ok = TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok;
}

} // namespace

std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier)
{
    // Lowercasing makes the match ignore case: Public.JPEG is found too. Other identifiers give
    // nullopt.
    const QString uti = typeIdentifier.toLower();
    if (uti == QLatin1String("public.jpeg"))
        return ImageFormat::JPEG;
    if (uti == QLatin1String("public.png"))
        return ImageFormat::PNG;
    if (uti == QLatin1String("public.tiff"))
        return ImageFormat::TIFF;
    return std::nullopt;
}

QString TypeIdentifierForImageFormat(ImageFormat format)
{
    switch (format) {
    case ImageFormat::JPEG: return QStringLiteral("public.jpeg");
    case ImageFormat::PNG: return QStringLiteral("public.png");
    case ImageFormat::TIFF: return QStringLiteral("public.tiff");
    }
    return {};
}

// The TIFF route also needs a device that can seek, which is not checked here.
bool EncodeImageTo(DataProvidedImage& image, ImageFormat format, const EncodeSettings& settings, QIODevice& device)
{
    if (image.width() <= 0 || image.height() <= 0 || !device.isWritable())
        return false;
    switch (format) {
    case ImageFormat::JPEG:
        // This is libjpeg's own limit for either side, so a larger picture is refused before any
        // byte is written.
        if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
            return false;
        return encodeJpeg(image, settings, device);
    case ImageFormat::PNG: return encodePng(image, settings, device);
    case ImageFormat::TIFF: return encodeTiff(image, settings, device);
    }
    return false;
}

std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings)
{
    QByteArray data;
    QBuffer buffer(&data);
    // Readable as well as writable, because the callbacks given to libtiff include one that reads.
    buffer.open(QIODevice::ReadWrite);
    if (!EncodeImageTo(image, format, settings, buffer))
        return std::nullopt;
    buffer.close();
    return data;
}

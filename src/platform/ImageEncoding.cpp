#include "ImageEncoding.h"

#include "DataProvidedImage.h"

#include <QtGlobal>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpegSilence(j_common_ptr) {}

// Appends the compressed stream to a QByteArray in 64 KiB pieces.
struct JpegDestination {
    jpeg_destination_mgr pub;
    QByteArray* out;
    JOCTET buffer[65536];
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
    dest->out->append(reinterpret_cast<const char*>(dest->buffer), sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

void jpegTermDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->out->append(reinterpret_cast<const char*>(dest->buffer),
                      qsizetype(sizeof dest->buffer - dest->pub.free_in_buffer));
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

bool runJpeg(DataProvidedImage& image, const EncodeSettings& settings, JpegDestination* dest)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegErrorExit;
    error.pub.output_message = jpegSilence;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = jpegInitDestination;
    dest->pub.empty_output_buffer = jpegEmptyBuffer;
    dest->pub.term_destination = jpegTermDestination;
    cinfo.dest = &dest->pub;

    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    // The premultiplied rows go in as they are; the alpha byte is skipped.
    cinfo.input_components = 4;
    cinfo.in_color_space = jpegInputSpace(image.channelOrder());
    jpeg_set_defaults(&cinfo);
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
    jpeg_start_compress(&cinfo, TRUE);
    if (!settings.iccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(settings.iccProfile.constData()),
                               unsigned(settings.iccProfile.size()));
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
    return true;
}

std::optional<QByteArray> encodeJpeg(DataProvidedImage& image, const EncodeSettings& settings)
{
    QByteArray out;
    auto dest = std::make_unique<JpegDestination>();
    dest->out = &out;
    if (!runJpeg(image, settings, dest.get()))
        return std::nullopt;
    return out;
}

// ---- PNG ----------------------------------------------------------------

void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void pngFlush(png_structp) {}

bool runPng(DataProvidedImage& image, const EncodeSettings& settings, QByteArray* out,
            uchar* rowBuffer)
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
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.readRow(y);
        if (!row) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        StraightRGBARow(row, image.channelOrder(), image.width(), rowBuffer);
        png_write_row(png, rowBuffer);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::optional<QByteArray> encodePng(DataProvidedImage& image, const EncodeSettings& settings)
{
    QByteArray out;
    std::vector<uchar> row(size_t(image.width()) * 4);
    if (!runPng(image, settings, &out, row.data()))
        return std::nullopt;
    return out;
}

// ---- TIFF ---------------------------------------------------------------

// A growable in-memory file for libtiff, which seeks back to write its directory.
struct MemoryFile {
    QByteArray data;
    qint64 position = 0;
};

tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const qint64 n = std::clamp<qint64>(file->data.size() - file->position, 0, size);
    std::memcpy(buffer, file->data.constData() + file->position, size_t(n));
    file->position += n;
    return tsize_t(n);
}

tsize_t tiffWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const qint64 end = file->position + size;
    if (end > file->data.size()) {
        if (file->data.capacity() < end)
            file->data.reserve(std::max<qint64>(end, file->data.capacity() * 3 / 2));
        file->data.resize(end);
    }
    std::memcpy(file->data.data() + file->position, buffer, size_t(size));
    file->position = end;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->data.size();
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    file->position = target;
    return toff_t(target);
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->data.size()); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::optional<QByteArray> encodeTiff(DataProvidedImage& image, const EncodeSettings& settings)
{
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("export.tif", "w", &file, tiffRead, tiffWrite, tiffSeek,
                                  tiffClose, tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return std::nullopt;

    const auto width = uint32_t(image.width());
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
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
        && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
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
        StraightRGBARow(row, image.channelOrder(), image.width(), buffer.data());
        ok = TIFFWriteScanline(tif, buffer.data(), uint32_t(y), 0) == 1;
    }
    if (ok)
        ok = TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    if (!ok)
        return std::nullopt;
    return file.data;
}

} // namespace

std::optional<ImageFormat> ImageFormatForTypeIdentifier(const QString& typeIdentifier)
{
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

std::optional<QByteArray> EncodeImage(DataProvidedImage& image, ImageFormat format,
                                      const EncodeSettings& settings)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    switch (format) {
    case ImageFormat::JPEG:
        if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
            return std::nullopt;
        return encodeJpeg(image, settings);
    case ImageFormat::PNG: return encodePng(image, settings);
    case ImageFormat::TIFF: return encodeTiff(image, settings);
    }
    return std::nullopt;
}

// The yardsticks bench/compare-export.sh times the export against:
//
//     ExportBound bound photo.jpg out.jpg width height [strips] [quality 0..100]
//
// decodes the photo with libjpeg-turbo, places it in the middle of a flat
// border of the output size, and encodes that output in `strips` (default 8)
// horizontal strips on as many threads, each strip one restart interval of
// one baseline 4:2:0 stream (the best a framing export can do: it must decode
// the photo and encode every output pixel; drawing the frames is left out).
//
//     ExportBound pad width height < photo.ppm > framed.ppm
//
// pads a binary PPM from standard input to the output size with the same flat
// border, so `djpeg photo | ExportBound pad w h | cjpeg` is the serial floor:
// the stock tools decoding and encoding the same number of pixels.
//
//     ExportBound photo width height photo.jpg
//
// writes a photo-like JPEG (quality 92, 4:2:0) to time the others on: smooth
// gradients with detail and noise, so coders see the entropy of a photo.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <jpeglib.h>

#include "LibjpegCompressor.h"

namespace {

constexpr unsigned char kBorder[3] = {236, 230, 218};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool decode(const char* path, Picture& out)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    out.rgb.resize(size_t(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// Row y of the output: border, the photo's row in the middle where it has one.
void outputRow(const Picture& photo, int width, int height, int y, unsigned char* row)
{
    const int left = (width - photo.width) / 2, top = (height - photo.height) / 2;
    for (int x = 0; x < width; ++x)
        std::memcpy(row + 3 * x, kBorder, 3);
    const int py = y - top;
    if (py >= 0 && py < photo.height)
        std::memcpy(row + 3 * std::max(0, left), photo.rgb.data() + size_t(py) * photo.width * 3,
                    size_t(std::min(photo.width, width)) * 3);
}

int bound(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const int strips = argc > 6 ? std::max(1, std::atoi(argv[6])) : 8;
    const int quality = argc > 7 ? std::atoi(argv[7]) : 90;
    Picture photo;
    if (!decode(argv[2], photo) || width < photo.width || height < photo.height)
        return 1;
    // Strips of whole 16-row block rows.
    const int rowsPerStrip = ((height + strips - 1) / strips + 15) / 16 * 16;
    std::vector<QByteArray> pieces(static_cast<size_t>(strips));
    std::vector<std::thread> threads;
    for (int s = 0; s < strips; ++s) {
        threads.emplace_back([&, s] {
            const int first = s * rowsPerStrip, last = std::min(height, first + rowsPerStrip);
            if (first >= last)
                return;
            std::vector<unsigned char> row(size_t(width) * 3);
            pieces[size_t(s)] = LibjpegCompressor::compress(
                width, last - first, LibjpegCompressor::Layout::RGB,
                [&](int y) {
                    outputRow(photo, width, height, first + y, row.data());
                    return row.data();
                },
                {.quality = quality});
        });
    }
    for (auto& thread : threads)
        thread.join();
    FILE* out = std::fopen(argv[3], "wb");
    if (!out)
        return 1;
    // The strips' entropy-coded data are what one stream with a restart
    // interval per strip holds; written one after the other they stand for
    // its size (the time is what counts here).
    for (const auto& piece : pieces)
        std::fwrite(piece.constData(), 1, size_t(piece.size()), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

int pad(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    char magic[3] = {};
    int w = 0, h = 0, maxval = 0;
    if (std::scanf("%2s %d %d %d", magic, &w, &h, &maxval) != 4 || std::string(magic) != "P6" || maxval != 255
        || w > width || h > height)
        return 1;
    std::fgetc(stdin); // the single white space after the header
    std::printf("P6\n%d %d\n255\n", width, height);
    Picture photo;
    photo.width = w;
    photo.height = 1;
    photo.rgb.resize(size_t(w) * 3);
    std::vector<unsigned char> row(size_t(width) * 3);
    const int top = (height - h) / 2;
    Picture none;
    for (int y = 0; y < height; ++y) {
        const int py = y - top;
        if (py >= 0 && py < h) {
            if (std::fread(photo.rgb.data(), 1, photo.rgb.size(), stdin) != photo.rgb.size())
                return 1;
            outputRow(photo, width, 1, 0, row.data());
        } else {
            outputRow(none, width, 1, 0, row.data());
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}

int photo(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if (width < 1 || height < 1)
        return 2;
    std::vector<unsigned char> noise(size_t(width) + 997);
    unsigned state = 42;
    for (auto& n : noise) {
        state = state * 1664525u + 1013904223u;
        n = (state >> 24) % 24;
    }
    std::vector<unsigned char> row(size_t(width) * 3);
    const QByteArray jpeg = LibjpegCompressor::compress(
        width, height, LibjpegCompressor::Layout::RGB,
        [&](int y) {
            const int g0 = y * 255 / height;
            for (int x = 0; x < width; ++x) {
                const int n = noise[size_t(x * 7 + y * 13) % noise.size()];
                row[3 * x] = (x * 255 / width + n) & 255;
                row[3 * x + 1] = (g0 + ((x / 37) % 7) * 9 + n) & 255;
                row[3 * x + 2] = (((x ^ y) >> 4) & 127) + n;
            }
            return row.data();
        },
        {.quality = 92});
    FILE* out = std::fopen(argv[4], "wb");
    if (!out)
        return 1;
    const bool written = std::fwrite(jpeg.constData(), 1, size_t(jpeg.size()), out) == size_t(jpeg.size());
    return std::fclose(out) == 0 && written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "bound")
        return bound(argc, argv);
    if (mode == "pad")
        return pad(argc, argv);
    if (mode == "photo")
        return photo(argc, argv);
    std::fprintf(stderr, "usage: ExportBound bound photo.jpg out.jpg width height [strips] [quality]\n"
                         "       ExportBound pad width height < photo.ppm > framed.ppm\n"
                         "       ExportBound photo width height photo.jpg\n");
    return 2;
}

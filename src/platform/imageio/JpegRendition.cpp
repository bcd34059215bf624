#include "JpegRendition.h"

#include "ImageDecoding.h"
#include "JpegReader.h"
#include "LargeMemory.h"
#include "ParallelWork.h"

#include <QColorSpace>
#include <QThread>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <jpeglib.h>

namespace JpegRendition {
namespace {

// What the header says, copied out of libjpeg's structures.
struct Frame {
    int width = 0;
    int height = 0;
    int components = 0;           // in the frame and in its first scan
    bool readable = false;        // a layout this decoder reads
    int maxH = 1;
    int maxV = 1;
    int restartInterval = 0;      // MCUs between restart markers, 0: none
    struct Component {
        int h = 1;
        int v = 1;
        int widthInBlocks = 0;
        int heightInBlocks = 0;
        std::array<int, 64> quant{}; // its quantizers, in natural order
        JHUFF_TBL dc{};
        JHUFF_TBL ac{};
    };
    std::array<Component, 3> scan{}; // the components in the order of the scan
    JOCTET* icc = nullptr;           // its ICC profile, malloc'd by libjpeg
    unsigned int iccLength = 0;
};

struct HeaderError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onHeaderError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<HeaderError*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

// Everything libjpeg touches after setjmp lives here, as in JpegReader.
struct HeaderRead {
    jpeg_decompress_struct info{};
    HeaderError error{};
    Frame frame;
};

void readFrame(HeaderRead& r, const uchar* bytes, qint64 length)
{
    r.info.err = jpeg_std_error(&r.error.base);
    r.error.base.error_exit = onHeaderError;
    r.error.base.emit_message = ignoreMessage;
    jpeg_create_decompress(&r.info);
    if (setjmp(r.error.jump)) {
        r.frame.readable = false;
        jpeg_destroy_decompress(&r.info);
        return;
    }
    jpeg_mem_src(&r.info, bytes, static_cast<unsigned long>(length));
    jpeg_save_markers(&r.info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&r.info);
        return;
    }
    const jpeg_decompress_struct& info = r.info;
    Frame& f = r.frame;
    f.width = int(info.image_width);
    f.height = int(info.image_height);
    f.components = info.num_components;
    f.maxH = info.max_h_samp_factor;
    f.maxV = info.max_v_samp_factor;
    f.restartInterval = int(info.restart_interval);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1;
    const bool ycc = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    bool readable = (grey || ycc) && !info.progressive_mode && !info.arith_code && info.data_precision == 8
                    && info.comps_in_scan == info.num_components && f.width > 0 && f.height > 0;
    for (int i = 0; readable && i < info.comps_in_scan; ++i) {
        const jpeg_component_info* c = info.cur_comp_info[i];
        const JQUANT_TBL* quant = c->quant_tbl_no >= 0 && c->quant_tbl_no < NUM_QUANT_TBLS
                                      ? info.quant_tbl_ptrs[c->quant_tbl_no]
                                      : nullptr;
        const JHUFF_TBL* dc = c->dc_tbl_no >= 0 && c->dc_tbl_no < NUM_HUFF_TBLS ? info.dc_huff_tbl_ptrs[c->dc_tbl_no]
                                                                                : nullptr;
        const JHUFF_TBL* ac = c->ac_tbl_no >= 0 && c->ac_tbl_no < NUM_HUFF_TBLS ? info.ac_huff_tbl_ptrs[c->ac_tbl_no]
                                                                                : nullptr;
        // Sampling libjpeg widens by whole multiples only.
        if (!quant || !dc || !ac || c->h_samp_factor < 1 || c->v_samp_factor < 1
            || f.maxH % c->h_samp_factor != 0 || f.maxV % c->v_samp_factor != 0) {
            readable = false;
            break;
        }
        Frame::Component& own = f.scan[size_t(i)];
        own.h = c->h_samp_factor;
        own.v = c->v_samp_factor;
        own.widthInBlocks = int(c->width_in_blocks);
        own.heightInBlocks = int(c->height_in_blocks);
        for (int k = 0; k < 64; ++k)
            own.quant[size_t(k)] = quant->quantval[k];
        own.dc = *dc;
        own.ac = *ac;
    }
    f.readable = readable;
    if (readable)
        jpeg_read_icc_profile(&r.info, &f.icc, &f.iccLength);
    jpeg_destroy_decompress(&r.info);
}

// ---------------------------------------------------------------------------
// Huffman codes

constexpr int kFastBits = 11;

struct HuffmanTable {
    // By the next kFastBits bits, for codes no longer than that: the bits to
    // take in the low byte and the symbol in the high one; 0 for a longer
    // code. An AC table's bits to take include the coefficient's own bits,
    // which are only skipped.
    std::array<uint16_t, 1 << kFastBits> fast{};
    // For AC tables, by the next kFastBits bits: the codes and coefficient
    // bits wholly within them, skipped at once: the bits they take (bits
    // 0-4), how far they move through the block (8-15), how many (16-19),
    // whether the last ends the block (20); 0 when not even one fits.
    std::array<uint32_t, 1 << kFastBits> skip{};
    std::array<int32_t, 18> maxCode{};     // the largest code of each length, -1 for none
    std::array<int32_t, 17> valueOffset{}; // a code of a length minus this is its symbol's index
    std::array<uint8_t, 256> values{};
    int count = 0;

    // As libjpeg derives its own tables: false where libjpeg refuses the table.
    bool build(const JHUFF_TBL& table, bool ac)
    {
        std::array<uint8_t, 257> sizes{};
        for (int length = 1; length <= 16; ++length) {
            const int n = table.bits[length];
            if (count + n > 256)
                return false;
            for (int i = 0; i < n; ++i)
                sizes[size_t(count++)] = uint8_t(length);
        }
        std::array<uint32_t, 256> codes{};
        uint32_t code = 0;
        int length = sizes[0];
        for (int p = 0; sizes[size_t(p)];) {
            while (sizes[size_t(p)] == length)
                codes[size_t(p++)] = code++;
            if (code >= (uint32_t(1) << length))
                return false;
            code <<= 1;
            ++length;
        }
        for (int p = 0, l = 1; l <= 16; ++l) {
            if (table.bits[l]) {
                valueOffset[size_t(l)] = p - int32_t(codes[size_t(p)]);
                p += table.bits[l];
                maxCode[size_t(l)] = int32_t(codes[size_t(p - 1)]);
            } else {
                maxCode[size_t(l)] = -1;
            }
        }
        maxCode[17] = 0xFFFFF;
        for (int p = 0; p < count; ++p) {
            values[size_t(p)] = table.huffval[p];
            if (!ac && table.huffval[p] > 15)
                return false;
            const int l = sizes[size_t(p)];
            if (l > kFastBits)
                continue;
            const int taken = l + (ac ? (table.huffval[p] & 15) : 0);
            const uint16_t entry = uint16_t(taken | (int(table.huffval[p]) << 8));
            const uint32_t first = codes[size_t(p)] << (kFastBits - l);
            for (uint32_t i = 0; i < (uint32_t(1) << (kFastBits - l)); ++i)
                fast[first + i] = entry;
        }
        for (uint32_t i = 0; ac && i < (uint32_t(1) << kFastBits); ++i) {
            int at = 0, advance = 0, codes = 0;
            bool last = false;
            while (at < kFastBits && !last) {
                const uint16_t entry = fast[(i << at) & ((uint32_t(1) << kFastBits) - 1)];
                const int taken = entry & 0xFF;
                if (!entry || taken > kFastBits - at)
                    break;
                const int symbol = entry >> 8;
                at += taken;
                ++codes;
                if (symbol & 15)
                    advance += (symbol >> 4) + 1;
                else if (symbol == 0xF0)
                    advance += 16;
                else
                    last = true;
            }
            if (codes)
                skip[i] = uint32_t(at) | uint32_t(advance) << 8 | uint32_t(codes) << 16 | uint32_t(last) << 20;
        }
        return true;
    }

    // A code longer than kFastBits at the top of the bits: its length and
    // symbol, or false for none.
    bool slow(uint32_t bits, int* length, int* symbol) const
    {
        for (int l = kFastBits + 1; l <= 16; ++l) {
            const int32_t code = int32_t(bits >> (32 - l));
            if (code <= maxCode[size_t(l)]) {
                const int32_t index = code + valueOffset[size_t(l)];
                if (index < 0 || index >= count)
                    return false;
                *length = l;
                *symbol = values[size_t(index)];
                return true;
            }
        }
        return false;
    }
};

// Reads bits of the picture data as the file holds it: a 0xFF data byte is
// followed by a stuffed zero byte, other bytes after 0xFF are fill or a
// marker. From the end (a marker, or the limit) on it reads ones, as the fill
// before a marker.
struct BitReader {
    const uint8_t* data = nullptr;
    qint64 next = 0;         // the next byte to load
    qint64 limit = 0;        // where a marker ends the data
    uint64_t window = 0;     // the next bits, at the top
    int available = 0;       // how many of them are loaded
    bool ended = false;      // the end was reached: ones from there on
    uint64_t taken = 0;      // bits taken since the start
    uint64_t dataBytes = 0;  // bytes of data loaded since the start

    BitReader() = default;
    BitReader(const uint8_t* bytes, qint64 from, qint64 end) : data(bytes), next(from), limit(end) {}

    // Bits taken past the end of the data.
    bool overran() const { return ended && taken > dataBytes * 8; }

    // At least 32 bits loaded, the next at the top.
    uint32_t peek()
    {
        if (available < 32) {
            uint64_t word;
            if (!ended && next + 8 <= limit) {
                std::memcpy(&word, data + next, 8);
                const uint64_t inverted = ~word;
                if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
                    // No 0xFF among the next eight bytes: as many as fit, at once.
                    const int bytes = (63 - available) >> 3;
                    window |= __builtin_bswap64(word) >> available;
                    next += bytes;
                    dataBytes += uint64_t(bytes);
                    available += bytes * 8;
                    return uint32_t(window >> 32);
                }
            }
            *this = loadedSlowly(*this);
        }
        return uint32_t(window >> 32);
    }
    void take(int bits)
    {
        window <<= bits;
        available -= bits;
        taken += uint64_t(bits);
    }

    // A byte at a time, past 0xFF bytes and up to the end. (By value: a
    // reader whose address is never taken stays in registers.)
    [[gnu::noinline]] static BitReader loadedSlowly(BitReader r)
    {
        r.load();
        return r;
    }
    void load()
    {
        window = available > 0 ? window & (~uint64_t(0) << (64 - available)) : 0;
        while (available <= 56) {
            uint64_t byte = 0xFF;
            while (!ended) {
                if (next >= limit) {
                    ended = true;
                    break;
                }
                const uint8_t b = data[next];
                if (b != 0xFF) {
                    byte = b;
                    ++next;
                    ++dataBytes;
                    break;
                }
                const uint8_t after = data[next + 1]; // within the file: the end marker comes at limit
                if (after == 0x00) {
                    next += 2;
                    ++dataBytes;
                    break;
                }
                if (after == 0xFF && next + 1 < limit) {
                    ++next; // a fill byte
                    continue;
                }
                ended = true; // a marker
            }
            window |= byte << (56 - available);
            available += 8;
        }
    }
};

inline int extend(uint32_t value, int size)
{
    return value < (uint32_t(1) << (size - 1)) ? int(value) - (1 << size) + 1 : int(value);
}

// Where the coefficient of each place in the zigzag order goes in the
// block's rows.
constexpr std::array<uint8_t, 80> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // runs past the end land here and are dropped
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The coefficients libjpeg's 2 x 2 inverse DCT reads: rows and columns 0,
// 1, 3, 5 and 7. Each has a place in a short list (-1: not read).
constexpr int kOddPlaces = 25;
constexpr std::array<int8_t, 64> kOddPlace = [] {
    std::array<int8_t, 64> places{};
    const int used[8] = {0, 1, -1, 2, -1, 3, -1, 4};
    for (int n = 0; n < 64; ++n)
        places[size_t(n)] = int8_t(used[n / 8] >= 0 && used[n % 8] >= 0 ? used[n / 8] * 5 + used[n % 8] : -1);
    return places;
}();

// What a block adds to its 2 x 2 pixels besides its DC value, for colour
// planes libjpeg decodes at twice the scale (sampled at half the width and
// height): the first pass's rounding of the first column, and the odd part
// of each row. Free of the DC value, so worked out before it is known.
struct OddTerms {
    int32_t column[2];
    int32_t row[2];
};

// Reads one block: its DC difference into *difference, its AC coefficients
// skipped, or with `odd`, those libjpeg's 2 x 2 inverse DCT reads turned into
// the block's odd terms (quantizers in natural order). False for a code the
// tables do not have, or odd terms out of range.
template <bool kOdd>
[[gnu::always_inline]] inline bool readBlockWith(BitReader& reader, const HuffmanTable& dc, const HuffmanTable& ac,
                                                 int* difference, const int* quant, OddTerms* odd)
{
    uint32_t bits = reader.peek();
    int length, symbol;
    if (const uint16_t entry = dc.fast[bits >> (32 - kFastBits)]) {
        length = entry & 0xFF;
        symbol = entry >> 8;
    } else if (!dc.slow(bits, &length, &symbol)) {
        return false;
    }
    if (symbol) {
        // length + symbol <= 31: both are within the bits peeked.
        *difference = extend((bits << length) >> (32 - symbol), symbol);
        reader.take(length + symbol);
    } else {
        *difference = 0;
        reader.take(length);
    }
    [[maybe_unused]] std::array<int, kOddPlaces> c{};
    for (int k = 1; k < 64;) {
        bits = reader.peek();
        if constexpr (!kOdd) {
            // Several codes at once while they all stay within the block.
            const uint32_t entry = ac.skip[bits >> (32 - kFastBits)];
            const int advance = int(entry >> 8) & 0xFF;
            if (entry && (k + advance < 64 || (entry >> 16 & 15) == 1)) {
                reader.take(int(entry & 31));
                k += advance;
                if (entry & (uint32_t(1) << 20))
                    break;
                continue;
            }
        }
        int taken;
        if (const uint16_t entry = ac.fast[bits >> (32 - kFastBits)]) {
            taken = entry & 0xFF;
            symbol = entry >> 8;
        } else if (ac.slow(bits, &length, &symbol)) {
            taken = length + (symbol & 15);
        } else {
            return false;
        }
        const int size = symbol & 15;
        if constexpr (kOdd) {
            if (size) {
                const int n = kNatural[size_t(k + (symbol >> 4))];
                const int place = kOddPlace[size_t(n)];
                if (place >= 0) {
                    const int codeLength = taken - size;
                    c[size_t(place)] = extend((bits << codeLength) >> (32 - size), size) * quant[n];
                }
            }
        }
        reader.take(taken);
        if (size)
            k += (symbol >> 4) + 1;
        else if (symbol == 0xF0)
            k += 16;
        else
            break; // end of block
    }
    if constexpr (kOdd) {
        // libjpeg's jpeg_idct_2x2, less the DC value (CONST_BITS 13, PASS1_BITS 2).
        const auto oddOf = [](int64_t a1, int64_t a3, int64_t a5, int64_t a7) {
            return a7 * -5906 + a5 * 6967 + a3 * -10426 + a1 * 29692;
        };
        int64_t ws[2][5];
        for (int col = 0; col < 5; ++col) {
            const int64_t c1 = c[size_t(5 + col)], c3 = c[size_t(10 + col)], c5 = c[size_t(15 + col)],
                          c7 = c[size_t(20 + col)];
            const int64_t even = col == 0 ? 0 : int64_t(c[size_t(col)]) << 15;
            if (c1 == 0 && c3 == 0 && c5 == 0 && c7 == 0) {
                ws[0][col] = ws[1][col] = even >> 13;
                continue;
            }
            const int64_t t = oddOf(c1, c3, c5, c7);
            ws[0][col] = (even + t + 4096) >> 13;
            ws[1][col] = (even - t + 4096) >> 13;
        }
        for (int r = 0; r < 2; ++r) {
            const int64_t row = oddOf(ws[r][1], ws[r][2], ws[r][3], ws[r][4]);
            if (row < INT32_MIN || row > INT32_MAX || ws[r][0] < INT32_MIN / 8 || ws[r][0] > INT32_MAX / 8)
                return false;
            odd->column[r] = int32_t(ws[r][0]);
            odd->row[r] = int32_t(row);
        }
    }
    return true;
}

template <bool kOdd>
inline bool readBlock(BitReader& into, const HuffmanTable& dc, const HuffmanTable& ac, int* difference,
                      const int* quant = nullptr, OddTerms* odd = nullptr)
{
    // Read through a copy the compiler keeps in registers.
    BitReader reader = into;
    const bool read = readBlockWith<kOdd>(reader, dc, ac, difference, quant, odd);
    into = reader;
    return read;
}

// ---------------------------------------------------------------------------
// The layout of blocks

struct Layout {
    int blocksPerMcu = 0;
    int mcusPerRow = 0;
    int mcuRows = 0;
    qint64 mcus = 0;
    qint64 blocks = 0;
    struct Slot {
        int component;
        int h; // the block's place within the component's part of the MCU
        int v;
    };
    std::array<Slot, 10> order{};
    struct Plane {
        int mcuWidth = 1;   // blocks of the component across one MCU
        int mcuHeight = 1;
        int scale = 1;      // samples per block across and down: 2 where libjpeg decodes 2 x 2
        int width = 0;      // in samples
        int height = 0;
        int stepX = 1;      // output pixels per sample, as libjpeg widens the component
        int stepY = 1;
        std::array<int, 64> quant{};
        HuffmanTable dc;
        HuffmanTable ac;
        std::vector<uint8_t> samples;
    };
    std::array<Plane, 3> planes;
    int components = 0;
    bool anyOdd = false; // a plane decoded 2 x 2
    bool isOdd(int slot) const { return planes[size_t(order[size_t(slot)].component)].scale == 2; }
};

// libjpeg's range limit after an inverse DCT: values far outside the range
// wrap as libjpeg's table makes them.
inline uint8_t limited(int64_t descaled)
{
    const int masked = int(descaled & 1023);
    if (masked < 128)
        return uint8_t(masked + 128);
    if (masked < 512)
        return 255;
    if (masked < 896)
        return 0;
    return uint8_t(masked - 896);
}

// The pixel of a block with the DC coefficient, as libjpeg's 1 x 1 inverse DCT makes it.
inline uint8_t sampleOf(int dc, int quant)
{
    return limited((int64_t(int16_t(dc)) * quant + 4) >> 3);
}

bool makeLayout(const Frame& f, Layout* layout)
{
    layout->components = f.components;
    if (f.components == 1) {
        // One component alone: an MCU is one block, in rows of its blocks.
        layout->blocksPerMcu = 1;
        layout->mcusPerRow = f.scan[0].widthInBlocks;
        layout->mcuRows = f.scan[0].heightInBlocks;
        layout->order[0] = {0, 0, 0};
    } else {
        layout->mcusPerRow = (f.width + 8 * f.maxH - 1) / (8 * f.maxH);
        layout->mcuRows = (f.height + 8 * f.maxV - 1) / (8 * f.maxV);
        int n = 0;
        for (int c = 0; c < f.components; ++c) {
            for (int v = 0; v < f.scan[size_t(c)].v; ++v)
                for (int h = 0; h < f.scan[size_t(c)].h; ++h) {
                    if (n >= 10)
                        return false;
                    layout->order[size_t(n++)] = {c, h, v};
                }
        }
        layout->blocksPerMcu = n;
    }
    if (layout->mcusPerRow < 1 || layout->mcuRows < 1)
        return false;
    layout->mcus = qint64(layout->mcusPerRow) * layout->mcuRows;
    layout->blocks = layout->mcus * layout->blocksPerMcu;
    for (int c = 0; c < f.components; ++c) {
        const Frame::Component& from = f.scan[size_t(c)];
        Layout::Plane& plane = layout->planes[size_t(c)];
        if (f.components > 1) {
            plane.mcuWidth = from.h;
            plane.mcuHeight = from.v;
            // libjpeg decodes a component sampled at a power-of-two fraction
            // at a larger scale rather than widening it afterwards.
            int scale = 1;
            while (scale < 8 && f.maxH % (from.h * scale * 2) == 0 && f.maxV % (from.v * scale * 2) == 0)
                scale *= 2;
            if (scale > 2)
                return false;
            plane.scale = scale;
            plane.stepX = f.maxH / (from.h * scale);
            plane.stepY = f.maxV / (from.v * scale);
            layout->anyOdd = layout->anyOdd || scale == 2;
        }
        plane.width = layout->mcusPerRow * plane.mcuWidth * plane.scale;
        plane.height = layout->mcuRows * plane.mcuHeight * plane.scale;
        plane.quant = from.quant;
        if (!plane.dc.build(from.dc, false) || !plane.ac.build(from.ac, true))
            return false;
        plane.samples.resize(size_t(plane.width) * size_t(plane.height));
    }
    return true;
}

// Reads the block at the slot of the MCU.
inline bool readSlot(BitReader& reader, const Layout& layout, int slot, int* difference, OddTerms* odd)
{
    const Layout::Plane& plane = layout.planes[size_t(layout.order[size_t(slot)].component)];
    if (plane.scale == 2)
        return readBlock<true>(reader, plane.dc, plane.ac, difference, plane.quant.data(), odd);
    return readBlock<false>(reader, plane.dc, plane.ac, difference);
}

// Writes blocks' samples in the order the data codes them, from a block on.
struct Placer {
    Layout& layout;
    int slot;
    int column; // of MCUs
    int row;

    Placer(Layout& l, qint64 block) : layout(l)
    {
        const qint64 mcu = block / l.blocksPerMcu;
        slot = int(block % l.blocksPerMcu);
        column = int(mcu % l.mcusPerRow);
        row = int(mcu / l.mcusPerRow);
    }
    int component() const { return layout.order[size_t(slot)].component; }
    bool odd() const { return layout.isOdd(slot); }
    // The block's DC value, and its odd terms where it is decoded 2 x 2.
    void place(int dc, const OddTerms* odd = nullptr)
    {
        const Layout::Slot& s = layout.order[size_t(slot)];
        Layout::Plane& plane = layout.planes[size_t(s.component)];
        const size_t x = (size_t(column) * size_t(plane.mcuWidth) + size_t(s.h)) * size_t(plane.scale);
        const size_t y = (size_t(row) * size_t(plane.mcuHeight) + size_t(s.v)) * size_t(plane.scale);
        uint8_t* at = plane.samples.data() + y * size_t(plane.width) + x;
        if (plane.scale == 1) {
            *at = sampleOf(dc, plane.quant[0]);
        } else {
            // The second pass of libjpeg's jpeg_idct_2x2 (CONST_BITS 13, PASS1_BITS 2).
            const int64_t dcTerm = int64_t(int16_t(dc)) * plane.quant[0] * 4;
            for (int r = 0; r < 2; ++r) {
                const int64_t even = (dcTerm + odd->column[r]) << 15;
                at[0] = limited((even + odd->row[r] + (int64_t(1) << 19)) >> 20);
                at[1] = limited((even - odd->row[r] + (int64_t(1) << 19)) >> 20);
                at += plane.width;
            }
        }
        if (++slot == layout.blocksPerMcu) {
            slot = 0;
            if (++column == layout.mcusPerRow) {
                column = 0;
                ++row;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// The picture data without its stuffed bytes

// Where the coded bytes hold what, found by a look at each 0xFF byte.
struct Scan {
    qint64 end = -1;                   // where the marker that ends the data is
    std::vector<qint64> intervals;     // where each restart interval starts (the first at the data's start)
    std::vector<qint64> partStarts;    // where each part starts
    std::vector<qint64> partData;      // bytes of data before each part's start (stuffed, fill and marker bytes left out)
    qint64 dataBytes = 0;              // bytes of data up to the end
};

// One piece of the coded bytes looked through.
struct ScannedPart {
    qint64 from = 0;
    qint64 to = 0;
    qint64 removed = 0;                // stuffed zeros, fill bytes and restart markers in it
    qint64 end = -1;                   // a marker other than a restart marker
    std::vector<std::pair<qint64, int>> restarts; // (where the interval after it starts, number)
};

void scanPart(const uchar* data, qint64 size, ScannedPart& part)
{
    qint64 at = part.from;
    while (at < part.to) {
        const void* found = std::memchr(data + at, 0xFF, size_t(part.to - at));
        if (!found)
            break;
        const qint64 ff = static_cast<const uchar*>(found) - data;
        const uchar next = ff + 1 < size ? data[ff + 1] : 0xD9;
        if (next == 0x00) {
            ++part.removed;
            at = ff + 2;
        } else if (next == 0xFF) {
            ++part.removed; // a fill byte
            at = ff + 1;
        } else if (next >= 0xD0 && next <= 0xD7) {
            part.removed += 2;
            part.restarts.emplace_back(ff + 2, next - 0xD0);
            at = ff + 2;
        } else {
            part.end = ff;
            break;
        }
    }
}

// Looks through the coded bytes from start in about `count` parts at once.
bool scanData(const QByteArray& file, qint64 start, int count, Scan* scan)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    const qint64 size = file.size();
    const qint64 span = size - start;
    if (span < 2)
        return false;
    count = int(std::clamp<qint64>(count, 1, std::max<qint64>(1, span / 64)));
    std::vector<ScannedPart> parts(static_cast<size_t>(count));
    qint64 from = start;
    for (int p = 0; p < count; ++p) {
        qint64 to = p + 1 == count ? size : start + span * (p + 1) / count;
        // A part never starts just after 0xFF, nor on the byte after one.
        while (to < size && to - 2 >= from && (data[to - 1] == 0xFF || data[to - 2] == 0xFF))
            ++to;
        to = std::max(to, from);
        parts[size_t(p)].from = from;
        parts[size_t(p)].to = to;
        from = to;
    }
    RunInParallel(ImageDecoding::pool(), count, 1, [&](int first, int last) {
        for (int p = first; p < last; ++p)
            scanPart(data, size, parts[size_t(p)]);
    });
    scan->intervals = {start};
    qint64 dataBefore = 0;
    for (const ScannedPart& part : parts) {
        if (part.from >= part.to && part.end < 0)
            continue;
        scan->partStarts.push_back(part.from);
        scan->partData.push_back(dataBefore);
        for (const auto& [at, number] : part.restarts) {
            if (number != int((scan->intervals.size() - 1) % 8))
                return false; // a restart marker out of its place
            scan->intervals.push_back(at);
        }
        if (part.end >= 0) {
            scan->end = part.end;
            scan->dataBytes = dataBefore + (part.end - part.from) - part.removed;
            return true;
        }
        dataBefore += (part.to - part.from) - part.removed;
    }
    return false; // no end marker: libjpeg tells how the data ends early
}

// ---------------------------------------------------------------------------
// Decoding with restart markers: each interval on its own

bool readInterval(const uint8_t* data, const Scan& scan, Layout& layout, qint64 interval, int mcusPerInterval)
{
    const qint64 end = size_t(interval) + 1 < scan.intervals.size() ? scan.intervals[size_t(interval) + 1] - 2 : scan.end;
    BitReader reader(data, scan.intervals[size_t(interval)], end);
    const qint64 first = interval * mcusPerInterval;
    const qint64 last = std::min(layout.mcus, first + mcusPerInterval);
    std::array<int, 3> predictions{};
    Placer placer(layout, first * layout.blocksPerMcu);
    for (qint64 block = first * layout.blocksPerMcu; block < last * layout.blocksPerMcu; ++block) {
        if (reader.overran())
            return false;
        const int c = placer.component();
        int difference;
        OddTerms odd;
        if (!readSlot(reader, layout, placer.slot, &difference, &odd))
            return false;
        predictions[size_t(c)] += difference;
        placer.place(predictions[size_t(c)], &odd);
    }
    return !reader.overran(); // a reader past the interval's marker read damaged data
}

// ---------------------------------------------------------------------------
// Decoding without restart markers: pieces from arbitrary bytes

// Where a reader stood at the start of a block.
struct BlockStart {
    uint64_t bit;
    uint32_t index; // of the block among the piece's
    uint32_t odd;   // of its odd terms among the piece's
    int slot;       // in the MCU
};

struct Piece {
    BitReader start;         // a reader where the piece starts
    uint64_t base = 0;       // the bit of the data the start reader's first bit is
    int startSlot = 0;
    bool known = false;      // starts where a block truly starts (the data's start, or another piece's end)
    uint64_t stopBit = 0;    // the piece's blocks are those starting before it
    uint64_t headEnd = 0;    // block starts before it are noted (pieces not known to start right)
    uint64_t tailEnd = 0;    // after stopBit the reader goes on to here, noting block starts
    size_t expected = 0;     // blocks it will likely read

    std::vector<int16_t> differences;
    std::vector<OddTerms> odds;  // of the blocks decoded 2 x 2
    std::vector<BlockStart> head;
    std::vector<BlockStart> tail;
    enum class End { Tail, DataEnd, Damaged } end = End::Damaged;
    BitReader endReader;     // where it stopped
    int endSlot = 0;
};

// Bits are counted from the data's start, stuffed bytes left out, so readers
// started anywhere agree on where they stand.
void readPiece(uint64_t dataEnd, const Layout& layout, Piece& piece, const std::atomic<bool>* cancel)
{
    piece.differences.clear();
    piece.differences.reserve(piece.expected);
    piece.odds.clear();
    if (layout.anyOdd)
        piece.odds.reserve(piece.expected / 3);
    piece.head.clear();
    piece.tail.clear();
    BitReader reader = piece.start;
    const uint64_t base = piece.base;
    int slot = piece.startSlot;
    for (;;) {
        const uint64_t at = base + reader.taken;
        if (at >= dataEnd) {
            piece.end = Piece::End::DataEnd;
            break;
        }
        const bool inTail = at >= piece.stopBit;
        if (inTail) {
            if (at >= piece.tailEnd) {
                piece.end = Piece::End::Tail;
                break;
            }
            piece.tail.push_back({at, uint32_t(piece.differences.size()), uint32_t(piece.odds.size()), slot});
        } else if (!piece.known && at < piece.headEnd) {
            piece.head.push_back({at, uint32_t(piece.differences.size()), uint32_t(piece.odds.size()), slot});
        }
        if ((piece.differences.size() & 0xFFFF) == 0xFFFF && cancel && cancel->load()) {
            piece.end = Piece::End::Damaged;
            break;
        }
        int difference;
        OddTerms odd;
        const bool read = readSlot(reader, layout, slot, &difference, &odd);
        if (read && base + reader.taken > dataEnd) {
            piece.end = Piece::End::DataEnd; // a block running into the fill is none
            break;
        }
        if (!read) {
            if (base + reader.taken + 32 > dataEnd) {
                piece.end = Piece::End::DataEnd;
                break;
            }
            if (!piece.known && !inTail && at < piece.headEnd) {
                // Not a block start after all: try again a bit further on.
                piece.differences.clear();
                piece.odds.clear();
                piece.head.clear();
                reader.peek();
                reader.take(1);
                slot = 0;
                continue;
            }
            piece.end = Piece::End::Damaged;
            break;
        }
        piece.differences.push_back(int16_t(difference));
        if (layout.isOdd(slot))
            piece.odds.push_back(odd);
        if (++slot == layout.blocksPerMcu)
            slot = 0;
    }
    piece.endReader = reader;
    piece.endSlot = slot;
}

// Where the reader of the piece before, running on, first stood as this
// piece's reader did: (index in its tail, index in this head), or none.
std::optional<std::pair<size_t, size_t>> meeting(const std::vector<BlockStart>& tail,
                                                 const std::vector<BlockStart>& head)
{
    size_t a = 0, b = 0;
    while (a < tail.size() && b < head.size()) {
        if (tail[a].bit < head[b].bit) {
            ++a;
        } else if (head[b].bit < tail[a].bit) {
            ++b;
        } else {
            if (tail[a].slot == head[b].slot)
                return std::make_pair(a, b);
            ++a;
            ++b;
        }
    }
    return std::nullopt;
}

// Each piece starts at a part of the scan.
bool readInPieces(const uint8_t* data, const Scan& scan, Layout& layout, const std::atomic<bool>* cancel,
                  Report* report)
{
    const int count = int(scan.partStarts.size());
    const uint64_t dataEnd = uint64_t(scan.dataBytes) * 8;
    const uint64_t window =
        std::min<uint64_t>(64 * 1024, std::max<uint64_t>(uint64_t(scan.dataBytes) / uint64_t(count) / 4, 1)) * 8;
    std::vector<Piece> pieces(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        Piece& p = pieces[size_t(j)];
        p.start = BitReader(data, scan.partStarts[size_t(j)], scan.end);
        p.base = uint64_t(scan.partData[size_t(j)]) * 8;
        p.known = j == 0;
        p.stopBit = j + 1 == count ? dataEnd : uint64_t(scan.partData[size_t(j) + 1]) * 8;
        p.headEnd = p.base + window;
        p.tailEnd = p.stopBit + window;
        p.expected = size_t(double(layout.blocks) * double(p.tailEnd - p.base) / double(dataEnd) * 1.1) + 1024;
    }
    RunInParallel(ImageDecoding::pool(), count, 1, [&](int first, int last) {
        for (int j = first; j < last; ++j)
            if (!cancel || !cancel->load())
                readPiece(dataEnd, layout, pieces[size_t(j)], cancel);
    });
    if (cancel && cancel->load())
        return false;

    // Each piece's blocks from where the true reading reached it.
    std::vector<size_t> from(static_cast<size_t>(count), 0), to(static_cast<size_t>(count), 0);
    std::vector<size_t> oddFrom(static_cast<size_t>(count), 0);
    int used = count;
    for (int j = 0; j < count; ++j) {
        Piece& p = pieces[size_t(j)];
        if (p.end == Piece::End::Damaged)
            return false;
        to[size_t(j)] = p.differences.size();
        if (j + 1 == count || p.end == Piece::End::DataEnd) {
            used = j + 1;
            break;
        }
        Piece& next = pieces[size_t(j) + 1];
        if (const auto met = meeting(p.tail, next.head)) {
            to[size_t(j)] = p.tail[met->first].index;
            from[size_t(j) + 1] = next.head[met->second].index;
            oddFrom[size_t(j) + 1] = next.head[met->second].odd;
            continue;
        }
        // The next piece's own start never met the reading: read it again
        // from where this one ended, past its tail.
        next.start = p.endReader;
        next.base = p.base;
        next.startSlot = p.endSlot;
        next.known = true;
        const uint64_t at = p.base + p.endReader.taken;
        next.stopBit = std::max(next.stopBit, at);
        next.tailEnd = std::max(next.tailEnd, next.stopBit);
        if (cancel && cancel->load())
            return false;
        readPiece(dataEnd, layout, next, cancel);
        from[size_t(j) + 1] = 0;
        oddFrom[size_t(j) + 1] = 0;
        if (report)
            ++report->readAgain;
    }
    std::vector<qint64> starts(static_cast<size_t>(used) + 1, 0);
    for (int j = 0; j < used; ++j)
        starts[size_t(j) + 1] = starts[size_t(j)] + qint64(to[size_t(j)] - from[size_t(j)]);
    if (starts[size_t(used)] < layout.blocks)
        return false; // the data ends early

    // The DC values: each piece's sums of differences, then each piece from
    // the sums of those before it.
    std::vector<std::array<int, 3>> sums(static_cast<size_t>(used));
    const auto span = [&](int j, qint64* first, qint64* last) {
        *first = starts[size_t(j)];
        *last = std::min(starts[size_t(j) + 1], layout.blocks);
    };
    RunInParallel(ImageDecoding::pool(), used, 1, [&](int firstPiece, int lastPiece) {
        for (int j = firstPiece; j < lastPiece; ++j) {
            qint64 first, last;
            span(j, &first, &last);
            std::array<int, 3> sum{};
            int slot = int(first % layout.blocksPerMcu);
            const int16_t* d = pieces[size_t(j)].differences.data() + from[size_t(j)];
            for (qint64 i = 0; i < last - first; ++i) {
                sum[size_t(layout.order[size_t(slot)].component)] += d[i];
                if (++slot == layout.blocksPerMcu)
                    slot = 0;
            }
            sums[size_t(j)] = sum;
        }
    });
    std::vector<std::array<int, 3>> before(static_cast<size_t>(used));
    for (int j = 1; j < used; ++j)
        for (int c = 0; c < 3; ++c)
            before[size_t(j)][size_t(c)] = before[size_t(j) - 1][size_t(c)] + sums[size_t(j) - 1][size_t(c)];
    RunInParallel(ImageDecoding::pool(), used, 1, [&](int firstPiece, int lastPiece) {
        for (int j = firstPiece; j < lastPiece; ++j) {
            qint64 first, last;
            span(j, &first, &last);
            if (first >= last)
                continue;
            std::array<int, 3> dc = before[size_t(j)];
            Placer placer(layout, first);
            const int16_t* d = pieces[size_t(j)].differences.data() + from[size_t(j)];
            const OddTerms* odd = pieces[size_t(j)].odds.data() + oddFrom[size_t(j)];
            for (qint64 i = 0; i < last - first; ++i) {
                int& value = dc[size_t(placer.component())];
                value += d[i];
                placer.place(value, placer.odd() ? odd++ : nullptr);
            }
        }
    });
    return true;
}

// ---------------------------------------------------------------------------
// Colours

struct YccTables {
    std::array<int, 256> crR{}, cbB{}, crG{}, cbG{};
    YccTables()
    {
        // As libjpeg's YCbCr to RGB conversion.
        constexpr int kScale = 16;
        constexpr int64_t kHalf = int64_t(1) << (kScale - 1);
        const auto fix = [](double x) { return int64_t(x * double(int64_t(1) << kScale) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int64_t x = i - 128;
            crR[size_t(i)] = int((fix(1.40200) * x + kHalf) >> kScale);
            cbB[size_t(i)] = int((fix(1.77200) * x + kHalf) >> kScale);
            crG[size_t(i)] = int(-fix(0.71414) * x);
            cbG[size_t(i)] = int(-fix(0.34414) * x + kHalf);
        }
    }
};

inline uint32_t clampSample(int value)
{
    return uint32_t(std::clamp(value, 0, 255));
}

void writePixels(const Layout& layout, QImage& image)
{
    static const YccTables tables;
    const int width = image.width();
    const int height = image.height();
    RunInParallel(ImageDecoding::pool(), height, 64, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
            const Layout::Plane& yp = layout.planes[0];
            const uint8_t* luma = yp.samples.data() + size_t(y / yp.stepY) * size_t(yp.width);
            if (layout.components == 1) {
                for (int x = 0; x < width; ++x)
                    out[x] = 0xFF000000u | uint32_t(luma[x]) * 0x010101u;
                continue;
            }
            const Layout::Plane& bp = layout.planes[1];
            const Layout::Plane& rp = layout.planes[2];
            const uint8_t* cb = bp.samples.data() + size_t(y / bp.stepY) * size_t(bp.width);
            const uint8_t* cr = rp.samples.data() + size_t(y / rp.stepY) * size_t(rp.width);
            for (int x = 0; x < width; ++x) {
                const int l = luma[x / yp.stepX];
                const int b = cb[x / bp.stepX];
                const int r = cr[x / rp.stepX];
                const uint32_t red = clampSample(l + tables.crR[size_t(r)]);
                const uint32_t green = clampSample(l + ((tables.cbG[size_t(b)] + tables.crG[size_t(r)]) >> 16));
                const uint32_t blue = clampSample(l + tables.cbB[size_t(b)]);
                out[x] = 0xFF000000u | (red << 16) | (green << 8) | blue;
            }
        }
    });
}

QImage decodeOrDecline(const QByteArray& data, const Settings& settings, Report* report)
{
    const qint64 header = JpegReader::headerLength(data);
    if (header <= 0 || header >= data.size())
        return {};
    auto read = std::make_unique<HeaderRead>();
    readFrame(*read, reinterpret_cast<const uchar*>(data.constData()), header);
    struct Icc {
        JOCTET* bytes;
        ~Icc() { std::free(bytes); }
    } icc{read->frame.icc};
    const Frame& frame = read->frame;
    if (!frame.readable)
        return {};
    auto layout = std::make_unique<Layout>();
    if (!makeLayout(frame, layout.get()))
        return {};
    // Every block codes its DC value with a bit at least: data far too short
    // for the size the header claims is left to libjpeg to refuse.
    if (data.size() - header < layout->blocks / 8)
        return {};
    const int threads = std::max(1, QThread::idealThreadCount());
    // Without restart markers each part of the scan is a piece.
    const int pieces = settings.pieces > 0
                           ? settings.pieces
                           : int(std::clamp<qint64>((data.size() - header) / (256 * 1024), 1, threads * 2));
    Scan scan;
    if (!scanData(data, header, frame.restartInterval > 0 ? threads * 2 : pieces, &scan)
        || (settings.cancel && settings.cancel->load()))
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());

    const qint64 intervals = qint64(scan.intervals.size());
    if (frame.restartInterval > 0 ? intervals != (layout->mcus + frame.restartInterval - 1) / frame.restartInterval
                                  : intervals != 1)
        return {}; // restart markers missing or out of place: libjpeg says so
    if (intervals > 1) {
        if (report) {
            report->restartMarkers = true;
            report->pieces = int(intervals);
        }
        std::atomic<bool> damaged = false;
        const int grain = int(std::max<qint64>(1, intervals / (threads * 4)));
        RunInParallel(ImageDecoding::pool(), int(intervals), grain, [&](int first, int last) {
            for (int k = first; k < last && !damaged.load(std::memory_order_relaxed); ++k)
                if (!readInterval(bytes, scan, *layout, k, frame.restartInterval)
                    || (settings.cancel && settings.cancel->load()))
                    damaged = true;
        });
        if (damaged)
            return {};
    } else {
        if (report)
            report->pieces = int(scan.partStarts.size());
        if (!readInPieces(bytes, scan, *layout, settings.cancel, report))
            return {};
    }

    QImage image((frame.width + 7) / 8, (frame.height + 7) / 8, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    LargeMemory::preferHugePages(image.bits(), size_t(image.sizeInBytes()));
    writePixels(*layout, image);
    if (icc.bytes) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(icc.bytes), qsizetype(read->frame.iccLength)));
        if (space.isValid())
            image.setColorSpace(space);
    }
    return image;
}

} // namespace

QImage decode(const QByteArray& data, const Settings& settings, Report* report)
{
    if (report)
        *report = Report{};
    try {
        return decodeOrDecline(data, settings, report);
    } catch (...) {
        return {}; // out of memory, among others: libjpeg decodes it or says why
    }
}

} // namespace JpegRendition

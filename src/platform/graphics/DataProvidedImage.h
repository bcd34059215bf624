#pragma once

#include <QColorSpace>
#include <QImage>
#include <any>
#include <functional>
#include <memory>
#include <optional>

class PixelBandSource;

// A picture handed to an encoder row by row or band by band: either a
// rendered bitmap, or bands drawn on demand on the thread pool (in parallel,
// a few ahead of the encoder, handed over in order), so an export streams
// without the whole picture in memory. Reading reports how much of the image
// has been read and asks whether to stop, so an export can show progress
// while it encodes and stop on cancel within one band.
//
// The pixels are premultiplied 8-bit RGBA, in one of Qt's two premultiplied
// layouts (ARGB32_Premultiplied: B, G, R, A in memory on little-endian hosts;
// RGBA8888_Premultiplied: R, G, B, A). Any other format is converted once on
// construction.
class DataProvidedImage {
public:
    using Progress = std::function<void(double percent)>; // 0..100 of the rows read
    using Cancel = std::function<bool()>;                 // true stops the read

    explicit DataProvidedImage(QImage bitmap, Progress progress = {}, Cancel cancel = {});
    // Bands drawn on demand by the source.
    explicit DataProvidedImage(std::shared_ptr<PixelBandSource> bands, Progress progress = {}, Cancel cancel = {});
    ~DataProvidedImage();
    DataProvidedImage(const DataProvidedImage&) = delete;
    DataProvidedImage& operator=(const DataProvidedImage&) = delete;

    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }
    QSize size() const { return m_size; }
    QColorSpace colorSpace() const { return m_colorSpace; }

    // The premultiplied pixels (shared, read-only). For a picture drawn in
    // bands every band is drawn, in parallel, into one bitmap the first time;
    // null when that fails.
    const QImage& bitmap();

    // Rows per band and the number of bands the picture is handed over in.
    int bandHeight() const;
    int bandCount() const;

    // Hands the bands over in order: `process` runs on the thread pool for
    // several bands at once, right after each band is drawn (the band's
    // pixels are let go, or drawn again, as soon as it returns; an empty
    // answer fails the read), and `consume` runs on the calling thread, band
    // by band, in order (false stops the read). A rendered bitmap is handed
    // over in bands of its rows the same way. Progress is reported row by row
    // as each band is consumed; the cancel callback is asked before each row
    // and while waiting. With resumeProgress (a read started over) rows
    // already reported by the read before are not reported again, so
    // progress never goes back. Answers whether every band was consumed.
    //
    // A `process` whose work only begins with the band's pixels (it takes
    // what it needs from them, then works on that at length) answers
    // AfterBand: the band's buffer is then taken back for the next band
    // first, and the work runs right after on the same thread, its answer
    // being the band's result. So a band's pixels are held only while they
    // are read.
    //
    // heldBytesPerRow: what processing holds for each row of a band in
    // flight besides its pixels, until the band is consumed. Fewer bands are
    // then in flight, so that they take no more memory than the bands alone
    // would (at least two).
    struct AfterBand {
        std::function<std::any()> work;
    };
    bool processBandsInOrder(const std::function<std::any(int index, int firstRow, const QImage& band)>& process,
                             const std::function<bool(int index, std::any& result)>& consume,
                             bool resumeProgress = false, qint64 heldBytesPerRow = 0);

    // True when some pixel is known not to be opaque without drawing
    // anything (a rendered bitmap is looked at; bands are not known before
    // they are drawn).
    bool knownToHaveTransparency();

    // Byte order of one pixel in memory.
    enum class ChannelOrder { RGBA, BGRA, ARGB };
    ChannelOrder channelOrder() const { return m_order; }

    // Row y (0 = top) for an encoder, or nullptr when the cancel callback
    // answers true: the encoder must then fail. Reports progress after the row.
    const uchar* readRow(int y);

    // True once a read was refused because of a cancel.
    bool wasCancelled() const { return m_cancelled; }

    // True once a band could not be drawn (memory, or the reason below).
    bool drawingFailed() const { return m_drawingFailed; }
    // Why, when it was not for memory; empty otherwise.
    QString drawingFailureReason() const;

private:
    struct RowReader;
    bool cancelled();
    void reportRows(int rowsDone);

    QImage m_bitmap;
    std::shared_ptr<PixelBandSource> m_bands;
    QSize m_size;
    QColorSpace m_colorSpace;
    Progress m_progress;
    Cancel m_cancel;
    ChannelOrder m_order = ChannelOrder::BGRA;
    bool m_cancelled = false;
    bool m_drawingFailed = false;
    int m_rowsReported = 0;
    std::optional<bool> m_bitmapTransparent;
    std::unique_ptr<RowReader> m_rowReader;
};

// The straight (unassociated) value of a premultiplied channel c with alpha a:
// the nearest integer to c * 255 / a, 0 for a fully transparent pixel. Exact,
// so that premultiplying the result again gives c back.
uchar StraightFromPremultiplied(uchar c, uchar a);

// Converts one row of `width` premultiplied pixels in `order` to straight
// R, G, B, A bytes in dst (4 * width bytes).
void StraightRGBARow(const uchar* src, DataProvidedImage::ChannelOrder order, int width,
                     uchar* dst);

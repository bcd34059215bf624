#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>

// Pixels that are drawn on demand in horizontal bands (rows 0 .. bandHeight-1,
// then the next bandHeight rows, the last band shorter), so a picture can go
// to an encoder without ever existing whole in memory. Bands are drawn on the
// thread pool, several at once.
class PixelBandSource {
public:
    virtual ~PixelBandSource() = default;

    virtual QSize size() const = 0;
    virtual QColorSpace colorSpace() const = 0;
    // Rows per band, at least 1.
    virtual int bandHeight() const = 0;
    // How many bands may be drawn or waiting at once (their pixels are held).
    virtual int bandsInFlight() const = 0;

    // Draws band `index` into `band`: premultiplied ARGB32, the picture's
    // width and the band's rows, transparent. Called from several threads at
    // once. False when the band could not be drawn (memory) or drawing was
    // stopped; the picture is then not to be used.
    virtual bool drawBand(int index, QImage& band) = 0;
    // Asks the bands being drawn to stop as soon as they can.
    virtual void stop() = 0;
    // Lets bands be drawn again after a stop, for a read that starts over.
    virtual void resume() = 0;
    // Why a band could not be drawn, when not for memory (empty otherwise).
    virtual QString failureReason() const { return {}; }

    int bandCount() const
    {
        const int rows = size().height(), h = bandHeight();
        return rows > 0 && h > 0 ? (rows + h - 1) / h : 0;
    }
    int bandRows(int index) const { return std::min(bandHeight(), size().height() - index * bandHeight()); }
};

#pragma once

#include "DrawingContext.h"
#include "GMTemplate.h"
#include "PixelBandSource.h"

#include <QColorSpace>
#include <QImage>
#include <QSize>

#include <atomic>
#include <memory>
#include <mutex>

// Draws a render snapshot of a design, fitted into a picture of a pixel size,
// in horizontal bands: every band draws every layer clipped to itself (with
// whatever margin its shadows need), from its own copy of the snapshot, so
// bands are drawn on the thread pool in parallel. The photo at its own size
// is drawn straight from its decoded pixels; pictures rendered for the frames
// are made once per render and shared by the bands. The picture is composed
// in its colour space: frame pictures and colours are converted into it.
//
// A band comes out exactly as the same rows of the whole picture drawn in one
// piece. The exports stream bands to their encoders (DataProvidedImage); the
// bitmap operations (print, share, report, icons, the canvas) fill one bitmap
// with all bands at once (drawInto).
class GMBandRenderer : public PixelBandSource {
public:
    // The snapshot is never changed (each band draws a copy of it).
    GMBandRenderer(std::shared_ptr<GMTemplate> snapshot, const QSize& size, const QColorSpace& colorSpace,
                   const GMRenderOptions& options = {});

    // Rows per band instead of bandHeightForSize (exports keep bands of
    // whole JPEG block rows, multiples of 16, to compress them in parallel).
    void setBandHeight(int rows) { m_bandHeight = std::max(1, rows); }

    QSize size() const override { return m_size; }
    QColorSpace colorSpace() const override { return m_colorSpace; }
    int bandHeight() const override { return m_bandHeight; }
    int bandsInFlight() const override { return m_bandsInFlight; }
    bool drawBand(int index, QImage& band) override;
    void stop() override { m_stopped = true; }
    void resume() override { m_stopped = false; }

    // Draws a band on the calling thread, calling the block after every
    // layer with (layers done, total layers) counted over all bands (one band:
    // the layer walk). A true answer stops the walk, and every band drawn
    // afterwards stops after as many layers.
    bool drawBand(int index, QImage& band, const GMProgressCancelBlock& progressCancelBlock);
    // Keeps a band drawn beforehand, handed out by drawBand instead of drawing it again.
    void keepDrawnBand(int index, QImage band);

    // Fills a bitmap of size() (premultiplied ARGB32, transparent) with every
    // band, in parallel. False when a band could not be drawn.
    bool drawInto(QImage& bitmap);

    // Bands drawn so far (for progress).
    // The largest allocation that failed while drawing (bytes), 0 when none.
    qint64 failedAllocationBytes() const { return m_failedAllocation.load(); }
    QString failureReason() const override;

    // Rows per band for a picture of that size on this machine: a multiple
    // of 16 rows, about a mebibyte of pixels (at least 32 rows; 64 for
    // pictures narrower than 4096 pixels), and enough bands to keep every
    // core busy.
    static int bandHeightForSize(const QSize& size);

private:
    bool draw(int index, QImage& band, const GMProgressCancelBlock& progressCancelBlock);

    std::shared_ptr<GMTemplate> m_snapshot;
    QSize m_size;
    QColorSpace m_colorSpace;
    GMRenderOptions m_options;
    int m_bandHeight = 1;
    int m_bandsInFlight = 1;
    int m_layerCount = 0;
    std::atomic<int> m_layerLimit;
    std::atomic<bool> m_stopped = false;
    std::atomic<qint64> m_failedAllocation = 0;
    mutable std::mutex m_failureMutex;
    QString m_failureReason;
    // The frames' shadows, worked out once for the whole picture.
    std::shared_ptr<DrawingContext::ShadowStore> m_shadows;
    int m_keptIndex = -1;
    QImage m_keptBand;
};

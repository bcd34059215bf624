/*
 * Draws a design in horizontal bands, so that several workers can render one picture at once. The
 * constructor fixes the band height, from which a band's index gives its place in the picture. A
 * caller either asks for single bands through drawBand or has a whole bitmap filled by drawInto;
 * both end in draw, unless a band kept by keepDrawnBand can be copied instead. Bands share the
 * shadow store, the stop flag, the layer limit and the failure record, which keeps the first
 * reason and the largest failed allocation.
 */
#include "GMBandRenderer.h"

#include "DrawingContext.h"

#include "ParallelWork.h"
#include "WorkerThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int kBlockRows = 16;                     // JPEG block rows: bands end on them
constexpr int kMinimumBandRows = 64;               // smaller pictures are one band...
constexpr int kMinimumWideBandRows = 32;           // ...except wide ones, whose bands hold ~1 MiB
constexpr qint64 kBandBytes = qint64(1) << 20;     // about 1 MiB of pixels per band
constexpr qint64 kInFlightBytes = qint64(24) << 20; // bands drawn ahead of the encoder

int roundUpToBlock(int rows) { return (rows + kBlockRows - 1) / kBlockRows * kBlockRows; }

} // namespace

// Takes the smaller of what the memory target allows and what gives about two bands per thread,
// then clamps it. With 8 threads, 4000 x 3000 has 16000-byte rows: 65 fit, cut to 64, while the
// cores would allow 187, rounded up to 192, so the result is 64. At width 6000 only 32 rows fit,
// which also lowers the minimum to 32.
int GMBandRenderer::bandHeightForSize(const QSize& size)
{
    const qint64 rowBytes = qint64(std::max(1, size.width())) * 4;
    const int byMemory = int(std::min<qint64>(512, kBandBytes / rowBytes)) / kBlockRows * kBlockRows;
    const int threads = std::max(1, WorkerThreads::pool(WorkerThreads::Kind::Background)->maxThreadCount());
    const int forCores = roundUpToBlock(std::max(1, size.height() / (2 * threads)));
    const int least = byMemory < kMinimumBandRows ? kMinimumWideBandRows : kMinimumBandRows;
    return std::clamp(std::min(byMemory, forCores), least, 512);
}

GMBandRenderer::GMBandRenderer(std::shared_ptr<GMTemplate> snapshot, const QSize& size, const QColorSpace& colorSpace,
                               const GMRenderOptions& options)
    : m_snapshot(std::move(snapshot))
    , m_size(size)
    , m_colorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb))
    , m_options(options)
    , m_layerLimit(std::numeric_limits<int>::max())
    , m_shadows(DrawingContext::newShadowStore())
{
    m_bandHeight = bandHeightForSize(size);
    const qint64 bandBytes = qint64(std::max(1, size.width())) * 4 * m_bandHeight;
    const int threads = std::max(1, WorkerThreads::pool(WorkerThreads::Kind::Background)->maxThreadCount());
    // With bands of 4000 x 64 pixels, 24 fit the budget, but 8 threads cap the number at 10. Very
    // large bands still get 2.
    m_bandsInFlight = int(std::clamp<qint64>(kInFlightBytes / bandBytes, 2, threads + 2));
    m_layerCount = m_snapshot ? int(m_snapshot->layers().size()) : 0;
}

void GMBandRenderer::keepDrawnBand(int index, QImage band)
{
    m_keptIndex = index;
    m_keptBand = std::move(band);
}

bool GMBandRenderer::drawBand(int index, QImage& band)
{
    // The kept band serves one request and is then released; asking for the same index again draws
    // it. Rows are copied singly because the two images may differ in stride.
    if (index == m_keptIndex && !m_keptBand.isNull() && band.size() == m_keptBand.size()) {
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(band.scanLine(y), m_keptBand.constScanLine(y), size_t(band.width()) * 4);
        m_keptBand = QImage();
        return true;
    }
    return draw(index, band, {});
}

bool GMBandRenderer::drawBand(int index, QImage& band, const GMProgressCancelBlock& progressCancelBlock)
{
    return draw(index, band, progressCancelBlock);
}

bool GMBandRenderer::draw(int index, QImage& band, const GMProgressCancelBlock& progressCancelBlock)
{
    if (!m_snapshot || m_stopped)
        return false;
    // A copy of its own: layers keep what they last drew, and bands draw at once.
    const std::shared_ptr<GMTemplate> copy = m_snapshot->renderSnapshot();
    const int bands = bandCount();
    bool walkStopped = false;
    qint64 failed = 0;
    {
        // The design is laid out on the full picture's rectangle and the offset selects this
        // band's rows: with 64-row bands, band 2 starts at row 128.
        DrawingContext context(band, QPoint(0, index * m_bandHeight), m_size.height());
        context.setTargetColorSpace(m_colorSpace);
        context.shareShadows(m_shadows);
        copy->drawSnapshotToRect(context, QRectF(0, 0, m_size.width(), m_size.height()), m_options,
                                 [&](int done, int total) {
                                     if (m_stopped)
                                         return true;
                                     // Progress counts across the bands: 3 of 10 steps in band 2
                                     // of 5 reports 23 of 50. A stop asked for here lowers the
                                     // shared limit, so other bands end at that step too, and the
                                     // band still counts as drawn.
                                     if (progressCancelBlock
                                         && progressCancelBlock(index * total + done, total * bands)) {
                                         walkStopped = true;
                                         m_layerLimit = std::min(m_layerLimit.load(), done);
                                         return true;
                                     }
                                     return done >= m_layerLimit.load();
                                 });
        failed = context.failedAllocationBytes();
        if (!context.failureReason().isEmpty()) {
            std::lock_guard<std::mutex> lock(m_failureMutex);
            if (m_failureReason.isEmpty())
                m_failureReason = context.failureReason();
            return false;
        }
    }
    if (failed > 0) {
        qint64 previous = m_failedAllocation.load();
        // A failed exchange reloads previous, so the loop ends once the stored value is at least
        // this one.
        while (previous < failed && !m_failedAllocation.compare_exchange_weak(previous, failed)) {
        }
        return false;
    }
    if (m_stopped && !walkStopped)
        return false;
    return true;
}

QString GMBandRenderer::failureReason() const
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_failureReason;
}

bool GMBandRenderer::drawInto(QImage& bitmap)
{
    if (bitmap.size() != m_size || bitmap.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    std::vector<int> indexes(static_cast<size_t>(bandCount()));
    std::iota(indexes.begin(), indexes.end(), 0);
    std::atomic<bool> ok = true;
    // Taken once, before the workers start, because bits() detaches a shared image; the bands then
    // write to separate rows of one buffer.
    uchar* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    RunInParallel(int(indexes.size()), 1, [&](int firstIndex, int) {
        const int index = indexes[size_t(firstIndex)];
        // After one failure the bands not yet begun are skipped, so a false result can leave the
        // bitmap partly drawn.
        if (!ok)
            return;
        // The band's rows of the bitmap itself: no copy.
        QImage band(bits + qsizetype(index) * m_bandHeight * stride, m_size.width(), bandRows(index), stride,
                    QImage::Format_ARGB32_Premultiplied);
        band.setColorSpace(m_colorSpace);
        try {
            if (!drawBand(index, band))
                ok = false;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    });
    return ok;
}

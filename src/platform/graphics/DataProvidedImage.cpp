#include "DataProvidedImage.h"

#include "PixelBandSource.h"

#include "ParallelWork.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"

#include <QRunnable>
#include <QThreadPool>
#include <QtEndian>

#include <array>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

using Process = std::function<std::any(int index, int firstRow, const QImage& band)>;

// Bands in flight, fewer when processing holds bytes of its own for each
// band: as many as keep the pixels and those bytes within what `window`
// bands of pixels alone would take, and at least two.
int bandsWithin(int window, qint64 bandBytes, qint64 heldBytes)
{
    if (heldBytes <= 0 || bandBytes <= 0)
        return window;
    return int(std::max<qint64>(std::min(window, 2), qint64(window) * bandBytes / (bandBytes + heldBytes)));
}

// Draws bands on the thread pool, a bounded number ahead of the reader, and
// hands them over in order. A band whose task has not started yet when the
// reader needs it is taken off the queue and run by the reader itself, so the
// reader never waits for a pool it occupies (one core, or a reader that is
// itself a pool task).
class BandPipeline {
public:
    BandPipeline(std::shared_ptr<PixelBandSource> source, Process process, qint64 heldBytesPerRow = 0)
        : m_state(std::make_shared<State>())
    {
        m_state->source = std::move(source);
        m_state->process = std::move(process);
        m_state->source->resume(); // a read before may have stopped it
        const int count = m_state->source->bandCount();
        m_state->bandSlots.resize(size_t(count));
        m_tasks.resize(size_t(count));
        const qint64 rows = m_state->source->bandHeight();
        m_window = bandsWithin(std::max(1, m_state->source->bandsInFlight()),
                               qint64(m_state->source->size().width()) * 4 * rows, heldBytesPerRow * rows);
    }

    ~BandPipeline() { finish(); }

    int count() const { return int(m_tasks.size()); }

    // The next band's result, in order; false when the band failed, or none
    // is left. `waiting` is called about every 20 ms while the band is drawn
    // elsewhere; answering true gives up.
    bool next(std::any& result, const std::function<bool()>& waiting)
    {
        const int index = m_next;
        if (index >= count())
            return false;
        while (m_launched < count() && m_launched < index + m_window)
            launch(m_launched++);
        Task* task = m_tasks[size_t(index)].get();
        if (m_pool->tryTake(task))
            task->run();
        std::unique_lock<std::mutex> lock(m_state->mutex);
        while (!m_state->bandSlots[size_t(index)].done) {
            m_state->changed.wait_for(lock, std::chrono::milliseconds(20));
            if (!m_state->bandSlots[size_t(index)].done && waiting) {
                lock.unlock();
                const bool giveUp = waiting();
                lock.lock();
                if (giveUp)
                    return false;
            }
        }
        Slot& slot = m_state->bandSlots[size_t(index)];
        ++m_next;
        if (!slot.ok)
            return false;
        result = std::move(slot.value);
        slot.value.reset();
        return true;
    }

    // Stops what is still queued or being drawn and waits for it.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_next >= count())
            return; // every band was handed over; nothing is left running
        m_state->stopped = true;
        m_state->source->stop();
        for (int i = 0; i < m_launched; ++i) {
            Task* task = m_tasks[size_t(i)].get();
            if (m_pool->tryTake(task))
                markDone(i, false);
        }
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait(lock, [&] {
            for (int i = 0; i < m_launched; ++i)
                if (!m_state->bandSlots[size_t(i)].done)
                    return false;
            return true;
        });
    }

private:
    struct Slot {
        bool done = false;
        bool ok = false;
        std::any value;
    };
    struct State {
        std::shared_ptr<PixelBandSource> source;
        Process process;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Slot> bandSlots;
        std::atomic<bool> stopped = false;
        // Band buffers handed back after processing, drawn into again: fresh
        // memory for every band would cost its page faults every time.
        std::vector<QImage> spare;

        QImage takeBuffer(int width, int rows)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto it = spare.begin(); it != spare.end(); ++it)
                    if (it->width() == width && it->height() == rows) {
                        QImage band = std::move(*it);
                        spare.erase(it);
                        return band;
                    }
            }
            return QImage(width, rows, QImage::Format_ARGB32_Premultiplied);
        }
        void giveBuffer(QImage band)
        {
            if (!band.isDetached())
                return; // still shared by what processing kept
            std::lock_guard<std::mutex> lock(mutex);
            spare.push_back(std::move(band));
        }
    };
    class Task : public QRunnable {
    public:
        Task(std::shared_ptr<State> state, int index, QThreadPool* pool)
            : m_state(std::move(state)), m_index(index), m_pool(pool)
        {
            setAutoDelete(false);
        }
        void run() override
        {
            WorkerThreads::enterPool(m_pool);
            std::any value;
            bool ok = false;
            if (!m_state->stopped) {
                // A band that fails (out of memory included) is a failed band.
                const bool drawn = WorkerGuard::run("Drawing a band of a picture", [&] {
                    PixelBandSource& source = *m_state->source;
                    QImage band = m_state->takeBuffer(source.size().width(), source.bandRows(m_index));
                    if (!band.isNull()) {
                        band.fill(Qt::transparent);
                        band.setColorSpace(source.colorSpace());
                        ok = source.drawBand(m_index, band) && !m_state->stopped;
                        if (ok) {
                            value = m_state->process ? m_state->process(m_index, m_index * source.bandHeight(), band)
                                                     : std::any(band);
                            ok = value.has_value();
                        }
                        if (m_state->process)
                            m_state->giveBuffer(std::move(band));
                    }
                    // What processing left for after the pixels were let go.
                    if (auto* after = std::any_cast<DataProvidedImage::AfterBand>(&value)) {
                        const std::function<std::any()> work = std::move(after->work);
                        value.reset();
                        if (ok && !m_state->stopped) {
                            value = work();
                            ok = value.has_value();
                        } else {
                            ok = false;
                        }
                    }
                });
                if (!drawn)
                    ok = false;
            }
            std::lock_guard<std::mutex> lock(m_state->mutex);
            Slot& slot = m_state->bandSlots[size_t(m_index)];
            slot.value = std::move(value);
            slot.ok = ok;
            slot.done = true;
            m_state->changed.notify_all();
        }

    private:
        std::shared_ptr<State> m_state;
        int m_index;
        QThreadPool* m_pool;
    };

    void launch(int index)
    {
        m_tasks[size_t(index)] = std::make_unique<Task>(m_state, index, m_pool);
        m_pool->start(m_tasks[size_t(index)].get());
    }

    void markDone(int index, bool ok)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->bandSlots[size_t(index)].done = true;
        m_state->bandSlots[size_t(index)].ok = ok;
        m_state->changed.notify_all();
    }

    std::shared_ptr<State> m_state;
    // The pool of the reader's kind of work (an export's bands draw in the background).
    QThreadPool* m_pool = WorkerThreads::poolForCurrentThread();
    std::vector<std::unique_ptr<Task>> m_tasks;
    int m_window = 1;
    int m_launched = 0;
    int m_next = 0;
    bool m_finished = false;
};

} // namespace

// Rows of a picture drawn in bands, for encoders that take one row at a time.
struct DataProvidedImage::RowReader {
    explicit RowReader(const std::shared_ptr<PixelBandSource>& source) : pipeline(source, nullptr) {}
    BandPipeline pipeline;
    QImage band;
    int first = 0;
    int next = 0; // index of the next band to fetch
};

DataProvidedImage::DataProvidedImage(QImage bitmap, Progress progress, Cancel cancel)
    : m_bitmap(std::move(bitmap)), m_progress(std::move(progress)), m_cancel(std::move(cancel))
{
    if (m_bitmap.format() == QImage::Format_RGBA8888_Premultiplied) {
        m_order = ChannelOrder::RGBA;
    } else {
        if (m_bitmap.format() != QImage::Format_ARGB32_Premultiplied && !m_bitmap.isNull())
            m_bitmap = m_bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // ARGB32 is one 32-bit word per pixel, so its byte order follows the host.
        m_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ChannelOrder::BGRA
                                                                : ChannelOrder::ARGB;
    }
    m_size = m_bitmap.size();
    m_colorSpace = m_bitmap.colorSpace();
}

DataProvidedImage::DataProvidedImage(std::shared_ptr<PixelBandSource> bands, Progress progress, Cancel cancel)
    : m_bands(std::move(bands)), m_progress(std::move(progress)), m_cancel(std::move(cancel))
{
    m_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ChannelOrder::BGRA : ChannelOrder::ARGB;
    if (m_bands) {
        m_size = m_bands->size();
        m_colorSpace = m_bands->colorSpace();
    }
}

DataProvidedImage::~DataProvidedImage() = default;

QString DataProvidedImage::drawingFailureReason() const
{
    return m_bands ? m_bands->failureReason() : QString();
}

int DataProvidedImage::bandHeight() const
{
    return m_bands ? m_bands->bandHeight() : std::max(1, height());
}

int DataProvidedImage::bandCount() const
{
    return m_bands ? m_bands->bandCount() : (height() > 0 ? 1 : 0);
}

bool DataProvidedImage::cancelled()
{
    if (!m_cancelled && m_cancel && m_cancel())
        m_cancelled = true;
    return m_cancelled;
}

void DataProvidedImage::reportRows(int rowsDone)
{
    if (rowsDone <= m_rowsReported)
        return;
    m_rowsReported = rowsDone;
    if (m_progress)
        m_progress(double(rowsDone) / double(height()) * 100.0);
}

bool DataProvidedImage::knownToHaveTransparency()
{
    if (!m_bands || !m_bitmap.isNull()) {
        if (!m_bitmapTransparent) {
            const int a = m_order == ChannelOrder::ARGB ? 0 : 3;
            std::atomic<bool> transparent = false;
            RunInParallel(m_bitmap.height(), 64, [&](int first, int last) {
                for (int y = first; y < last && !transparent; ++y) {
                    const uchar* row = m_bitmap.constScanLine(y) + a;
                    uchar all = 255;
                    for (int x = 0; x < m_bitmap.width(); ++x)
                        all &= row[4 * x];
                    if (all != 255)
                        transparent = true;
                }
            });
            m_bitmapTransparent = transparent.load();
        }
        return *m_bitmapTransparent;
    }
    return false;
}

const QImage& DataProvidedImage::bitmap()
{
    if (!m_bands || !m_bitmap.isNull())
        return m_bitmap;
    QImage whole(width(), height(), QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull()) {
        m_drawingFailed = true;
        return m_bitmap;
    }
    whole.setColorSpace(m_colorSpace);
    std::vector<int> indexes(static_cast<size_t>(bandCount()));
    std::iota(indexes.begin(), indexes.end(), 0);
    std::atomic<bool> ok = true;
    const int h = bandHeight();
    uchar* bits = whole.bits();
    const qsizetype stride = whole.bytesPerLine();
    RunInParallel(int(indexes.size()), 1, [&](int firstIndex, int) {
        const int index = indexes[size_t(firstIndex)];
        if (!ok)
            return;
        QImage band(bits + index * h * stride, width(), m_bands->bandRows(index), stride,
                    QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        band.setColorSpace(m_colorSpace);
        try {
            if (!m_bands->drawBand(index, band))
                ok = false;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    });
    if (!ok) {
        m_drawingFailed = true;
        return m_bitmap;
    }
    m_bitmap = std::move(whole);
    return m_bitmap;
}

const uchar* DataProvidedImage::readRow(int y)
{
    if (m_cancelled || cancelled())
        return nullptr;
    if (y < 0 || y >= height())
        return nullptr;
    if (y == 0)
        m_rowsReported = 0; // a new read
    if (!m_bands || !m_bitmap.isNull()) {
        const uchar* row = m_bitmap.constScanLine(y);
        reportRows(y + 1);
        return row;
    }
    // A read from the first row again (a second encoding) starts over.
    if (!m_rowReader || (y == 0 && m_rowReader->next > 0))
        m_rowReader = std::make_unique<RowReader>(m_bands);
    RowReader& reader = *m_rowReader;
    // Rows are read in order; a row of an earlier band is no longer held.
    while (reader.band.isNull() || y >= reader.first + reader.band.height()) {
        if (y < reader.first)
            return nullptr;
        std::any result;
        reader.band = QImage();
        const bool ok = reader.pipeline.next(result, [this] { return cancelled(); });
        if (!ok) {
            m_drawingFailed = !m_cancelled;
            return nullptr;
        }
        reader.first = reader.next * m_bands->bandHeight();
        ++reader.next;
        reader.band = std::any_cast<QImage>(std::move(result));
    }
    const uchar* row = reader.band.constScanLine(y - reader.first);
    reportRows(y + 1);
    return row;
}

bool DataProvidedImage::processBandsInOrder(const std::function<std::any(int, int, const QImage&)>& process,
                                            const std::function<bool(int, std::any&)>& consume, bool resumeProgress,
                                            qint64 heldBytesPerRow)
{
    if (!resumeProgress)
        m_rowsReported = 0;
    if (!m_bands || !m_bitmap.isNull()) {
        // The bitmap's rows in bands of about 2 MiB (whole 16-row blocks),
        // a few more at once than there are threads (fewer when processing
        // holds bytes of its own), each a view of its rows.
        if (m_bitmap.isNull())
            return false;
        const qint64 rowBytes = qint64(width()) * 4;
        const int rows = std::max(16, int(std::min<qint64>(height(), (qint64(2) << 20) / rowBytes)) / 16 * 16);
        const int count = (height() + rows - 1) / rows;
        const int window = bandsWithin(std::max(1, WorkerThreads::poolForCurrentThread()->maxThreadCount()) + 2,
                                       rowBytes * rows, heldBytesPerRow * rows);
        for (int start = 0; start < count; start += window) {
            const int end = std::min(count, start + window);
            std::vector<std::any> results(size_t(end - start));
            RunInParallel(end - start, 1, [&](int i, int) {
                const int index = start + i;
                const int first = index * rows;
                const QImage band(m_bitmap.constScanLine(first), width(), std::min(rows, height() - first),
                                  m_bitmap.bytesPerLine(), m_bitmap.format());
                try {
                    results[size_t(i)] = process(index, first, band);
                    if (auto* after = std::any_cast<AfterBand>(&results[size_t(i)])) {
                        const std::function<std::any()> work = std::move(after->work);
                        results[size_t(i)] = work();
                    }
                } catch (const std::bad_alloc&) {
                    results[size_t(i)].reset();
                }
            });
            for (int index = start; index < end; ++index) {
                std::any& result = results[size_t(index - start)];
                if (!result.has_value() || !consume(index, result))
                    return false;
                result.reset();
                for (int row = index * rows + 1; row <= std::min(height(), (index + 1) * rows); ++row) {
                    if (cancelled())
                        return false;
                    reportRows(row);
                }
            }
        }
        return true;
    }
    if (cancelled())
        return false;
    BandPipeline pipeline(m_bands, process, heldBytesPerRow);
    const int h = m_bands->bandHeight();
    for (int index = 0; index < pipeline.count(); ++index) {
        std::any result;
        if (cancelled())
            return false;
        if (!pipeline.next(result, [this] { return cancelled(); })) {
            m_drawingFailed = !m_cancelled;
            return false;
        }
        if (cancelled() || !consume(index, result))
            return false;
        // Reported row by row, as the row readers do.
        const int end = std::min(height(), (index + 1) * h);
        for (int row = index * h + 1; row <= end; ++row) {
            reportRows(row);
            if (cancelled())
                return false;
        }
    }
    return true;
}

namespace {

// table[a][c] for every alpha and every channel value: 64 KiB, built once.
struct StraightTable {
    std::array<std::array<uchar, 256>, 256> values{};
    StraightTable()
    {
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                values[a][c] = uchar(std::min(255, (c * 255 + a / 2) / a));
    }
};

const StraightTable& straightTable()
{
    static const StraightTable table;
    return table;
}

} // namespace

uchar StraightFromPremultiplied(uchar c, uchar a)
{
    return straightTable().values[a][c];
}

void StraightRGBARow(const uchar* src, DataProvidedImage::ChannelOrder order, int width,
                     uchar* dst)
{
    // Offsets of R, G, B and A inside one source pixel.
    int r = 0, g = 1, b = 2, a = 3;
    switch (order) {
    case DataProvidedImage::ChannelOrder::RGBA: break;
    case DataProvidedImage::ChannelOrder::BGRA: r = 2; b = 0; break;
    case DataProvidedImage::ChannelOrder::ARGB: a = 0; r = 1; g = 2; b = 3; break;
    }
    const auto& table = straightTable().values;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        const uchar alpha = src[a];
        if (alpha == 255) {
            dst[0] = src[r]; dst[1] = src[g]; dst[2] = src[b];
        } else {
            const auto& row = table[alpha]; // all zeros for alpha 0
            dst[0] = row[src[r]]; dst[1] = row[src[g]]; dst[2] = row[src[b]];
        }
        dst[3] = alpha;
    }
}

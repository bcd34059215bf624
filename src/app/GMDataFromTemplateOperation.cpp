/*
 * Runs one encoding of a design snapshot on the thread that calls main() and holds the bytes for
 * others to fetch. The state flags are atomic and the bytes sit behind a mutex, so another thread
 * can ask or cancel while the encoder works.
 */
#include "GMDataFromTemplateOperation.h"

#include "WorkerGuard.h"

GMDataFromTemplateOperation::GMDataFromTemplateOperation(GMTemplatePtr snapshot, const QString& uti, const QSize& size,
                                                         CancelBlock cancelBlock, ProgressBlock progressBlock,
                                                         FinishedBlock finishedBlock, Encoder encoder)
    : m_snapshot(std::move(snapshot)), m_uti(uti), m_size(size), m_cancelBlock(std::move(cancelBlock)),
      m_progressBlock(std::move(progressBlock)), m_finishedBlock(std::move(finishedBlock)), m_encoder(std::move(encoder))
{
}

bool GMDataFromTemplateOperation::isCancelled() const
{
    // The block is asked afresh at each poll, so it must be callable from the worker.
    return m_cancelled.load() || (m_cancelBlock && m_cancelBlock());
}

std::optional<QByteArray> GMDataFromTemplateOperation::imageData() const
{
    QMutexLocker lock(&m_mutex);
    return m_imageData;
}

void GMDataFromTemplateOperation::main()
{
    // Sets the flag on each way out, early returns included. It runs after the finished block,
    // inside which isFinished() is still false.
    struct MarkFinished {
        std::atomic<bool>& flag;
        ~MarkFinished() { flag = true; }
    } markFinished{m_finished};
    m_started = true;

    if (isCancelled())
        return;
    if (m_size.width() < 16 || m_size.height() < 16) // too small to estimate
        return;
    if (!m_snapshot || !m_encoder)
        return;
    auto progress = [this](double percent) {
        if (m_progressBlock)
            m_progressBlock(percent);
    };
    // An encoding that fails (out of memory included) gives no data; the
    // finished block is still called.
    std::optional<QByteArray> data;
    if (!WorkerGuard::run("Encoding the picture", [&] {
            data = m_encoder(m_snapshot, m_uti, m_size, progress, [this] { return isCancelled(); });
        }))
        data.reset();
    if (isCancelled())
        return;
    {
        // The lock ends before the finished block runs: that block may call imageData(), which
        // takes the same non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        m_imageData = std::move(data);
    }
    if (m_finishedBlock)
        m_finishedBlock(*this);
}

#pragma once

#include "GMTemplate.h"

#include <QByteArray>
#include <QMutex>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One file-size estimate: renders a snapshot of the design at a size, encodes
// it as a type and keeps the bytes. Runs once, on a worker; cancellation is
// cooperative (the render and the encoder poll isCancelled()).
class GMDataFromTemplateOperation {
public:
    using ProgressBlock = std::function<void(double percent)>;
    using FinishedBlock = std::function<void(GMDataFromTemplateOperation& operation)>;
    using CancelBlock = std::function<bool()>;
    using Encoder = std::function<std::optional<QByteArray>(
        const GMTemplatePtr& snapshot, const QString& uti, const QSize& size, const std::function<void(double)>& progress,
        const std::function<bool()>& cancelled)>;

    // The snapshot must have been taken on the main thread.
    GMDataFromTemplateOperation(GMTemplatePtr snapshot, const QString& uti, const QSize& size, CancelBlock cancelBlock,
                                ProgressBlock progressBlock, FinishedBlock finishedBlock, Encoder encoder);

    // The work: stops when cancelled or when a side is under 16 pixels;
    // otherwise renders and encodes, and calls the finished block unless
    // cancelled meanwhile. Marks the operation finished in every case.
    void main();

    void cancel() { m_cancelled = true; }
    bool isCancelled() const;
    bool isFinished() const { return m_finished; }
    // Between the start of main() and its end.
    bool isExecuting() const { return m_started && !m_finished; }

    QString uti() const { return m_uti; }
    QSize size() const { return m_size; }
    std::optional<QByteArray> imageData() const;

private:
    GMTemplatePtr m_snapshot;
    QString m_uti;
    QSize m_size;
    CancelBlock m_cancelBlock;
    ProgressBlock m_progressBlock;
    FinishedBlock m_finishedBlock;
    Encoder m_encoder;
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_started = false;
    std::atomic<bool> m_finished = false;
    mutable QMutex m_mutex;
    std::optional<QByteArray> m_imageData;
};

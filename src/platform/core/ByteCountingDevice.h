#pragma once

#include <QIODevice>

// A device that keeps nothing of what is written to it, only its size: the
// size of an encoding without a buffer of the whole file. It can seek (TIFF
// writers go back to finish their directory); reading gives nothing.
class ByteCountingDevice : public QIODevice {
public:
    ByteCountingDevice();
    // The size of what was written: the furthest byte reached.
    qint64 byteCount() const { return m_size; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override;
    // Forgets what was written, to count a new encoding from its start.
    void clear();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 m_size = 0;
};

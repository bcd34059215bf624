/*
 * Tracks only the furthest offset written, so going back to overwrite adds nothing.
 */
#include "ByteCountingDevice.h"

ByteCountingDevice::ByteCountingDevice()
{
    open(QIODevice::ReadWrite);
}

bool ByteCountingDevice::seek(qint64 position)
{
    return position >= 0 && QIODevice::seek(position);
}

void ByteCountingDevice::clear()
{
    m_size = 0;
    QIODevice::seek(0);
}

qint64 ByteCountingDevice::readData(char*, qint64)
{
    return 0;
}

qint64 ByteCountingDevice::writeData(const char*, qint64 size)
{
    // Ten bytes at 0, then four at 2, still count ten.
    m_size = std::max(m_size, pos() + size);
    return size;
}

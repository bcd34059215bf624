/*
 * Implements the queue as a list guarded by one mutex: producers append at the end and consumers
 * take from the front. Each public call takes the lock itself, and invalid values are filtered out
 * on entry.
 */
#include "QMQueue.h"

#include <QDebug>

namespace {

QString describe(const QVariant& value)
{
    // Values without a string form, such as custom types, fall back to their debug output.
    if (value.canConvert<QString>())
        return value.toString();
    QString text;
    QDebug(&text).nospace().noquote() << value;
    return text;
}

} // namespace

QMQueue::QMQueue(qsizetype capacity)
{
    m_objects.reserve(std::max<qsizetype>(capacity, 0));
}

void QMQueue::addObject(const QVariant& object)
{
    if (!object.isValid())
        return;
    QMutexLocker lock(&m_mutex);
    m_objects.append(object);
}

void QMQueue::addObjectsFromArray(const QList<QVariant>& objects)
{
    QMutexLocker lock(&m_mutex);
    // One lock spans the loop, so another thread's values cannot land between these.
    for (const QVariant& object : objects) {
        if (object.isValid())
            m_objects.append(object);
    }
}

QVariant QMQueue::dequeue()
{
    QMutexLocker lock(&m_mutex);
    return m_objects.isEmpty() ? QVariant() : m_objects.takeFirst();
}

QList<QVariant> QMQueue::dequeueAll()
{
    QMutexLocker lock(&m_mutex);
    // Swaps in an empty list, leaving nothing to copy under the lock.
    return std::exchange(m_objects, {});
}

QList<QVariant> QMQueue::dequeueCount(qsizetype count)
{
    QMutexLocker lock(&m_mutex);
    // With 3 values queued, a count of 5 takes 3 and -1 takes none.
    const qsizetype n = std::clamp<qsizetype>(count, 0, m_objects.size());
    QList<QVariant> taken = m_objects.first(n);
    m_objects.remove(0, n);
    return taken;
}

qsizetype QMQueue::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_objects.size();
}

bool QMQueue::isEmpty() const
{
    // count() locks the non-recursive mutex, so this must not be called with it held.
    return count() == 0;
}

void QMQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_objects.clear();
}

QString QMQueue::description() const
{
    QMutexLocker lock(&m_mutex);
    QString text = QStringLiteral("QMQueue with %1 objects\n").arg(m_objects.size());
    for (qsizetype i = 0; i < m_objects.size(); ++i)
        text += QStringLiteral("%1: %2\n").arg(i).arg(describe(m_objects[i]));
    return text;
}

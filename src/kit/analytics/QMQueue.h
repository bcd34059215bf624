#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

// A thread-safe first-in, first-out queue of values for producers and consumers
// on different threads. Every operation holds one lock, so operations from one
// thread take effect in call order and operations from different threads never
// overlap. An invalid QVariant is never queued, so an invalid answer from
// dequeue() always means "empty".
class QMQueue {
public:
    explicit QMQueue(qsizetype capacity = 0);

    void addObject(const QVariant& object);
    // Appends the list's values in order (the list is taken by value, so later
    // changes to the caller's list do not reach the queue).
    void addObjectsFromArray(const QList<QVariant>& objects);

    QVariant dequeue();                       // the oldest value; invalid when empty
    QList<QVariant> dequeueAll();             // everything, oldest first
    QList<QVariant> dequeueCount(qsizetype count); // the oldest min(count, size) values

    qsizetype count() const;
    bool isEmpty() const;
    void clear();

    // "QMQueue with <n> objects\n" and one line "<i>: <value>\n" per value.
    QString description() const;

private:
    mutable QMutex m_mutex;
    QList<QVariant> m_objects; // oldest first
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QTimer;

// Waits for a file that another program is still writing (a promised file
// dropped on a window) to stop changing: it reads the file's modification
// time and size, reads them again one interval later, and reports the file as
// stable once two readings agree (a file that does not exist yet never does).
// It gives up after the time limit. The poller belongs to its parent: when the
// parent goes (the window closed), polling stops and nothing is reported.
// Main thread only.
class StableFilePoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMilliseconds = 1200;
    static constexpr int kDefaultTimeLimitMilliseconds = 120000;

    StableFilePoller(const QString& path, QObject* parent = nullptr);

    QString path() const { return m_path; }
    void setInterval(int milliseconds);
    void setTimeLimit(int milliseconds);
    // Takes the first reading and starts polling.
    void start();
    void stop();
    bool isActive() const;

signals:
    void fileIsStable(const QString& path);
    void gaveUp(const QString& path);

private:
    struct Reading {
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Reading& other) const
        {
            return exists == other.exists && modified == other.modified && size == other.size;
        }
    };
    Reading read() const;
    void poll();

    QString m_path;
    QTimer* m_timer = nullptr;
    int m_timeLimit = kDefaultTimeLimitMilliseconds;
    qint64 m_elapsed = 0;
    Reading m_last;
};

#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <functional>

class ManagedObject;
class ManagedObjectContext;

// The tile pictures of the library browser, drawn off the main thread and
// kept: a frame's stored icon, a set's or collection's icon picture, or, for a
// set or collection without one, a small fan of the first frames' icons. The
// main thread only gathers what to draw from (stored bytes, pictures already
// read, file paths); decoding, composing and scaling to the tile's device
// size run on a pool of worker threads, and each finished picture comes back
// to the main thread with iconReady.
//
// Pictures the grid asks for (on screen) go before the rest of a level,
// which is fetched afterwards in the background so scrolling finds them made.
// Main thread only (apart from the workers it runs).
class GMLibraryIconLoader : public QObject {
    Q_OBJECT
public:
    // One picture to draw from: stored bytes, a picture, or a file.
    struct Source {
        QByteArray bytes;
        QImage image;
        QString path;
        bool isEmpty() const { return bytes.isEmpty() && image.isNull() && path.isEmpty(); }
    };
    // Everything a tile picture is drawn from: one picture, or up to three
    // for a fan.
    struct Recipe {
        QList<Source> sources;
        bool fan = false;
    };

    static constexpr int kFanSize = 3;
    static constexpr qint64 kCacheBytes = 64ll * 1024 * 1024;

    explicit GMLibraryIconLoader(QObject* parent = nullptr);
    ~GMLibraryIconLoader() override;

    // The pictures' size on screen and the screen's pixel ratio.
    void setIconSize(const QSize& size, qreal devicePixelRatio);
    QSize iconSize() const { return m_iconSize; }

    // The finished picture of the record (or the one it had before it
    // changed), or a null image: then it is being drawn (pending) or the
    // record has nothing to draw (hasNoIcon).
    QImage iconForRecord(ManagedObject* record);
    bool hasNoIcon(ManagedObject* record) const { return m_noIcon.contains(record); }
    bool isPending(ManagedObject* record) const { return m_queued.contains(record) || m_inFlight.contains(record); }
    // Queues the pictures of the records behind the ones asked for on screen.
    void prefetch(const QList<ManagedObject*>& records);
    // Drops queued work that has not started (the level changed).
    void cancelQueued();
    // Forgets the records' pictures (they changed): each is drawn again when
    // next asked for, the old picture standing in until then.
    void forget(const QList<ManagedObject*>& records);
    // Nothing queued or being drawn.
    bool isIdle() const;
    // Runs the event loop until every queued picture is made (tests, benchmarks).
    void waitUntilIdle();

    // What the record's picture is drawn from (main thread: reads the record).
    static Recipe recipeForRecord(ManagedObject* record);
    // Draws a recipe at the size in device pixels (any thread).
    static QImage drawRecipe(const Recipe& recipe, const QSize& deviceSize);
    // What the workers draw with: drawRecipe unless replaced (tests replace
    // it to make drawing fail). A picture that cannot be drawn, whatever the
    // drawing throws (out of memory included), is a tile without a picture:
    // it shows the placeholder.
    using Drawer = std::function<QImage(const Recipe& recipe, const QSize& deviceSize)>;
    void setDrawer(Drawer drawer);

signals:
    void iconReady(ManagedObject* record);

private:
    void schedulePump();
    void pump();
    void finished(ManagedObject* record, quint64 generation, const QImage& image);

    // At most this many pictures are drawn at once; the next one is chosen
    // when one finishes, the newest request from the screen first.
    static constexpr int kWorkers = 2;

    QThreadPool m_pool;
    QCache<ManagedObject*, QImage> m_cache;
    QList<ManagedObject*> m_visibleQueue;
    QList<ManagedObject*> m_prefetchQueue;
    QSet<ManagedObject*> m_queued;
    QSet<ManagedObject*> m_inFlight;
    QSet<ManagedObject*> m_noIcon;
    QHash<ManagedObject*, QImage> m_stale;
    bool m_pumpScheduled = false;
    Drawer m_drawer;
    QSize m_iconSize{92, 92};
    qreal m_ratio = 1.0;
    quint64 m_generation = 1;
};

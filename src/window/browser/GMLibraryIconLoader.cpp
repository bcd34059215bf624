/*
 * Makes tile pictures in the background and keeps them in memory, keyed by record pointer. A
 * request puts the record into one of two queues; pump, run from the event loop, takes records
 * out, gathers their sources on the main thread and hands them to a worker. The worker's image
 * returns as a posted event to finished, which stores it, emits iconReady and pumps again. The
 * record sets say where each record stands, and a generation number tells results of the present
 * tile size from outdated ones.
 */
#include "GMLibraryIconLoader.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {

// Names that differ only in case compare as equal, so the stable sorts below leave them in the
// order they came in.
bool byName(const QString& a, const QString& b)
{
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
}

QList<Frame*> framesByName(const FrameSet* set)
{
    QList<Frame*> frames;
    for (Frame* frame : set->frames()) {
        if (!frame->isDeleted())
            frames.append(frame);
    }
    std::stable_sort(frames.begin(), frames.end(), [](Frame* a, Frame* b) { return byName(a->name(), b->name()); });
    return frames;
}

// Stored bytes are preferred because their decoding can then happen on the worker; iconImage is
// called only when there are none.
GMLibraryIconLoader::Source frameSource(Frame* frame)
{
    GMLibraryIconLoader::Source source;
    source.bytes = frame->undecodedImageData(_Frame::AttrIconImage);
    if (source.bytes.isEmpty())
        source.image = frame->iconImage();
    return source;
}

GMLibraryIconLoader::Source iconRecordSource(FrameImage* icon)
{
    GMLibraryIconLoader::Source source;
    if (icon && !icon->isDeleted())
        source.path = icon->imagePath();
    return source;
}

// Turns a source into an image, taking the first form present: picture, bytes, then file. A file
// that cannot be read gives a null image, which the callers leave out.
QImage decode(const GMLibraryIconLoader::Source& source, int maxSide)
{
    if (!source.image.isNull())
        return source.image;
    if (!source.bytes.isEmpty())
        return QImage::fromData(source.bytes);
    if (source.path.isEmpty())
        return {};
    QImageReader reader(source.path);
    reader.setAutoTransform(true);
    // With maxSide 92 the limit is 184, so a 4000 x 3000 file is read at 184 x 138. A format that
    // cannot tell its size in advance is read in full. The expandedTo call keeps a very thin
    // picture, such as 10000 x 10, from getting a height of zero.
    const QSize size = reader.size();
    // Large pictures are read at about the size they show, which is far quicker.
    if (size.isValid() && (size.width() > 2 * maxSide || size.height() > 2 * maxSide))
        reader.setScaledSize(size.scaled(2 * maxSide, 2 * maxSide, Qt::KeepAspectRatio).expandedTo({1, 1}));
    return reader.read();
}

// A soft shadow of the picture's own shape (a frame's opening casts none),
// falling a little below it.
QImage shadowOf(const QImage& picture)
{
    QImage shadow(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter painter(&shadow);
        painter.drawImage(0, 0, picture);
        // SourceIn swaps the colour for black but multiplies by the alpha already there: an opaque
        // pixel becomes black at 150/255, a transparent one stays transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), QColor(0, 0, 0, 150));
    }
    // Blurred by scaling down and up again.
    const QSize small = (QSizeF(shadow.size()) / 4).toSize().expandedTo({1, 1});
    // A 92 x 92 picture goes down to 23 x 23 and back; the smooth scaling spreads the edges over
    // the neighbouring pixels.
    return shadow.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(shadow.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Draws the picture with its shadow beneath it. The shadow is grown by one unit on each side and
// moved down by 1.5, so it reaches one unit past the sides and 2.5 below the bottom; callers must
// leave that much room.
void drawLifted(QPainter& painter, const QRectF& target, const QImage& picture, double unit)
{
    const QImage scaled = picture.scaled(target.size().toSize().expandedTo({1, 1}), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(target.translated(0, 1.5 * unit).adjusted(-unit, -unit, unit, unit), shadowOf(scaled));
    painter.drawImage(target, scaled);
}

// One picture, kept in shape and centred, with room around it for its shadow.
QImage drawSingle(const QImage& picture, const QSize& size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (picture.isNull())
        return canvas;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // One unit is a pixel on a 92 pixel tile and two on a 184 pixel one, so margins and shadows
    // grow with the device size.
    const double unit = std::min(size.width(), size.height()) / 92.0;
    const QSizeF room = QSizeF(size) - QSizeF(4 * unit, 4 * unit);
    const QSizeF shown = QSizeF(picture.size()).scaled(room, Qt::KeepAspectRatio);
    // The picture sits one unit above the middle to make room for the shadow. On a 92 x 92 canvas
    // a square picture is 88 wide, from 2 to 90 across and 1 to 89 down, and its shadow ends at
    // 91.5.
    const QRectF target((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2 - unit,
                        shown.width(), shown.height());
    drawLifted(painter, target, picture, unit);
    return canvas;
}

// Up to three pictures laid over each other like prints on a table: the first
// in front, upright, the others turned a little behind it.
QImage drawFan(const QList<QImage>& pictures, const QSize& size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (pictures.isEmpty())
        return canvas;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min(size.width(), size.height());
    const double unit = side / 92.0;
    const double card = side * (pictures.size() == 1 ? 0.86 : 0.7);
    struct Placement {
        double dx, dy, angle;
    };
    // Offsets are fractions of the tile's shorter side, angles are degrees clockwise. At side 92
    // the front picture sits about 6 pixels low and the second about 9 to the left, turned 8
    // degrees anticlockwise. There are three entries, so no more than three pictures may be
    // passed; recipeForRecord keeps to that with kFanSize.
    const Placement placements[3] = {{0.0, 0.07, 0.0}, {-0.1, -0.04, -8.0}, {0.11, -0.06, 7.0}};
    // Runs backwards so that the first picture is painted last and lies on top.
    for (qsizetype i = pictures.size() - 1; i >= 0; --i) {
        const QImage& picture = pictures[i];
        const QSizeF shown = QSizeF(picture.size()).scaled(QSizeF(card, card), Qt::KeepAspectRatio);
        const Placement& place = placements[pictures.size() == 1 ? 0 : i];
        painter.save();
        painter.translate(size.width() / 2.0 + place.dx * side, size.height() / 2.0 + place.dy * side);
        painter.rotate(place.angle);
        // The rectangle is centred on the moved origin, which makes the picture turn about its own
        // middle.
        drawLifted(painter, QRectF(-shown.width() / 2, -shown.height() / 2, shown.width(), shown.height()), picture,
                   unit);
        painter.restore();
    }
    return canvas;
}

} // namespace

GMLibraryIconLoader::GMLibraryIconLoader(QObject* parent)
    : QObject(parent), m_drawer(&GMLibraryIconLoader::drawRecipe)
{
    qRegisterMetaType<ManagedObject*>();
    m_pool.setMaxThreadCount(kWorkers);
    // Costs are counted in KiB, giving a limit of 65536; finished must use the same unit when it
    // inserts.
    m_cache.setMaxCost(int(kCacheBytes / 1024));
}

GMLibraryIconLoader::~GMLibraryIconLoader()
{
    // The queues are emptied, then the draws already running are waited for. Their results may
    // still be in the event queue afterwards; the QPointer they carry is null by then and they are
    // dropped.
    m_visibleQueue.clear();
    m_prefetchQueue.clear();
    m_pool.waitForDone();
}

void GMLibraryIconLoader::setDrawer(Drawer drawer)
{
    // An empty drawer brings drawRecipe back. Draws already started keep the copy they were given
    // in pump.
    m_drawer = drawer ? std::move(drawer) : Drawer(&GMLibraryIconLoader::drawRecipe);
}

void GMLibraryIconLoader::setIconSize(const QSize& size, qreal devicePixelRatio)
{
    if (size == m_iconSize && qFuzzyCompare(devicePixelRatio, m_ratio))
        return;
    m_iconSize = size;
    m_ratio = devicePixelRatio;
    // Results still being drawn at the old size carry the former number, so finished throws them
    // away. m_inFlight is left alone because those workers are still busy and count against
    // kWorkers until they report back.
    ++m_generation;
    m_cache.clear();
    m_noIcon.clear();
    m_stale.clear();
    m_queued.clear();
    m_visibleQueue.clear();
    m_prefetchQueue.clear();
}

// Never draws by itself: it answers from the cache or queues the record. While the new picture is
// being made, the answer is the stale one if forget kept one, otherwise a null image.
QImage GMLibraryIconLoader::iconForRecord(ManagedObject* record)
{
    if (!record)
        return {};
    if (const QImage* cached = m_cache.object(record))
        return *cached;
    if (m_noIcon.contains(record))
        return {};
    if (m_inFlight.contains(record))
        return m_stale.value(record);
    // Asked for on screen: ahead of everything queued before.
    if (m_queued.contains(record)) {
        // m_queued does not say which queue holds the record, so it is taken out of both before it
        // is added again; otherwise it would be drawn twice.
        m_prefetchQueue.removeOne(record);
        m_visibleQueue.removeOne(record);
    }
    m_queued.insert(record);
    // pump takes from the end of this list: after requests for A, B and C in one pass, C and B
    // start first and A follows.
    m_visibleQueue.append(record);
    schedulePump();
    return m_stale.value(record);
}

void GMLibraryIconLoader::prefetch(const QList<ManagedObject*>& records)
{
    for (ManagedObject* record : records) {
        // A record already waiting is skipped, so a prefetch cannot move one asked for on screen
        // to the back.
        if (!record || m_queued.contains(record) || m_inFlight.contains(record) || m_noIcon.contains(record) ||
            m_cache.contains(record))
            continue;
        m_queued.insert(record);
        m_prefetchQueue.append(record);
    }
    schedulePump();
}

// Draws in progress are not stopped; they still end in finished and their pictures are cached.
void GMLibraryIconLoader::cancelQueued()
{
    m_visibleQueue.clear();
    m_prefetchQueue.clear();
    m_queued.clear();
    m_stale.clear();
}

void GMLibraryIconLoader::forget(const QList<ManagedObject*>& records)
{
    for (ManagedObject* record : records) {
        // The old picture is copied before the remove below, since the cache owns the image and
        // deletes it there.
        if (const QImage* cached = m_cache.object(record))
            m_stale.insert(record, *cached);
        m_cache.remove(record);
        m_noIcon.remove(record);
    }
}

bool GMLibraryIconLoader::isIdle() const
{
    return m_queued.isEmpty() && m_inFlight.isEmpty();
}

void GMLibraryIconLoader::waitUntilIdle()
{
    while (!isIdle()) {
        // Both pump and finished arrive as events, so without this call the sets would never
        // empty. The short sleep gives the workers time between passes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!isIdle())
            QThread::usleep(200);
    }
}

void GMLibraryIconLoader::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    // Queued rather than called directly, so that the requests of one paint pass are gathered
    // before the first choice is made; the flag keeps them down to a single pump.
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
}

void GMLibraryIconLoader::pump()
{
    m_pumpScheduled = false;
    while (m_inFlight.size() < kWorkers && (!m_visibleQueue.isEmpty() || !m_prefetchQueue.isEmpty())) {
        // Screen requests come newest first, prefetched records in the order given, and the second
        // queue is touched only while the first is empty.
        ManagedObject* record = !m_visibleQueue.isEmpty() ? m_visibleQueue.takeLast() : m_prefetchQueue.takeFirst();
        m_queued.remove(record);
        const Recipe recipe = recipeForRecord(record);
        // Nothing to draw from: this is settled here without using a worker, and iconReady lets
        // the tile change to its placeholder.
        if (recipe.sources.isEmpty()) {
            m_stale.remove(record);
            m_noIcon.insert(record);
            emit iconReady(record);
            continue;
        }
        m_inFlight.insert(record);
        const QSize deviceSize = (QSizeF(m_iconSize) * m_ratio).toSize();
        const quint64 generation = m_generation;
        QPointer<GMLibraryIconLoader> self(this);
        const Drawer draw = m_drawer;
        WorkerGuard::start("Drawing a tile picture of the library", [self, record, recipe, deviceSize, generation, draw] {
            WorkerThreads::enter(WorkerThreads::Kind::Background);
            // A picture that cannot be drawn comes back null: the tile shows its placeholder.
            QImage image;
            if (!WorkerGuard::run("Drawing a tile picture of the library", [&] { image = draw(recipe, deviceSize); }))
                image = QImage();
            // Posted to the application object because the loader may be gone by the time the
            // event is delivered. The QPointer is checked on the main thread, where the loader
            // lives.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, record, generation, image] {
                    if (self)
                        self->finished(record, generation, image);
                },
                Qt::QueuedConnection);
        }, {}, &m_pool);
    }
}

void GMLibraryIconLoader::finished(ManagedObject* record, quint64 generation, const QImage& image)
{
    // Comes before the generation check, so an outdated result frees its worker slot as well.
    m_inFlight.remove(record);
    if (generation == m_generation) {
        m_stale.remove(record);
        if (image.isNull()) {
            // Remembered as having no icon, so repaints don't queue a failing picture again until
            // forget or a new tile size clears the entry.
            m_noIcon.insert(record);
        } else {
            auto* kept = new QImage(image);
            kept->setDevicePixelRatio(m_ratio);
            // The cache takes ownership and may drop the image at once if it is too large, so kept
            // must not be used after this. A 92 x 92 picture at four bytes a pixel costs 33, so
            // about 1985 of them fit.
            m_cache.insert(record, kept, std::max<qsizetype>(1, kept->sizeInBytes() / 1024));
        }
        emit iconReady(record);
    }
    pump();
}

GMLibraryIconLoader::Recipe GMLibraryIconLoader::recipeForRecord(ManagedObject* record)
{
    Recipe recipe;
    if (!record || record->isDeleted())
        return recipe;
    const QString entity = record->entity().name();
    // The entity name decides the casts below; a record of another kind gets an empty recipe.
    if (entity == Frame::entityName()) {
        const Source source = frameSource(static_cast<Frame*>(record));
        if (!source.isEmpty())
            recipe.sources.append(source);
        return recipe;
    }
    QList<QList<Frame*>> groups;
    if (entity == FrameSet::entityName()) {
        auto* set = static_cast<FrameSet*>(record);
        // A non-empty path is enough for the icon to win over the fan. The file itself is not
        // opened until the worker decodes it.
        const Source icon = iconRecordSource(set->icon());
        if (!icon.isEmpty()) {
            recipe.sources.append(icon);
            return recipe;
        }
        groups.append(framesByName(set));
    } else if (entity == FrameCollection::entityName()) {
        auto* collection = static_cast<FrameCollection*>(record);
        const Source icon = iconRecordSource(collection->icon());
        if (!icon.isEmpty()) {
            recipe.sources.append(icon);
            return recipe;
        }
        QList<FrameSet*> sets;
        for (FrameSet* set : collection->framesets()) {
            if (!set->isDeleted())
                sets.append(set);
        }
        std::stable_sort(sets.begin(), sets.end(), [](FrameSet* a, FrameSet* b) { return byName(a->name(), b->name()); });
        for (FrameSet* set : std::as_const(sets))
            groups.append(framesByName(set));
    } else {
        return recipe;
    }
    // A fan of the first frames: one from each set in turn, so a collection
    // shows the variety of its sets.
    recipe.fan = true;
    // Each round takes the frame at that position from each set. With sets (a1, a2) and (b1) the
    // order is a1, b1, a2. Frames without a picture take no place, and the loop ends at three
    // sources or when no set reaches this round.
    for (qsizetype round = 0; recipe.sources.size() < kFanSize; ++round) {
        bool any = false;
        for (const QList<Frame*>& frames : std::as_const(groups)) {
            if (round >= frames.size())
                continue;
            any = true;
            const Source source = frameSource(frames[round]);
            if (!source.isEmpty())
                recipe.sources.append(source);
            if (recipe.sources.size() == kFanSize)
                break;
        }
        if (!any)
            break;
    }
    return recipe;
}

// A null image means there was nothing usable, which finished records as no icon; an empty canvas
// would be cached as a picture. In a fan, unreadable sources are left out, so three sources with
// one bad file make a fan of two.
QImage GMLibraryIconLoader::drawRecipe(const Recipe& recipe, const QSize& deviceSize)
{
    const int side = std::max(deviceSize.width(), deviceSize.height());
    if (!recipe.fan) {
        if (recipe.sources.isEmpty())
            return {};
        const QImage picture = decode(recipe.sources.first(), side);
        return picture.isNull() ? QImage() : drawSingle(picture, deviceSize);
    }
    QList<QImage> pictures;
    for (const Source& source : recipe.sources) {
        const QImage picture = decode(source, side);
        if (!picture.isNull())
            pictures.append(picture);
    }
    if (pictures.isEmpty())
        return {};
    return drawFan(pictures, deviceSize);
}

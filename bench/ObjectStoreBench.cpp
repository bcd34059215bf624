// Speed of the library store at its expected size: 5,000 frames with 20,000
// attributes in 100 sets. Targets: open (load into memory) < 0.5 s, fetch of
// one set's frames by predicate < 1 ms, save of 1,000 changed records < 100 ms.
#include "BenchMain.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "UndoManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Builds one SQLite library on first use and times three operations on it: opening it, filtering
// its frames by set and saving edits. The benchmarks share that file, each through contexts of its
// own, so dates written by the save benchmark stay in it for later runs. The four constants fix
// the library's shape: 10 x 10 x 50 gives 5,000 frames, and four attributes each gives 20,000. The
// fetch check relies on the frames per set, and the save loop needs at least 1,000 frames in
// total.
constexpr int kCollections = 10;
constexpr int kSetsPerCollection = 10;
constexpr int kFramesPerSet = 50;
constexpr int kAttributesPerFrame = 4;

// The static initializer runs once, so later calls only return the path. The writing context is
// local to the lambda and is gone before any caller opens the file.
QString libraryPath()
{
    // Must be declared before the path, whose initializer uses it; being static, it keeps the file
    // available until the process exits.
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("GMLibrary.db"));
        ManagedObjectContext context(FramesModel(), ObjectStore::openSQLite(file, FramesModel()));
        UndoManager::RegistrationDisabled quiet(context.undoManager());
        FrameType* type = FrameType::insertInManagedObjectContext(&context);
        type->setName(QStringLiteral("Moulding"));
        QImage icon(92, 92, QImage::Format_ARGB32);
        QList<FrameImage*> images;
        for (int i = 0; i < 500; ++i)
            images << FrameImage::insertFrameImageWithGUID(QStringLiteral("IMG-%1.png").arg(i), QStringLiteral("side.png"),
                                                           &context);
        int serial = 0;
        for (int c = 0; c < kCollections; ++c) {
            FrameCollection* collection = FrameCollection::insertInManagedObjectContext(&context);
            collection->setName(QStringLiteral("Collection %1").arg(c));
            for (int s = 0; s < kSetsPerCollection; ++s) {
                FrameSet* set = FrameSet::insertInManagedObjectContext(&context);
                set->setName(QStringLiteral("Set %1-%2").arg(c).arg(s));
                set->setFramecollection(collection);
                // The serial runs on across sets and collections, so frame names stay unique: set
                // 1-2 starts at (1 * 10 + 2) * 50 = 600.
                for (int f = 0; f < kFramesPerSet; ++f, ++serial) {
                    Frame* frame = Frame::insertInManagedObjectContext(&context);
                    frame->setName(QStringLiteral("Frame %1").arg(serial));
                    frame->setAdescription(QStringLiteral("A moulding of the benchmark library"));
                    frame->setFrameset(set);
                    // The remainder keeps the hue within 0 to 359; frame 360 gets hue 0 again.
                    icon.fill(QColor::fromHsv(serial % 360, 128, 200));
                    frame->setIconImage(icon);
                    for (int a = 0; a < kAttributesPerFrame; ++a) {
                        FrameAttribute* attribute = FrameAttribute::insertInManagedObjectContext(&context);
                        attribute->setName(QStringLiteral("Attribute %1").arg(a));
                        attribute->setKindValue(a == 3 ? 4 : 1);
                        // Attributes 0 to 2 point at images and the fourth holds a boolean. The
                        // index wraps over the 500 images: frame 499 takes images 499, 0 and 1.
                        if (a == 3)
                            attribute->setBoolValValue(true);
                        else
                            attribute->setImageVal(images[(serial + a) % images.size()]);
                        frame->attributesSet().add(attribute);
                    }
                }
            }
        }
        if (!context.save())
            qFatal("could not write the benchmark library");
        return file;
    }();
    return path;
}

std::unique_ptr<ManagedObjectContext> openLibrary()
{
    return std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(libraryPath(), FramesModel()));
}

void BM_OpenLibrary(benchmark::State& state)
{
    // Creates the library before the loop, so that the first timed open doesn't include writing
    // it.
    libraryPath();
    for (auto _ : state) {
        auto context = openLibrary();
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(BM_OpenLibrary)->Unit(benchmark::kMillisecond);

void BM_FetchOneSetsFramesByPredicate(benchmark::State& state)
{
    auto context = openLibrary();
    // Any set will do, since each one holds the same number of frames.
    auto* set = static_cast<FrameSet*>(fetchOneObjectOfEntityNamed(context.get(), QStringLiteral("FrameSet"), {}));
    const QList<SortDescriptor> byName{SortDescriptor::localizedCaseInsensitive(QStringLiteral("name"))};
    for (auto _ : state) {
        const auto frames = fetchObjectsOfEntityNamed(context.get(), QStringLiteral("Frame"), byName, [set] {
            // Compares pointers, so the set must come from the same context as the frames being
            // tested.
            return Predicate([set](const ManagedObject& o) { return static_cast<const Frame&>(o).frameset() == set; });
        });
        if (!frames || frames->size() != kFramesPerSet)
            state.SkipWithError("wrong number of frames");
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_FetchOneSetsFramesByPredicate)->Unit(benchmark::kMicrosecond);

void BM_Save1000ChangedRecords(benchmark::State& state)
{
    auto context = openLibrary();
    const QList<ManagedObject*> frames = fetchObjectsOfEntityNamed(context.get(), QStringLiteral("Frame"), {}).value();
    // Lives outside the loop so that each iteration of a run sets a date one second later than the
    // last; with a fixed date, later saves would find the values unchanged.
    qint64 round = 0;
    for (auto _ : state) {
        // Keeps the 1,000 edits out of the measured time, leaving the save itself.
        state.PauseTiming();
        ++round;
        for (int i = 0; i < 1000; ++i)
            static_cast<Frame*>(frames[i])->setLastUsed(QDateTime::fromSecsSinceEpoch(1700000000 + round));
        state.ResumeTiming();
        if (!context->save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_Save1000ChangedRecords)->Unit(benchmark::kMillisecond);

} // namespace

// The LIBRARY panel opening a set of 300 frames (icons of the starter
// library's frames, stored in the library as a real library stores them) in a
// 250 x 720 panel:
//  - first screen: from the double click on the set until the grid has drawn
//    its first screen of tiles (target under 100 ms); pictures still being
//    drawn show an empty well;
//  - first screen with pictures: until every tile on the first screen shows
//    its picture (drawn in the background);
//  - scrolling: the whole set scrolled through in 40-pixel steps right after
//    opening it, while the pictures arrive; each step is a scroll, the events
//    that came in meanwhile (finished pictures) and a synchronous repaint.
//    The longest step is the longest the main thread is blocked (target
//    under 16 ms); counters give it with the mean.
#include "BenchMain.h"
#include "BundleResources.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "FramesModel.h"
#include "GMLibraryIconLoader.h"
#include "GMLibraryItemsModel.h"
#include "GMLibraryViewController.h"
#include "MessageBoxAlertPresenter.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "QMCollectionView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kFrames = 300;

// A library with one collection holding one set of 300 frames.
struct Library {
    Library()
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("library.db"));
        {
            ManagedObjectContext moc(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
            QList<QImage> icons = starterIcons();
            if (icons.isEmpty()) {
                QImage plain(92, 92, QImage::Format_ARGB32);
                plain.fill(QColor(150, 110, 60));
                icons.append(plain);
            }
            FrameCollection* collection = FrameCollection::insertInManagedObjectContext(&moc);
            collection->setName(QStringLiteral("Large Collection"));
            FrameSet* set = FrameSet::insertInManagedObjectContext(&moc);
            set->setName(QStringLiteral("Three Hundred"));
            set->setFramecollection(collection);
            for (int i = 0; i < kFrames; ++i) {
                Frame* frame = Frame::insertInManagedObjectContext(&moc);
                frame->setName(QStringLiteral("Frame %1").arg(i, 3, 10, QLatin1Char('0')));
                frame->setIconImage(icons[i % icons.size()]);
                frame->setFrameset(set);
            }
            moc.save();
        }
        context = std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
    }

    static QList<QImage> starterIcons()
    {
        const QString starter = BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db"));
        if (starter.isEmpty())
            return {};
        QTemporaryDir copyFolder;
        const QString copy = QDir(copyFolder.path()).filePath(QStringLiteral("starter.db"));
        QFile::copy(starter, copy);
        ManagedObjectContext moc(FramesModel(), ObjectStore::openSQLite(copy, FramesModel()));
        QList<QImage> icons;
        for (ManagedObject* record : fetchObjectsOfEntityNamed(&moc, Frame::entityName(), {}).value_or(QList<ManagedObject*>{})) {
            const QImage icon = static_cast<Frame*>(record)->iconImage();
            if (!icon.isNull())
                icons.append(icon);
        }
        return icons;
    }

    QTemporaryDir folder;
    std::unique_ptr<ManagedObjectContext> context;
};

struct Panel {
    Panel()
    {
        browser.setManagedObjectContext(library.context.get());
        window.resize(250, 820);
        browser.view()->setParent(&window);
        browser.view()->setGeometry(0, 100, 250, 720);
        window.show();
        settle(50);
    }
    QMCollectionView* grid() const { return browser.collectionView(); }
    void settle(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
    }
    // Back at the collection's sets, with no picture drawn yet.
    void backToSets()
    {
        browser.selectedComponent(0, nullptr);
        browser.doubleClick(nullptr, Qt::NoModifier); // the collection's sets
        browser.iconLoader()->waitUntilIdle();
        browser.iconLoader()->forget(browser.itemsModel()->records());
        browser.iconLoader()->forget(library.context->executeFetchRequest({Frame::entityName(), {}, {}, 0})
                                         .value_or(QList<ManagedObject*>{}));
        browser.iconLoader()->cancelQueued(); // no old picture stands in
    }
    bool firstScreenHasPictures() const
    {
        const QRect visible = grid()->viewport()->rect();
        for (int row = 0; row < browser.itemsModel()->rowCount(); ++row) {
            const QModelIndex index = browser.itemsModel()->index(row);
            if (!grid()->visualRect(index).intersects(visible))
                continue;
            if (qvariant_cast<QImage>(index.data(Qt::DecorationRole)).isNull())
                return false;
        }
        return true;
    }

    Library library;
    QWidget window;
    MessageBoxAlertPresenter alerts;
    GMLibraryViewController browser{nullptr, alerts};
};

Panel& panel()
{
    static Panel* shared = new Panel;
    return *shared;
}

void BM_OpenSetFirstScreen(benchmark::State& state)
{
    Panel& p = panel();
    for (auto _ : state) {
        state.PauseTiming();
        p.backToSets();
        state.ResumeTiming();
        p.browser.doubleClick(nullptr, Qt::NoModifier); // opens the set
        p.grid()->viewport()->repaint();
    }
    state.counters["tiles"] = double(p.browser.itemsModel()->rowCount());
}
BENCHMARK(BM_OpenSetFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OpenSetFirstScreenWithPictures(benchmark::State& state)
{
    Panel& p = panel();
    for (auto _ : state) {
        state.PauseTiming();
        p.backToSets();
        state.ResumeTiming();
        p.browser.doubleClick(nullptr, Qt::NoModifier);
        p.grid()->viewport()->repaint();
        while (!p.firstScreenHasPictures()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::usleep(100);
        }
        p.grid()->viewport()->repaint();
    }
}
BENCHMARK(BM_OpenSetFirstScreenWithPictures)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScrollWhilePicturesArrive(benchmark::State& state)
{
    Panel& p = panel();
    double longest = 0, total = 0;
    qint64 steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.backToSets();
        p.browser.doubleClick(nullptr, Qt::NoModifier);
        p.grid()->viewport()->repaint();
        state.ResumeTiming();
        QScrollBar* bar = p.grid()->verticalScrollBar();
        QElapsedTimer step;
        for (int value = 0; value <= bar->maximum(); value += 40) {
            step.start();
            bar->setValue(value);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            p.grid()->viewport()->repaint();
            const double milliseconds = step.nsecsElapsed() / 1e6;
            longest = std::max(longest, milliseconds);
            total += milliseconds;
            ++steps;
            // The next wheel step comes a frame later.
            state.PauseTiming();
            QThread::msleep(4);
            state.ResumeTiming();
        }
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["mean_step_ms"] = steps ? total / double(steps) : 0.0;
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_ScrollWhilePicturesArrive)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

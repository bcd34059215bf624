// The application's save of a photo, as the comparison script times it:
//
//     ExportFile photo.jpg out.jpg [jpeg|png|tiff] [quality 0..1] [--no-shadows]
//                [--moulding NAME] [--mat NAME] [--view WxH] [--after-load]
//
// opens the photo as a document does when File › Open hands it a file (the
// design takes the photo's size from its header; workers decode a rendition
// for the largest the window shows the photo at, --view device pixels,
// default 1400x1010: the canvas of a document window filling a 1920 x 1080
// screen, its left side at its narrowest, under its menus; and the whole
// photo), frames it with the starter library's colour mat (default "Antique
// Cream") inside its moulding (default "American Walnut", its drop shadow
// on), and saves the framed picture at full size through the document's
// save, which renders, encodes and writes it on its workers. The save starts
// at once, while the photo is still being decoded, as a save right after
// opening does; with --after-load it waits until the whole photo is there,
// as a save made later does. Exits 0 when the file was written.
// With GILDMARK_EXPORT_VERBOSE set it prints the pixel size of the file
// written, the time of each step and the peak resident memory.
#include "BundleResources.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "FramesModel.h"
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "AlertPresenter.h"
#include "AppSettings.h"
#include "QMRAnalytics.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "XSDocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

long peakResidentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

QString option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// The frame of that type and name in the starter library.
Frame* starterFrame(ManagedObjectContext* library, const QString& type, const QString& name)
{
    const auto frames = fetchObjectsOfEntityNamed(library, Frame::entityName(), [&] {
        return Predicate([type, name](const ManagedObject& object) {
            const auto& frame = static_cast<const Frame&>(object);
            return frame.frametype() && frame.frametype()->name() == type && frame.name() == name;
        });
    });
    return frames && !frames->isEmpty() ? static_cast<Frame*>(frames->first()) : nullptr;
}

// Tells every alert (why a save failed) on standard error; answers at once.
class PrintingAlertPresenter : public AlertPresenter {
public:
    using AlertPresenter::show;
    void show(const Alert& alert, Answer answered) override
    {
        std::fprintf(stderr, "%s %s %s\n", qPrintable(alert.title), qPrintable(alert.subject), qPrintable(alert.message));
        if (answered)
            answered(0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's own settings play no part (and are never written).
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: ExportFile photo output [jpeg|png|tiff] [quality] [--no-shadows] "
                             "[--moulding NAME] [--mat NAME] [--view WxH] [--after-load]\n");
        return 2;
    }
    const bool verbose = qEnvironmentVariableIsSet("GILDMARK_EXPORT_VERBOSE");
    // Format and quality are positional, right after the output; the options follow.
    const bool formatGiven = args.size() > 3 && !args[3].startsWith(QLatin1String("--"));
    const QString format = formatGiven ? args[3] : QStringLiteral("jpeg");
    bool qualityRead = true;
    const double quality = formatGiven && args.size() > 4 && !args[4].startsWith(QLatin1String("--"))
        ? args[4].toDouble(&qualityRead)
        : 0.9;
    if (!QStringList{QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tiff")}.contains(format)
        || !qualityRead || quality < 0 || quality > 1) {
        std::fprintf(stderr, "the format is jpeg, png or tiff and the quality a number from 0 to 1\n");
        return 2;
    }
    const bool shadows = !args.contains(QStringLiteral("--no-shadows"));
    const bool afterLoad = args.contains(QStringLiteral("--after-load"));
    const QStringList viewSides = option(args, QStringLiteral("--view"), QStringLiteral("1400x1010")).split('x');
    const QSize view(viewSides.value(0).toInt(), viewSides.value(1).toInt());
    const qint64 formatIndex = format == QLatin1String("png") ? 1 : format == QLatin1String("tiff") ? 2 : 0;

    // The starter library, read from a copy (opening a store may write to it).
    QTemporaryDir copy;
    const QString store = BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db"));
    const QString graphics = BundleResources::pathForResource(QStringLiteral("Frames_trial"));
    const QString storeCopy = QDir(copy.path()).filePath(QStringLiteral("library.db"));
    if (store.isEmpty() || graphics.isEmpty() || !QFile::copy(store, storeCopy)) {
        std::fprintf(stderr, "the starter library is not built (cmake --build build --target gm_starterlibrary_resources)\n");
        return 2;
    }
    ManagedObjectContext library(FramesModel(), ObjectStore::openSQLite(storeCopy, FramesModel()));
    library.setFilesFolder(graphics);
    const QString mouldingName = option(args, QStringLiteral("--moulding"), QStringLiteral("American Walnut"));
    const QString matName = option(args, QStringLiteral("--mat"), QStringLiteral("Antique Cream"));
    Frame* moulding = starterFrame(&library, QStringLiteral("Moulding"), mouldingName);
    Frame* mat = starterFrame(&library, QStringLiteral("Color Mat"), matName);
    if (!moulding || !mat) {
        std::fprintf(stderr, "the starter library has no moulding \"%s\" or colour mat \"%s\"\n",
                     qPrintable(mouldingName), qPrintable(matName));
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    PrintingAlertPresenter alerts;
    AppSettings userSettings; // over the temporary settings folder above
    XSDocument document(alerts, userSettings, QMRAnalytics::sharedAnalytics());
    document.setPhotoViewSizeProvider([view] { return view; });
    GMError error;
    if (!document.readFromURL(QUrl::fromLocalFile(args[1]), &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(args[1]), qPrintable(error.localizedRecoverySuggestion));
        return 1;
    }
    const qint64 opened = timer.elapsed();
    const long openedPeak = peakResidentKB();
    const GMTemplatePtr design = document.docTemplate();
    design->addTopmostFrameLayer(FrameLayerFromFrame(mat));
    const auto mouldingLayer = FrameLayerFromFrame(moulding);
    mouldingLayer->setDropShadow(true);
    design->addTopmostFrameLayer(mouldingLayer);
    design->setDrawShadows(shadows);
    design->setExportQuality(quality);
    const qint64 framed = timer.elapsed();

    // The waits sleep in an event loop, as the application's main loop does
    // (processEvents with a time limit never sleeps: it would spin a core).
    if (afterLoad && document.isPhotoLoading()) {
        QEventLoop loading;
        QObject::connect(&document, &XSDocument::photoLoadingFinished, &loading, &QEventLoop::quit);
        if (document.isPhotoLoading())
            loading.exec();
    }
    const qint64 loaded = timer.elapsed();
    std::optional<bool> saved;
    QEventLoop saving;
    document.saveToURL(QUrl::fromLocalFile(args[2]), design->sizeFromOriginal(), formatIndex,
                       [&](bool ok) {
                           saved = ok;
                           saving.quit();
                       });
    if (!saved)
        saving.exec();
    const qint64 written = timer.elapsed();
    if (!*saved) {
        std::fprintf(stderr, "the picture could not be saved\n");
        return 1;
    }
    if (verbose) {
        const QSize size = QImageReader(args[2]).size();
        const QString uti = XSDocument::formatUTIFromFormatIndex(formatIndex);
        std::fprintf(stderr,
                     "%s %d x %d: opened %lld ms (peak %ld KiB), framed %lld ms, %s%lld ms, saved %lld ms, "
                     "peak %ld KiB\n",
                     qPrintable(uti), size.width(), size.height(), opened, openedPeak, framed - opened,
                     afterLoad ? "photo loaded " : "save started ", loaded - framed, written - loaded,
                     peakResidentKB());
    }
    return 0;
}

// The project's export of one photo, as the comparison script times it:
//
//     ExportFile photo.jpg out.jpg [jpeg|png|tiff] [quality 0..1] [--no-shadows]
//
// opens the photo as a document does, its pixels decoded in the background
// while the export draws and encodes what has arrived (an export straight
// from a file), frames it with a colour mat and a moulding (drop shadows on,
// as the starter frames come), and writes the framed picture at full size
// through the save path's operations. Exits 0 when the file was written.
// With GILDMARK_EXPORT_VERBOSE set it prints the output's pixel size, the
// time of each step and the peak resident memory.
#include "GMFrameLayer.h"
#include "GMTemplate.h"
#include "DataProvidedImage.h"
#include "ImageProperties.h"
#include "QMImage.h"

#include "BenchLibraryFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

// A wooden moulding's left side: light to dark across, grain along (made
// quickly, so the program's own set-up stays out of the figures).
QImage quickMouldingPicture()
{
    QImage picture(160, 900, QImage::Format_RGB32);
    quint32 state = 7;
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int shade = 90 + x * 110 / picture.width() + int(state >> 28) + ((y / 9) % 3) * 6;
            row[x] = qRgb(shade, shade * 3 / 4, shade / 3);
        }
    }
    return picture;
}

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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: ExportFile photo output [jpeg|png|tiff] [quality] [--no-shadows]\n");
        return 2;
    }
    const bool verbose = qEnvironmentVariableIsSet("GILDMARK_EXPORT_VERBOSE");
    const QString format = args.size() > 3 ? args[3] : QStringLiteral("jpeg");
    const double quality = args.size() > 4 ? args[4].toDouble() : 0.9;
    const bool shadows = !args.contains(QStringLiteral("--no-shadows"));
    const QString uti = format == QLatin1String("png")    ? QStringLiteral("public.png")
                        : format == QLatin1String("tiff") ? QStringLiteral("public.tiff")
                                                          : QStringLiteral("public.jpeg");
    QElapsedTimer timer;
    timer.start();

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("moulding-left.png"));
    quickMouldingPicture().save(picture, "PNG", 100); // stored, not compressed
    auto design = GMTemplate::create();
    if (!design->importImageDecodingInBackground(args[1])) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args[1]));
        return 1;
    }
    const qint64 opened = timer.elapsed();
    const long openedPeak = peakResidentKB();
    design->addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(BenchLibraryFrame::colorMat(QColor(236, 230, 218))));
    auto moulding = GMFrameLayer::frameLayerFromFrame(BenchLibraryFrame::moulding(picture));
    moulding->setDropShadow(true);
    design->addTopmostFrameLayer(moulding);
    design->setDrawShadows(shadows);
    design->setExportQuality(quality);
    design->setExportMode(true);

    const QSizeF size = design->sizeFromOriginal();
    double last = 0;
    bool monotonic = true;
    auto image = design->newDataProvidedCGImageOfSize(
        size,
        [&](GMTemplate*, double p) {
            monotonic = monotonic && p >= last;
            last = p;
        },
        [](GMTemplate*) { return false; });
    const qint64 drawn = timer.elapsed();
    const bool ok = image && design->writeToURL(QUrl::fromLocalFile(args[2]), uti, *image);
    const qint64 written = timer.elapsed();
    if (verbose)
        std::fprintf(stderr,
                     "%s %d x %d: opened %lld ms (peak %ld KiB), first band %lld ms, written %lld ms, "
                     "progress %s%s, peak %ld KiB\n",
                     qPrintable(uti), image ? image->width() : 0, image ? image->height() : 0, opened, openedPeak,
                     drawn - opened, written - drawn,
                     monotonic ? "monotonic to " : "NOT monotonic, last ", qPrintable(QString::number(last)),
                     peakResidentKB());
    return ok ? 0 : 1;
}

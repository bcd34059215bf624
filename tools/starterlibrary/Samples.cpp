// Sample designs from the installed starter library, for judging the frames
// by eye, each drawn the way an export draws it:
// - a few combinations of frames around the start-up photo, on grey and on a
//   transparent background (a see-through frame shows only on the latter);
// - a contact sheet of every frame around the start-up photo;
// - every frame's top-left corner at full size on a 24-megapixel photo.
#include "StarterLibrary.h"

#include "BundleResources.h"
#include "DrawingContext.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FramesModel.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace StarterLibrary {
namespace {

// The size of the photo whose frames are judged at full size: 24 megapixels.
const QSizeF kFullSizePhoto(6000, 4000);

struct Design {
    QString title;
    std::shared_ptr<GMTemplate> snapshot;
};

Frame* frameNamed(ManagedObjectContext* context, const QString& name)
{
    return static_cast<Frame*>(fetchOneObjectOfEntityNamed(context, QStringLiteral("Frame"), [name] {
        return Predicate([name](const ManagedObject& o) { return static_cast<const Frame&>(o).name() == name; });
    }));
}

// The photo framed with the named frames (inside out), as a render snapshot;
// null when the photo or a frame is missing.
std::shared_ptr<GMTemplate> designWith(ManagedObjectContext* context, const QStringList& names, QString* error)
{
    auto design = GMTemplate::create();
    if (!design->importImage(BundleResources::pathForResource(QStringLiteral("Startup_image.jpg")))) {
        *error = QStringLiteral("cannot open the start-up photo");
        return {};
    }
    for (const QString& name : names) {
        auto layer = FrameLayerFromFrame(frameNamed(context, name));
        if (!layer) {
            *error = QStringLiteral("no frame \"%1\"").arg(name);
            return {};
        }
        design->addTopmostFrameLayer(layer);
    }
    return design->renderSnapshot();
}

// The top-left corner of the design drawn around a 24-megapixel photo.
QImage fullSizeCorner(const std::shared_ptr<GMTemplate>& snapshot, int size, const QColor& background)
{
    const QRectF framed = snapshot->finalRectFromStartRect(QRectF(QPointF(0, 0), kFullSizePhoto));
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(background);
    DrawingContext context(canvas);
    // y up: the design's top edge at the canvas's top edge.
    snapshot->drawSnapshotToRect(context, QRectF(0, size - framed.height(), framed.width(), framed.height()),
                                 GMRenderOptions{});
    return canvas;
}

// Pictures laid out in a grid of cells, each captioned.
QImage sheet(const QList<QImage>& pictures, const QStringList& captions, int columns, QSize cell)
{
    const int caption = 34, gap = 24;
    const int rows = int((pictures.size() + columns - 1) / columns);
    QImage out(columns * (cell.width() + gap) + gap, rows * (cell.height() + caption + gap) + gap,
               QImage::Format_RGB32);
    out.fill(QColor(196, 196, 196));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    p.setFont(font);
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const int x = gap + int(i % columns) * (cell.width() + gap);
        const int y = gap + int(i / columns) * (cell.height() + caption + gap);
        const QImage& picture = pictures[i];
        const QSize fitted = picture.size().scaled(cell, Qt::KeepAspectRatio);
        const QRect target(x + (cell.width() - fitted.width()) / 2, y + (cell.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
        p.drawImage(target, picture);
        p.setPen(QColor(30, 30, 30));
        p.drawText(QRect(x, y + cell.height() + 4, cell.width(), caption - 4), Qt::AlignHCenter | Qt::AlignTop,
                   captions[i]);
    }
    return out;
}

} // namespace

QImage renderSample(const std::shared_ptr<GMTemplate>& snapshot, double width, const QColor& background)
{
    const QRectF framed = snapshot->finalRectFromStartRect(QRectF(QPointF(0, 0), kFullSizePhoto));
    const QSize size(int(width), int(std::ceil(width * framed.height() / framed.width())));
    // Drawn on its own first: a mask frame erases whatever lies under it,
    // and the background must show there, not be erased with the photo.
    QImage design(size, QImage::Format_ARGB32_Premultiplied);
    design.fill(Qt::transparent);
    {
        DrawingContext context(design);
        snapshot->drawSnapshotToRect(context, QRectF(QPointF(0, 0), QSizeF(size)), GMRenderOptions{});
    }
    if (background.alpha() == 0)
        return design;
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(background);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, design);
    return canvas;
}

QString writeSamples(const QString& resourceFolder, const QString& outputFolder)
{
    BundleResources::setDirectoryOverride(resourceFolder);
    QTemporaryDir work;
    const QString storePath = work.filePath(QStringLiteral("library.db"));
    if (!QFile::copy(QDir(resourceFolder).filePath(QStringLiteral("GMLibrary_trial.db")), storePath))
        return QStringLiteral("no starter library in %1").arg(resourceFolder);
    auto store = ObjectStore::openSQLite(storePath, FramesModel());
    if (!store)
        return QStringLiteral("cannot open the starter library");
    ManagedObjectContext context(FramesModel(), store);
    context.setFilesFolder(QDir(resourceFolder).filePath(QStringLiteral("Frames_trial")));
    const QDir out(outputFolder);
    QDir().mkpath(outputFolder);

    QString error;
    // Combinations, on grey and on a transparent background.
    const QList<QStringList> combinations = {
        {QStringLiteral("Antique Cream"), QStringLiteral("Gilded Acanthus")},
        {QStringLiteral("Bright White"), QStringLiteral("Golden Oak")},
        {QStringLiteral("Navy"), QStringLiteral("Gold Bead")},
        {QStringLiteral("Black Floater")},
        {QStringLiteral("Walnut Rosette Blocks")},
        {QStringLiteral("Oval Walnut Panel")},
        {QStringLiteral("Deckled Paper")},
        {QStringLiteral("Bright White"), QStringLiteral("Soft Vignette"), QStringLiteral("Flat Black")},
        {QStringLiteral("Soft Fade Mask")},
    };
    QList<Design> samples;
    for (const QStringList& names : combinations) {
        auto snapshot = designWith(&context, names, &error);
        if (!snapshot)
            break;
        samples.append({names.join(QStringLiteral(" + ")), snapshot});
    }
    // Every frame of the catalogue on its own, in catalogue order.
    QList<Design> frames;
    for (const auto& collection : catalogue())
        for (const auto& set : collection.sets)
            for (const auto& frame : set.frames) {
                if (!error.isEmpty())
                    break;
                if (auto snapshot = designWith(&context, {frame.name}, &error))
                    frames.append({frame.name, snapshot});
            }
    if (!error.isEmpty())
        return error;

    // One design at a time: the layers spread their own drawing over the
    // thread pool.
    for (const Design& design : samples) {
        // On grey the design hangs on a wall with room round it, so its outer
        // edge shows against the grey as well as anything see-through.
        const QImage alone = renderSample(design.snapshot, 3000, QColor(214, 214, 214));
        const int margin = 150;
        QImage wall(alone.width() + 2 * margin, alone.height() + 2 * margin, QImage::Format_RGB32);
        wall.fill(QColor(214, 214, 214));
        QPainter(&wall).drawImage(margin, margin, alone);
        wall.save(out.filePath(design.title + " on grey.png"));
        renderSample(design.snapshot, 3000, Qt::transparent).save(out.filePath(design.title + " on transparent.png"));
    }
    QList<QImage> framed, corners;
    for (const Design& design : frames) {
        framed.append(renderSample(design.snapshot, 900, QColor(214, 214, 214)));
        corners.append(fullSizeCorner(design.snapshot, 560, QColor(214, 214, 214)));
    }
    QStringList titles;
    for (const Design& design : frames)
        titles.append(design.title);
    if (!sheet(framed, titles, 5, QSize(900, 700)).save(out.filePath(QStringLiteral("Contact sheet.png"))))
        return QStringLiteral("cannot write the contact sheet into %1").arg(outputFolder);
    if (!sheet(corners, titles, 6, QSize(560, 560)).save(out.filePath(QStringLiteral("Corners at full size.png"))))
        return QStringLiteral("cannot write the corner sheet into %1").arg(outputFolder);
    return {};
}

} // namespace StarterLibrary

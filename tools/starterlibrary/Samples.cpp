// Real-size sample designs from the installed starter library, for judging
// the frames by eye: the start-up photo framed with a few combinations, each
// drawn the way an export draws it.
#include "StarterLibrary.h"

#include "BundleResources.h"
#include "DrawingContext.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameLibraryHooks.h"
#include "FramesModel.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace StarterLibrary {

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
    const QString graphics = QDir(resourceFolder).filePath(QStringLiteral("Frames_trial"));
    FrameLibraryHooks::setLibraryContextProvider([&context] { return &context; });
    FrameLibraryHooks::setFramesGraphicsFolderProvider([graphics] { return graphics; });
    InstallFrameLayerHooks();
    QDir().mkpath(outputFolder);

    const QList<QStringList> combinations = {
        {QStringLiteral("Antique Cream"), QStringLiteral("Gilded Acanthus")},
        {QStringLiteral("Bright White"), QStringLiteral("Golden Oak")},
        {QStringLiteral("Navy"), QStringLiteral("Gold Bead")},
        {QStringLiteral("Black Floater")},
        {QStringLiteral("Walnut Rosette Blocks")},
        {QStringLiteral("Oval Walnut Panel")},
        {QStringLiteral("Deckled Paper")},
        {QStringLiteral("Soft Vignette")},
    };
    QString error;
    for (const QStringList& names : combinations) {
        auto design = GMTemplate::create();
        if (!design->importImage(BundleResources::pathForResource(QStringLiteral("Startup_image.jpg")))) {
            error = QStringLiteral("cannot open the start-up photo");
            break;
        }
        for (const QString& name : names) { // inside out
            auto* frame = static_cast<Frame*>(fetchOneObjectOfEntityNamed(&context, QStringLiteral("Frame"), [name] {
                return Predicate([name](const ManagedObject& o) { return static_cast<const Frame&>(o).name() == name; });
            }));
            if (auto layer = FrameLayerFromFrame(frame))
                design->addTopmostFrameLayer(layer);
        }
        QImage canvas(3000, 2200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(214, 214, 214));
        {
            DrawingContext drawing(canvas);
            design->drawToRect(drawing, QRectF(0, 0, canvas.width(), canvas.height()), true, true);
        }
        canvas.save(QDir(outputFolder).filePath(names.join(QStringLiteral(" + ")) + QStringLiteral(".jpg")), "JPEG", 92);
    }
    FrameLibraryHooks::setLibraryContextProvider({});
    FrameLibraryHooks::setFramesGraphicsFolderProvider({});
    return error;
}

} // namespace StarterLibrary

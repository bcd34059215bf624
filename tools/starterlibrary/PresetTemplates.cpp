// The preset templates: a handful of designs made from the starter frames
// that show what the frame kinds can do, each kept as a template record with
// its archived design, an icon and keywords, in a new templates store.
#include "StarterLibrary.h"

#include "DrawingContext.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FramesModel.h"
#include "GMColorMatLayer.h"
#include "GMMoldingFrameLayer.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "Tag.h"
#include "TemplatesModel.h"
#include "Variation.h"

#include <QFile>

#include <functional>

namespace StarterLibrary {
namespace {

// One frame of a preset, inside out, with the settings that differ from a
// new layer's.
struct Layer {
    QString frame;
    std::function<void(GMFrameLayer&)> adjust;
};

struct Preset {
    QString name;
    QStringList keywords;
    QList<Layer> layers;
};

// Mat board has a white core: where the window is cut at an angle the bevel
// shows white, whatever the board's face colour.
const QColor kWhiteCore(247, 245, 239);

std::function<void(GMFrameLayer&)> matWidths(double sides, double top, double bottom)
{
    return [=](GMFrameLayer& layer) {
        auto& mat = static_cast<GMColorMatLayer&>(layer);
        mat.setLeftWidth(sides);
        mat.setRightWidth(sides);
        mat.setTopWidth(top);
        mat.setBottomWidth(bottom);
        mat.setBevelColor(kWhiteCore);
    };
}

// A full frame's picture is stretched over everything inside it, and its
// opening covers the outer part of that. A flat board of the frame's own
// colour underneath, as wide as the frame's border on the widest common
// photo (16:9, landscape or portrait), keeps the whole photo in the opening;
// on narrower photos a little more of the card or paper shows round it.
// No bevel and no shadow: it is part of the card.
std::function<void(GMFrameLayer&)> fullFrameBoard(double sides, double top, double bottom, QColor colour)
{
    return [=](GMFrameLayer& layer) {
        auto& mat = static_cast<GMColorMatLayer&>(layer);
        mat.setLeftWidth(sides);
        mat.setRightWidth(sides);
        mat.setTopWidth(top);
        mat.setBottomWidth(bottom);
        mat.setMatColor(colour);
        mat.setBevelWidth(0);
        mat.setDropShadow(false);
    };
}

std::function<void(GMFrameLayer&)> moulding(double width, double overImage = 0.1)
{
    return [=](GMFrameLayer& layer) {
        auto& frame = static_cast<GMMoldingFrameLayer&>(layer);
        frame.setFrameWidth(width);
        frame.setFrameOverImage(overImage);
        frame.setDropShadow(true);
    };
}

QList<Preset> presets()
{
    return {
        {QStringLiteral("Gallery Oak"),
         {QStringLiteral("classic"), QStringLiteral("wood"), QStringLiteral("mat")},
         {{QStringLiteral("Bright White"), matWidths(0.12, 0.12, 0.14)},
          {QStringLiteral("Golden Oak"), moulding(0.09)}}},
        {QStringLiteral("Museum Gold"),
         {QStringLiteral("traditional"), QStringLiteral("gold"), QStringLiteral("ornate"), QStringLiteral("mat")},
         {{QStringLiteral("Antique Cream"), matWidths(0.1, 0.1, 0.12)},
          {QStringLiteral("Gilded Acanthus"), moulding(0.12)}}},
        {QStringLiteral("Navy Double Mat"),
         {QStringLiteral("formal"), QStringLiteral("gold"), QStringLiteral("double mat"), QStringLiteral("mat")},
         {{QStringLiteral("Bright White"), matWidths(0.012, 0.012, 0.012)},
          {QStringLiteral("Navy"), matWidths(0.09, 0.09, 0.1)},
          {QStringLiteral("Gold Bead"), moulding(0.08)}}},
        {QStringLiteral("Black Float"),
         {QStringLiteral("modern"), QStringLiteral("floater"), QStringLiteral("black")},
         {{QStringLiteral("Black Floater"), moulding(0.09, 0.0)}}},
        {QStringLiteral("Gallery Black"),
         {QStringLiteral("modern"), QStringLiteral("black"), QStringLiteral("mat")},
         // Black face paper on a white core: the bevel cuts white.
         {{QStringLiteral("Black"), matWidths(0.11, 0.11, 0.11)},
          {QStringLiteral("Flat Black"), moulding(0.05)}}},
        {QStringLiteral("Rustic Blocks"),
         {QStringLiteral("rustic"), QStringLiteral("wood"), QStringLiteral("mat")},
         {{QStringLiteral("Sage"), matWidths(0.08, 0.08, 0.08)},
          {QStringLiteral("Barn Wood Blocks"), moulding(0.1)}}},
        {QStringLiteral("Oval Portrait"),
         {QStringLiteral("traditional"), QStringLiteral("oval"), QStringLiteral("wood")},
         {{QStringLiteral("Oval Walnut Panel"), {}}}},
        {QStringLiteral("Fine Art Print"),
         {QStringLiteral("paper"), QStringLiteral("print"), QStringLiteral("wood")},
         {{QStringLiteral("Bright White"), fullFrameBoard(0.162, 0.165, 0.206, QColor(239, 231, 214))},
          {QStringLiteral("Deckled Paper"), {}},
          {QStringLiteral("Maple Lip"), moulding(0.05)}}},
        {QStringLiteral("Instant Snapshot"),
         {QStringLiteral("retro"), QStringLiteral("instant"), QStringLiteral("casual")},
         {{QStringLiteral("Bright White"), fullFrameBoard(0.091, 0.104, 0.382, QColor(246, 244, 239))},
          {QStringLiteral("Instant Photo"), {}}}},
        {QStringLiteral("Soft Fade"),
         {QStringLiteral("mask"), QStringLiteral("fade"), QStringLiteral("transparent")},
         {{QStringLiteral("Soft Fade Mask"), {}}}},
    };
}

Frame* frameNamed(ManagedObjectContext* context, const QString& name)
{
    return static_cast<Frame*>(fetchOneObjectOfEntityNamed(context, QStringLiteral("Frame"), [name] {
        return Predicate([name](const ManagedObject& o) { return static_cast<const Frame&>(o).name() == name; });
    }));
}

} // namespace

QString writeTemplatesStore(const QString& libraryPath, const QString& graphicsFolder, const QString& photoPath,
                            const QString& storePath)
{
    auto library = ObjectStore::openSQLite(libraryPath, FramesModel());
    if (!library)
        return QStringLiteral("cannot open the library %1").arg(libraryPath);
    ManagedObjectContext frames(FramesModel(), library);
    frames.setFilesFolder(graphicsFolder);

    QFile::remove(storePath);
    GMError storeError;
    auto store = ObjectStore::openSQLite(storePath, TemplatesModel(), &storeError);
    if (!store)
        return QStringLiteral("cannot open %1: %2").arg(storePath, storeError.localizedDescription);
    ManagedObjectContext templates(TemplatesModel(), store);
    QHash<QString, Tag*> tags;
    for (const Preset& preset : presets()) {
        auto design = GMTemplate::create();
        if (!design->importImage(photoPath))
            return QStringLiteral("cannot open the photo %1").arg(photoPath);
        for (const Layer& entry : preset.layers) {
            auto layer = FrameLayerFromFrame(frameNamed(&frames, entry.frame));
            if (!layer)
                return QStringLiteral("template \"%1\": no frame \"%2\"").arg(preset.name, entry.frame);
            if (entry.adjust)
                entry.adjust(*layer);
            design->addTopmostFrameLayer(layer);
        }
        design->setName(preset.name);
        QImage icon(92, 92, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            DrawingContext context(icon);
            design->drawIconToRect(context, QRectF(0, 0, 92, 92));
        }
        Variation* record = Variation::insertInManagedObjectContext(&templates);
        record->setName(preset.name);
        record->setData(design->dataForArchiving());
        record->setIcon(icon);
        for (const QString& keyword : preset.keywords) {
            Tag*& tag = tags[keyword];
            if (!tag) {
                tag = Tag::insertInManagedObjectContext(&templates);
                tag->setName(keyword);
            }
            record->tagsSet().add(tag);
        }
    }
    GMError saveError;
    if (!templates.save(&saveError))
        return QStringLiteral("cannot save the templates: %1").arg(saveError.localizedDescription);
    return {};
}

} // namespace StarterLibrary

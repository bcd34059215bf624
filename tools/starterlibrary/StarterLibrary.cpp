/*
 * Turns an in-code catalogue of picture frames into a ready-made library in two passes that meet
 * only on disk. writeUpdateTree draws each frame, encodes its pictures into the graphics folder
 * and writes property-list records that refer to one another by GUID. buildLibraryStore then reads
 * those records back, inserts them into a new SQLite store and saves it, so it must run after the
 * first pass and be given the same two folders. GUIDs are derived from names, so repeated runs
 * produce the same identities. Both passes report by string: empty means success, anything else is
 * the error message.
 */
#include "StarterLibrary.h"

#include "ColorArchive.h"
#include "CompactPng.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QUuid>
#include <QtConcurrent>

#include <numeric>

namespace StarterLibrary {
namespace {

// Every record of the starter library is published at this moment.
const QString kStamp = QStringLiteral("20260101-000000");
// The fixed seed of the GUIDs made in stableGUID. Changing it gives every collection, set, frame
// and image a new identity, so newly written records would no longer match those written before.
const QUuid kNamespace(QStringLiteral("{6f3c2d0e-8a51-4c7e-9b1d-2f6a4e0c9d17}"));

using namespace FrameArt;

FramePictures mouldingPictures(const Moulding& m)
{
    // Sides are indexed clockwise from the left: 0 left, 1 top, 2 right, 3 bottom. The names
    // become attribute keys in the frame's record and the last part of each image's GUID path, so
    // a renamed attribute is also a new image.
    FramePictures p;
    p.pictures = {{QStringLiteral("Left Image"), m.sides[0]},
                  {QStringLiteral("Top Image"), m.sides[1]},
                  {QStringLiteral("Right Image"), m.sides[2]},
                  {QStringLiteral("Bottom Image"), m.sides[3]}};
    return p;
}

FramePictures cornerPictures(const CornerFrame& f)
{
    // Corners are indexed row by row (top left, top right, bottom left, bottom right), unlike the
    // sides, which run clockwise. A corner frame therefore ends up with eight pictures, the sides
    // first.
    FramePictures p = mouldingPictures(f.sides);
    p.pictures.append({QStringLiteral("Top-Left corner"), f.corners[0]});
    p.pictures.append({QStringLiteral("Top-Right corner"), f.corners[1]});
    p.pictures.append({QStringLiteral("Bottom-Left corner"), f.corners[2]});
    p.pictures.append({QStringLiteral("Bottom-Right corner"), f.corners[3]});
    return p;
}

FramePictures fullPictures(const FullFrame& f, bool mask = false)
{
    FramePictures p;
    // The flag travels beside the pictures through encoding and becomes the "Act as mask"
    // attribute of the frame's record.
    p.actAsMask = mask;
    p.pictures = {{QStringLiteral("Portrait Image"), f.portrait}, {QStringLiteral("Landscape Image"), f.landscape}};
    return p;
}

// The oval panel is drawn at full size round a 24-megapixel photo: as
// lossless PNG its wood alone would weigh more than the rest of the bundle.
// A few levels either way are lost in the figure of wood or paper.
FramePictures compact(FramePictures p, int tolerance)
{
    // Takes effect only for pictures that have some transparency: writeUpdateTree stores opaque
    // ones as JPEG without looking at the tolerance.
    p.tolerance = tolerance;
    return p;
}

// These strings are written into each record as its frametype, and writeUpdateTree also compares
// them to estimate how long a frame takes to draw.
const QString kMoulding = QStringLiteral("Moulding");
const QString kCorners = QStringLiteral("Moulding with corners");
const QString kFull = QStringLiteral("Full frame");
const QString kMat = QStringLiteral("Color Mat");

FrameEntry moulding(const QString& name, const QString& ref, const QString& text, std::function<Moulding()> draw)
{
    // Nothing is drawn here. The function is captured by value because the entry outlives this
    // call, and it runs later on a pool thread. The last field, the mat colour, stays an invalid
    // QColor, which marks the frame as having none.
    return {name, kMoulding, text, ref, [draw] { return mouldingPictures(draw()); }, {}};
}

FrameEntry mat(const QString& name, const QString& ref, const QString& text, QColor colour)
{
    // The empty draw function marks a frame without pictures: it costs 0 in the job list, its job
    // returns at once, and its record carries only the colour.
    return {name, kMat, text, ref, {}, colour};
}

// Decides between JPEG, which cannot store transparency, and PNG. One pixel with alpha 254 is
// enough to make the answer false.
bool isOpaque(const QImage& image)
{
    // Formats without an alpha channel are settled here, without a scan. A null image also counts
    // as opaque; its encoding yields no bytes, which is reported when the files are written.
    if (!image.hasAlphaChannel())
        return true;
    // In this format each scan line is an array of QRgb, which the cast below relies on, whatever
    // format the picture was drawn in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

// One picture of a frame, encoded for the graphics folder.
struct EncodedPicture {
    // The attribute is the key the picture gets in the frame's record. The extension has no dot,
    // since stableGUID puts one in.
    QString attribute;
    QString extension;
    QByteArray bytes;
};

bool writeRecord(const QVariantMap& record, const QString& path, QString* error)
{
    return PropertyList::toFile(record, path, PropertyList::Format::Xml, error);
}

} // namespace

// Hashes the name within kNamespace (a version 5 UUID), so equal names always give equal GUIDs.
// Callers pass the whole path, such as "Mats/Colour Mats/Navy", which keeps equally named frames
// in different sets apart. The extension is appended but not hashed: a picture that changes from
// JPEG to PNG keeps its stem and changes only its ending.
QString stableGUID(const QString& name, const QString& extension)
{
    const QString stem = QUuid::createUuidV5(kNamespace, name).toString(QUuid::WithoutBraces).toUpper();
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

// The names are also identities: each GUID is made from the path of names down to the entry, so
// renaming a collection changes the GUIDs of its sets, frames and images too. Names must differ
// within their parent. The sample sheets look frames up by frame name alone, so a name should
// occur once in the whole catalogue, and a frame used in their combinations must be renamed there
// as well.
QList<CollectionEntry> catalogue()
{
    return {
        {QStringLiteral("Hardwood Classics"),
         QStringLiteral("Solid hardwood mouldings, hand finished, for prints and paintings alike."),
         {{QStringLiteral("Hardwood Mouldings"),
           QStringLiteral("Lipped and coved profiles in five timbers."),
           {moulding(QStringLiteral("Golden Oak"), QStringLiteral("HW-101"), QStringLiteral("Open-grained oak, rounded lip and cove, waxed."), [] { return woodMoulding(Wood::Oak, 101); }),
            moulding(QStringLiteral("American Walnut"), QStringLiteral("HW-102"), QStringLiteral("Dark walnut with a soft satin oil finish."), [] { return woodMoulding(Wood::Walnut, 102); }),
            moulding(QStringLiteral("Cherry Cove"), QStringLiteral("HW-103"), QStringLiteral("Warm cherry that deepens with age."), [] { return woodMoulding(Wood::Cherry, 103); }),
            moulding(QStringLiteral("Gloss Ebony Scoop"), QStringLiteral("HW-104"), QStringLiteral("Deep scoop in near-black ebony, polished."), [] { return woodMoulding(Wood::Ebony, 104); }),
            moulding(QStringLiteral("Weathered Barn Wood"), QStringLiteral("HW-105"), QStringLiteral("Reclaimed boards, silvered and checked by the weather."), [] { return woodMoulding(Wood::BarnWood, 105); }),
            moulding(QStringLiteral("Maple Lip"), QStringLiteral("HW-106"), QStringLiteral("Pale maple flat with a narrow raised sight lip."), [] { return mapleLip(106); })}},
          {QStringLiteral("Corner Blocks"),
           QStringLiteral("Plain rails joined by turned rosette blocks."),
           {{QStringLiteral("Oak Rosette Blocks"), kCorners, QStringLiteral("Oak rails with turned bullseye corner blocks."), QStringLiteral("CB-201"), [] { return cornerPictures(cornerBlocks(Wood::Oak, 201)); }, {}},
            {QStringLiteral("Walnut Rosette Blocks"), kCorners, QStringLiteral("Walnut rails with turned bullseye corner blocks."), QStringLiteral("CB-202"), [] { return cornerPictures(cornerBlocks(Wood::Walnut, 202)); }, {}},
            {QStringLiteral("Cherry Rosette Blocks"), kCorners, QStringLiteral("Cherry rails with turned bullseye corner blocks."), QStringLiteral("CB-203"), [] { return cornerPictures(cornerBlocks(Wood::Cherry, 203)); }, {}},
            {QStringLiteral("Barn Wood Blocks"), kCorners, QStringLiteral("Weathered rails with rustic corner blocks."), QStringLiteral("CB-204"), [] { return cornerPictures(cornerBlocks(Wood::BarnWood, 204)); }, {}}}}}},
        {QStringLiteral("Gilded & Metal"),
         QStringLiteral("Water-gilt leaf and metal finishes for traditional and formal work."),
         {{QStringLiteral("Gold Leaf"),
           QStringLiteral("Burnished and antiqued gold over red bole."),
           {{QStringLiteral("Gold Bead"), kCorners, QStringLiteral("Gold leaf scoop with a running bead, the beads matched round each corner."), QStringLiteral("GL-301"), [] { return cornerPictures(goldBead(Metal::Gold, 301)); }, {}},
            moulding(QStringLiteral("Gold Rope"), QStringLiteral("GL-302"), QStringLiteral("Twisted rope edge, deep cove and a dark liner."), [] { return goldRope(302); }),
            moulding(QStringLiteral("Antique Gold Scoop"), QStringLiteral("GL-303"), QStringLiteral("Distressed leaf with the bole showing through."), [] { return gildedScoop(Metal::AntiqueGold, 303); }),
            {QStringLiteral("Antique Gold Bead"), kCorners, QStringLiteral("Aged gold bead with darkened recesses, the beads matched round each corner."), QStringLiteral("GL-304"), [] { return cornerPictures(goldBead(Metal::AntiqueGold, 304)); }, {}}}},
          {QStringLiteral("Metals"),
           QStringLiteral("Brushed, patinated and leafed metal profiles."),
           {moulding(QStringLiteral("Brushed Silver"), QStringLiteral("MT-401"), QStringLiteral("Slim brushed-silver bar with eased edges."), [] { return brushedSilver(401); }),
            moulding(QStringLiteral("Antique Bronze"), QStringLiteral("MT-402"), QStringLiteral("Bronze ogee with beads and reeds, green-brown patina."), [] { return antiqueBronze(402); }),
            moulding(QStringLiteral("Silver Leaf Scoop"), QStringLiteral("MT-403"), QStringLiteral("Silver leaf over a dark ground."), [] { return gildedScoop(Metal::Silver, 403); }),
            {QStringLiteral("Silver Bead"), kCorners, QStringLiteral("Silver leaf scoop with a running bead, the beads matched round each corner."), QStringLiteral("MT-404"), [] { return cornerPictures(goldBead(Metal::Silver, 404)); }, {}}}},
          {QStringLiteral("Ornate Corners"),
           QStringLiteral("Carved acanthus corners between plain gilded rails."),
           {{QStringLiteral("Gilded Acanthus"), kCorners, QStringLiteral("Shell and acanthus corners in gold leaf."), QStringLiteral("OC-501"), [] { return cornerPictures(ornateCorners(Metal::Gold, 501)); }, {}},
            {QStringLiteral("Antique Acanthus"), kCorners, QStringLiteral("Shell and acanthus corners, aged gold."), QStringLiteral("OC-502"), [] { return cornerPictures(ornateCorners(Metal::AntiqueGold, 502)); }, {}},
            {QStringLiteral("Silver Acanthus"), kCorners, QStringLiteral("Shell and acanthus corners in silver leaf."), QStringLiteral("OC-503"), [] { return cornerPictures(ornateCorners(Metal::Silver, 503)); }, {}},
            {QStringLiteral("Bronze Acanthus"), kCorners, QStringLiteral("Shell and acanthus corners in patinated bronze."), QStringLiteral("OC-504"), [] { return cornerPictures(ornateCorners(Metal::Bronze, 504)); }, {}}}}}},
        {QStringLiteral("Contemporary"),
         QStringLiteral("Clean profiles and finished presentations for modern work."),
         {{QStringLiteral("Gallery Flats"),
           QStringLiteral("Painted flats and floating frames."),
           {moulding(QStringLiteral("Flat Black"), QStringLiteral("GF-601"), QStringLiteral("Satin black flat with crisp edges."), [] { return flatPaint(true, 601); }),
            moulding(QStringLiteral("Flat White"), QStringLiteral("GF-602"), QStringLiteral("Satin white flat with crisp edges."), [] { return flatPaint(false, 602); }),
            moulding(QStringLiteral("Black Floater"), QStringLiteral("GF-603"), QStringLiteral("The picture floats in a shadow gap inside a black frame."), [] { return floater(true, 603); }),
            moulding(QStringLiteral("White Floater"), QStringLiteral("GF-604"), QStringLiteral("The picture floats in a shadow gap inside a white frame."), [] { return floater(false, 604); })}},
          {QStringLiteral("Presentations"),
           QStringLiteral("Whole-frame looks: panels, borders and edges."),
           {{QStringLiteral("Oval Walnut Panel"), kFull, QStringLiteral("An oval window with a gilt lip in a raised walnut panel."), QStringLiteral("PR-701"), [] { return compact(fullPictures(ovalPanel(701)), 3); }, {}},
            {QStringLiteral("Instant Photo"), kFull, QStringLiteral("A white instant-print card with its deep lower margin."), QStringLiteral("PR-702"), [] { return fullPictures(instantPhoto(702)); }, {}},
            {QStringLiteral("Deckled Paper"), kFull, QStringLiteral("A print on torn-edge cotton paper with a plate mark, on a charcoal board."), QStringLiteral("PR-703"), [] { return compact(fullPictures(deckledPaper(703)), 2); }, {}},
            {QStringLiteral("Soft Vignette"), kFull, QStringLiteral("The picture's edges fade softly into warm white paper."), QStringLiteral("PR-704"), [] { return fullPictures(softVignette(704)); }, {}},
            {QStringLiteral("Soft Fade Mask"), kFull, QStringLiteral("Fades the picture's edges away to transparency (acts as a mask); export as PNG or TIFF to keep it."), QStringLiteral("PR-705"), [] { return fullPictures(softFadeMask(705), true); }, {}}}}}},
        {QStringLiteral("Mats"),
         QStringLiteral("Bevel-cut mats in classic board colours."),
         {{QStringLiteral("Colour Mats"),
           QStringLiteral("Seven board colours; widths and bevel are yours to set."),
           {mat(QStringLiteral("Bright White"), QStringLiteral("MB-801"), QStringLiteral("Bright white conservation board with a white core."), QColor(246, 245, 240)),
            mat(QStringLiteral("Antique Cream"), QStringLiteral("MB-802"), QStringLiteral("Warm cream conservation board, kind to old prints."), QColor(238, 228, 204)),
            mat(QStringLiteral("Black"), QStringLiteral("MB-803"), QStringLiteral("Black face paper on a white core: the bevel cuts white."), QColor(28, 28, 30)),
            mat(QStringLiteral("Slate"), QStringLiteral("MB-804"), QStringLiteral("Cool blue-grey board with a white core."), QColor(92, 102, 112)),
            mat(QStringLiteral("Navy"), QStringLiteral("MB-805"), QStringLiteral("Deep navy board with a white core."), QColor(34, 46, 82)),
            mat(QStringLiteral("Sage"), QStringLiteral("MB-806"), QStringLiteral("Soft grey-green board with a white core."), QColor(150, 164, 134)),
            mat(QStringLiteral("Burgundy"), QStringLiteral("MB-807"), QStringLiteral("Rich wine-red board with a white core."), QColor(110, 30, 44))}}}},
    };
}

// Works in two stages: all pictures are drawn and encoded in memory in parallel, then files and
// records are written one after another in catalogue order. Files left in the folders by earlier
// runs are not removed, and buildLibraryStore reads every record it finds, so a frame dropped from
// the catalogue stays in the library unless the tree starts out empty.
QString writeUpdateTree(const QList<CollectionEntry>& catalogue, const QString& treeFolder,
                        const QString& graphicsFolder)
{
    const QDir tree(treeFolder);
    for (const char* sub : {"Collections", "Sets", "Frames", "FrameImages"})
        if (!tree.mkpath(QString::fromLatin1(sub)))
            return QStringLiteral("cannot make %1/%2").arg(treeFolder, QString::fromLatin1(sub));
    if (!QDir().mkpath(graphicsFolder))
        return QStringLiteral("cannot make %1").arg(graphicsFolder);

    // Every frame's pictures, drawn and encoded in parallel (the slow part);
    // the largest jobs start first so that none is left running alone.
    struct Job {
        // Points into the caller's catalogue, which has to stay unchanged until this function
        // returns.
        const FrameEntry* frame;
        QString path; // collection/set/frame names, for GUIDs
        // A rough weight used only for ordering: 3 for a full frame, 2 for one with corners, 1 for
        // a plain moulding, 0 for a mat, which draws nothing.
        int cost;
    };
    // Holds one job per frame in catalogue order, mats included. The writing loops below walk the
    // catalogue the same way and find each job by counting, so both walks must visit the same
    // frames in the same order.
    QList<Job> jobs;
    for (const auto& collection : catalogue)
        for (const auto& set : collection.sets)
            for (const auto& frame : set.frames)
                jobs.append({&frame, collection.name + "/" + set.name + "/" + frame.name,
                             !frame.draw ? 0 : frame.type == kFull ? 3 : frame.type == kCorners ? 2 : 1});
    // Indices are sorted instead of the jobs themselves, so jobs and drawn keep catalogue order.
    // Costs of 1, 2, 3, 0 give the order 2, 1, 0, 3.
    QList<int> order(jobs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return jobs[a].cost > jobs[b].cost; });
    struct Drawn {
        QList<EncodedPicture> pictures;
        bool actAsMask = false;
    };
    // Made at full size beforehand, so each worker fills its own element and no lock is needed.
    // The list must not grow or be copied while the workers run, since either could move the
    // elements under them.
    QList<Drawn> drawn(jobs.size());
    // Returns only when every job is done, which makes it sound to capture local variables by
    // reference and to read drawn without locking afterwards.
    QtConcurrent::blockingMap(order, [&](int index) {
        const Job& job = jobs[index];
        if (!job.frame->draw)
            return;
        // The raw pictures live only until this job ends; what is kept for the writing stage is
        // the encoded bytes, which take far less memory.
        const FramePictures pictures = job.frame->draw();
        Drawn& out = drawn[index];
        out.actAsMask = pictures.actAsMask;
        for (const auto& [attribute, picture] : pictures.pictures) {
            EncodedPicture encoded{attribute, {}, {}};
            QBuffer buffer(&encoded.bytes);
            buffer.open(QIODevice::WriteOnly);
            if (isOpaque(picture)) {
                // Huffman tables made for the picture: a tenth smaller than
                // the standard ones, the same pixels, decoded as fast.
                encoded.extension = QStringLiteral("jpg");
                QImageWriter writer(&buffer, "JPEG");
                writer.setQuality(85);
                writer.setOptimizedWrite(true);
                // An opaque picture may still be in a format with an alpha channel; this drops it
                // before the JPEG writer sees the picture.
                writer.write(picture.convertToFormat(QImage::Format_RGB32));
            } else if (pictures.tolerance > 0) {
                encoded.extension = QStringLiteral("png");
                // Reached only by pictures with transparency that may lose a few levels, such as
                // the oval panel with its open window.
                encoded.bytes = CompactPng::encode(picture, pictures.tolerance);
            } else {
                encoded.extension = QStringLiteral("png");
                // Transparent pictures with no tolerance are stored without loss, so soft fades
                // keep their exact alpha steps.
                picture.save(&buffer, "PNG");
            }
            out.pictures.append(encoded);
        }
    });

    QString error;
    // Names the file by stamp and GUID, as in Frames/<stamp>-<GUID>. Image records do not go
    // through here: their file name has to be the bare image GUID, because buildLibraryStore takes
    // the GUID from it.
    auto record = [&](const QString& folder, const QString& guid, const QVariantMap& dictionary) {
        return writeRecord(dictionary, tree.filePath(folder + "/" + kStamp + "-" + guid), &error);
    };
    // Counts frames across all collections and sets, in step with jobs and drawn.
    qsizetype index = 0;
    for (const auto& collection : catalogue) {
        const QString collectionGuid = stableGUID(collection.name);
        if (!record(QStringLiteral("Collections"), collectionGuid,
                    {{QStringLiteral("name"), collection.name}, {QStringLiteral("guid"), collectionGuid},
                     {QStringLiteral("adescription"), collection.description}}))
            return error;
        for (const auto& set : collection.sets) {
            // The collection's name is part of the path, so two collections may each have a set of
            // the same name.
            const QString setGuid = stableGUID(collection.name + "/" + set.name);
            if (!record(QStringLiteral("Sets"), setGuid,
                        {{QStringLiteral("name"), set.name}, {QStringLiteral("guid"), setGuid},
                         {QStringLiteral("adescription"), set.description},
                         {QStringLiteral("framecollectionGUID"), collectionGuid}}))
                return error;
            for (const auto& frame : set.frames) {
                const Job& job = jobs[index];
                // The count advances here, once per frame and before anything can branch; skipping
                // it for some frames would give all later ones the pictures of a neighbour.
                const Drawn& pictures = drawn[index++];
                const QString frameGuid = stableGUID(job.path);
                QVariantMap values, kinds;
                for (const EncodedPicture& picture : pictures.pictures) {
                    // This one string ties the picture together: it names the graphics file and
                    // the image record, and it is the value the frame's attribute refers to.
                    const QString imageGuid = stableGUID(job.path + "/" + picture.attribute, picture.extension);
                    const QString file = QDir(graphicsFolder).filePath(imageGuid);
                    QFile out(file);
                    // Empty bytes mean the encoder failed, and testing them first avoids leaving
                    // an empty file behind. The flush brings out errors, such as a full disk, that
                    // a buffered write alone would not show.
                    if (picture.bytes.isEmpty() || !out.open(QIODevice::WriteOnly)
                        || out.write(picture.bytes) != picture.bytes.size() || !out.flush())
                        return QStringLiteral("cannot write %1").arg(file);
                    // The readable name of the picture, such as "Golden Oak - Left Image.jpg",
                    // kept in the record because the file itself is named by GUID.
                    const QString display = frame.name + " - " + picture.attribute + "." + picture.extension;
                    if (!writeRecord({{QStringLiteral("filename"), display}},
                                     tree.filePath(QStringLiteral("FrameImages/") + imageGuid), &error))
                        return error;
                    values.insert(picture.attribute, imageGuid);
                    // kinds always gets the same keys as values: 1 goes with a picture, 4 with the
                    // mask flag and 5 with the mat colour.
                    kinds.insert(picture.attribute, 1);
                }
                // Frames that are not masks get no entry at all, rather than one set to false.
                if (pictures.actAsMask) {
                    values.insert(QStringLiteral("Act as mask"), true);
                    kinds.insert(QStringLiteral("Act as mask"), 4);
                }
                // Validity is the test, not the colour's value: a default QColor is invalid,
                // whereas black is a valid mat colour.
                if (frame.matColor.isValid()) {
                    values.insert(QStringLiteral("Mat color"), ColorArchive::encode(frame.matColor));
                    kinds.insert(QStringLiteral("Mat color"), 5);
                }
                // Written after the frame's image files and image records, so a frame record never
                // appears ahead of the pictures it refers to.
                if (!record(QStringLiteral("Frames"), frameGuid,
                            {{QStringLiteral("name"), frame.name}, {QStringLiteral("guid"), frameGuid},
                             {QStringLiteral("adescription"), frame.description},
                             {QStringLiteral("author"), QStringLiteral("Gildmark Studio")},
                             {QStringLiteral("catalogRef"), frame.catalogRef},
                             {QStringLiteral("framesetGUID"), setGuid}, {QStringLiteral("frametype"), frame.type},
                             {QStringLiteral("attributes"), values}, {QStringLiteral("attributeKinds"), kinds}}))
                    return error;
            }
        }
    }
    return {};
}

// Builds the store from the records on disk, not from the catalogue, so it depends on what
// writeUpdateTree left there. The context is saved once, at the very end; a refused or unreadable
// record returns before that save.
QString buildLibraryStore(const QString& treeFolder, const QString& graphicsFolder, const QString& storePath)
{
    // Opening an existing file would add to the library already in it, so the old one goes first.
    // It does not matter if there is none.
    QFile::remove(storePath);
    GMError storeError;
    auto store = ObjectStore::openSQLite(storePath, FramesModel(), &storeError);
    if (!store)
        return QStringLiteral("cannot open %1: %2").arg(storePath, storeError.localizedDescription);
    ManagedObjectContext context(FramesModel(), store);
    // Set before any frame is read, because creating a frame builds its icon and the pictures for
    // it lie in this folder.
    context.setFilesFolder(graphicsFolder);
    // The types go in ahead of the frames, whose records name their type in frametype.
    for (const QString& name : FrameTypes::shared().typeNames())
        FrameType::insertInManagedObjectContext(&context)->setName(name);
    if (FrameTypes::shared().typeNames().isEmpty())
        return QStringLiteral("no frame types (resource \"FrameTypes\" missing)");

    const QDir tree(treeFolder);
    QString error;
    // Loads a whole folder before anything is inserted from it. Files come sorted by name, and as
    // all stamps are equal, that means by GUID and not in catalogue order. A folder that does not
    // exist gives an empty list without an error.
    auto read = [&](const QString& folder) -> QList<QPair<QString, QVariantMap>> {
        QList<QPair<QString, QVariantMap>> records;
        for (const QString& name : QDir(tree.filePath(folder)).entryList(QDir::Files, QDir::Name)) {
            const auto value = PropertyList::fromFile(tree.filePath(folder + "/" + name), &error);
            if (!value) {
                // Puts the folder and file name in front of the reason that PropertyList has just
                // left in the same variable.
                error = QStringLiteral("%1/%2: %3").arg(folder, name, error);
                // The empty list makes the caller's loop do nothing; the message waits in error
                // until it is checked after the last loop.
                return {};
            }
            // The file name travels with the record: it is the GUID of an image, and for the other
            // kinds it identifies the file in error messages. A value that is not a dictionary
            // becomes an empty map.
            records.append({name, value->toMap()});
        }
        return records;
    };
    // Dependency order, as the update client reads them: images, collections, sets, frames.
    for (const auto& [guid, dictionary] : read(QStringLiteral("FrameImages")))
        FrameImage::insertFrameImageWithGUID(guid, dictionary.value(QStringLiteral("filename")).toString(), &context);
    for (const auto& [name, dictionary] : read(QStringLiteral("Collections")))
        if (!FrameCollection::fromDictionary(dictionary, &context))
            return QStringLiteral("collection %1 refused").arg(name);
    for (const auto& [name, dictionary] : read(QStringLiteral("Sets")))
        if (!FrameSet::fromDictionary(dictionary, &context))
            return QStringLiteral("set %1 refused").arg(name);
    int frames = 0;
    for (const auto& [name, dictionary] : read(QStringLiteral("Frames"))) {
        Frame* frame = Frame::fromDictionary(dictionary, &context); // builds the icon
        if (!frame)
            return QStringLiteral("frame %1 refused").arg(name);
        // A frame whose icon could not be made stops the build, so each frame in a finished
        // library has one.
        if (frame->iconImage().isNull())
            return QStringLiteral("frame %1 has no icon").arg(name);
        ++frames;
    }
    // Tested before the count, so that an unreadable record is reported as such and not as a tree
    // without frames.
    if (!error.isEmpty())
        return error;
    if (frames == 0)
        return QStringLiteral("no frames in %1").arg(treeFolder);
    // The library is as new as the records it was made from.
    const QDateTime published = QDateTime::fromString(kStamp, QStringLiteral("yyyyMMdd-HHmmss"));
    QDateTime stamp = published;
    // The text is parsed as local time; this keeps the clock reading and relabels it as UTC.
    // Converting instead would shift it by the machine's offset: two hours east of UTC, midnight
    // would become 22:00 of the day before, and the library's date would depend on where it was
    // built.
    stamp.setTimeZone(QTimeZone::utc());
    // Starts from the metadata the store already has, so that setting the date does not discard
    // its other entries.
    QVariantMap metadata = store->metadata().value_or(QVariantMap());
    metadata.insert(QStringLiteral("lastUpdateDate"), stamp);
    store->setMetadata(metadata);
    GMError saveError;
    const bool saved = context.save(&saveError);
    if (!saved)
        return QStringLiteral("cannot save the library: %1").arg(saveError.localizedDescription);
    return {};
}

} // namespace StarterLibrary

#pragma once

#include "FrameArt.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class GMTemplate;

// The starter library's catalogue: collections of sets of frames, each frame
// with its type, texts and pictures (drawn on demand) or mat colour.
namespace StarterLibrary {

struct FramePictures {
    // Attribute name -> picture. Opaque pictures are stored as JPEG, the
    // others as PNG.
    QList<QPair<QString, QImage>> pictures;
    bool actAsMask = false;
    // For large pictures with a see-through window: the PNG may differ from
    // the picture by this many levels per colour value (see CompactPng).
    int tolerance = 0;
};

struct FrameEntry {
    QString name;
    QString type; // a frame type name
    QString description;
    QString catalogRef;
    std::function<FramePictures()> draw; // empty for colour mats
    QColor matColor;                     // colour mats only
};

struct SetEntry {
    QString name;
    QString description;
    QList<FrameEntry> frames;
};

struct CollectionEntry {
    QString name;
    QString description;
    QList<SetEntry> sets;
};

QList<CollectionEntry> catalogue();

// A GUID made from a name, the same on every build: upper-case hexadecimal
// groups joined by hyphens (plus ".ext" when given).
QString stableGUID(const QString& name, const QString& extension = QString());

// Writes the update-file tree (Collections, Sets, Frames, FrameImages, with
// record files named by stamp and GUID) under treeFolder and the picture
// files, named by frame-image GUID, into graphicsFolder. Answers an error
// text, empty on success.
QString writeUpdateTree(const QList<CollectionEntry>& catalogue, const QString& treeFolder,
                        const QString& graphicsFolder);

// Reads the tree into a new library store at storePath with the record
// readers, builds every icon and saves. The pictures must already be in
// graphicsFolder. Answers an error text, empty on success.
QString buildLibraryStore(const QString& treeFolder, const QString& graphicsFolder, const QString& storePath);

// The preset templates store: designs made from the library's frames
// (found in the library store at libraryPath, pictures in graphicsFolder)
// around the photo, each a template record with its archived design, a
// 92 x 92 icon and keywords as tags. Answers an error text, empty on success.
QString writeTemplatesStore(const QString& libraryPath, const QString& graphicsFolder, const QString& photoPath,
                            const QString& storePath);

// The photo a new document shows: an original rendered landscape, with EXIF
// and IPTC fields filled. Answers an error text, empty on success.
QString writeStartupImage(const QString& path);

// A render snapshot of a design drawn as an export draws it, width pixels
// wide, over the background (transparent: the design alone).
QImage renderSample(const std::shared_ptr<GMTemplate>& snapshot, double width, const QColor& background);

// Frames the start-up photo with the installed starter frames and writes
// into outputFolder, for judging the frames by eye: a few combinations on
// grey and on a transparent background, a contact sheet of every frame, and
// every frame's corner at full size on a 24-megapixel photo.
QString writeSamples(const QString& resourceFolder, const QString& outputFolder);

} // namespace StarterLibrary

// Draws the starter library, the preset templates and the bundle's pictures
// into the resource folder. With --samples it frames the start-up photo with
// the installed frames instead, for judging them by eye.
#include "BundleResources.h"
#include "CompactPng.h"
#include "FrameArt.h"
#include "ObjectStore.h"
#include "StarterLibrary.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>

#include <cstdio>
#include <functional>

namespace {

// The starter library, the preset templates, the mask badge and the start-up
// photo, written into the resource folder (which must already hold
// "FrameTypes").
int buildResources(const QString& output)
{
    BundleResources::setDirectoryOverride(output);
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString tree = work.filePath(QStringLiteral("UpdateTree"));
    const QString graphics = work.filePath(QStringLiteral("Frames_trial"));
    const QString store = work.filePath(QStringLiteral("GMLibrary_trial.db"));
    const QString photo = work.filePath(QStringLiteral("Startup_image.jpg"));
    // The badge first: the icons of mask frames carry it.
    if (!FrameArt::maskBadge().save(QDir(output).filePath(QStringLiteral("mask.png")))) {
        std::fprintf(stderr, "starter library: cannot write mask.png\n");
        return 1;
    }
    QString error = StarterLibrary::writeUpdateTree(StarterLibrary::catalogue(), tree, graphics);
    if (error.isEmpty())
        error = StarterLibrary::buildLibraryStore(tree, graphics, store);
    // The bundle's store is copied alone and may be read where nothing can be written.
    if (GMError storeError; error.isEmpty() && !ObjectStore::writeAsSingleFile(store, &storeError))
        error = storeError.localizedDescription + QStringLiteral(": ") + storeError.localizedRecoverySuggestion;
    if (error.isEmpty())
        error = StarterLibrary::writeStartupImage(photo);
    if (error.isEmpty()) {
        // The templates are made from a copy, so the library ships untouched.
        const QString copy = work.filePath(QStringLiteral("library-for-templates.db"));
        error = QFile::copy(store, copy) ? StarterLibrary::writeTemplatesStore(
                                               copy, graphics, photo, work.filePath(QStringLiteral("GMTemplates.db")))
                                         : QStringLiteral("cannot copy the library");
    }
    if (GMError storeError; error.isEmpty()
        && !ObjectStore::writeAsSingleFile(work.filePath(QStringLiteral("GMTemplates.db")), &storeError))
        error = storeError.localizedDescription + QStringLiteral(": ") + storeError.localizedRecoverySuggestion;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "starter library: %s\n", qPrintable(error));
        return 1;
    }
    // Into place: the old copies go only once the new ones are complete.
    const QDir out(output);
    const QStringList files = {QStringLiteral("GMLibrary_trial.db"), QStringLiteral("Startup_image.jpg"),
                               QStringLiteral("GMTemplates.db")};
    QDir(out.filePath(QStringLiteral("Frames_trial"))).removeRecursively();
    for (const QString& name : files)
        QFile::remove(out.filePath(name));
    bool moved = QDir().rename(graphics, out.filePath(QStringLiteral("Frames_trial")));
    for (const QString& name : files)
        moved = moved && QFile::copy(work.filePath(name), out.filePath(name));
    if (!moved) {
        std::fprintf(stderr, "starter library: cannot install into %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}

// One frame's pictures, drawn as the library draws them and written as PNG
// files named after their attributes, for working on a single frame.
int drawOne(const QString& name, const QString& folder)
{
    for (const auto& collection : StarterLibrary::catalogue())
        for (const auto& set : collection.sets)
            for (const auto& frame : set.frames) {
                if (frame.name != name || !frame.draw)
                    continue;
                QDir().mkpath(folder);
                const StarterLibrary::FramePictures pictures = frame.draw();
                for (const auto& [attribute, picture] : pictures.pictures) {
                    QFile file(QDir(folder).filePath(name + " - " + attribute + ".png"));
                    const bool written = pictures.tolerance > 0
                        ? file.open(QIODevice::WriteOnly)
                            && file.write(CompactPng::encode(picture, pictures.tolerance)) > 0
                        : picture.save(&file, "PNG");
                    if (!written) {
                        std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder));
                        return 1;
                    }
                }
                return 0;
            }
    std::fprintf(stderr, "no drawn starter frame \"%s\"\n", qPrintable(name));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Give the build settings of its own, so it neither depends on nor
    // changes the settings of whoever runs it.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("preview"), QStringLiteral("Write sample frames into <folder>."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("output"),
                      QStringLiteral("Write the starter library and bundle pictures into the resource <folder>."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("samples"),
                      QStringLiteral("Frame the start-up photo with starter frames from <resources> into the preview folder."),
                      QStringLiteral("resources")});
    parser.addOption({QStringLiteral("draw"),
                      QStringLiteral("Draw only the starter frame <name> and write its pictures into the preview folder."),
                      QStringLiteral("name")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("draw")))
        return drawOne(parser.value(QStringLiteral("draw")), parser.value(QStringLiteral("preview")));

    if (parser.isSet(QStringLiteral("samples"))) {
        const QString error = StarterLibrary::writeSamples(parser.value(QStringLiteral("samples")),
                                                           parser.value(QStringLiteral("preview")));
        if (!error.isEmpty())
            std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return error.isEmpty() ? 0 : 1;
    }
    const QString output = parser.value(QStringLiteral("output"));
    if (!output.isEmpty())
        return buildResources(output);
    parser.showHelp(1);
}

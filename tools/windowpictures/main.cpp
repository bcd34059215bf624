// Draws every registered window picture into the resource folder given with
// --output. Fails when two pictures share a name or one cannot be written.
#include "WindowPicture.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("output"), QStringLiteral("Write the pictures into <folder>."),
                      QStringLiteral("folder")});
    parser.process(app);
    const QString output = parser.value(QStringLiteral("output"));
    // showHelp prints the usage and exits with status 1, so an empty folder name never reaches the
    // code below.
    if (output.isEmpty())
        parser.showHelp(1);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "window pictures: cannot make %s\n", qPrintable(output));
        return 1;
    }
    QSet<QString> seen;
    for (const auto& [name, draw] : WindowPicture::all()) {
        if (seen.contains(name)) {
            std::fprintf(stderr, "window pictures: %s is registered twice\n", qPrintable(name));
            return 1;
        }
        seen.insert(name);
        const QImage picture = draw();
        QSaveFile file(QDir(output).filePath(name));
        // The checks run left to right and stop at the first failure. QSaveFile replaces the
        // target only on commit, so a failed write leaves an earlier file of that name intact;
        // pictures already written in this run stay.
        if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
            std::fprintf(stderr, "window pictures: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}

// Writes pictures of the frame editor on a fresh copy of the starter library,
// in a throw-away data folder, on the offscreen platform.
#include "AppDelegate.h"
#include "FrameEditorScreenshots.h"
#include "ImageDecoding.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    // Settings and data of this run stay in the sandbox.
    qputenv("XDG_CONFIG_HOME", (sandbox.path() + QStringLiteral("/config")).toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Gildmark"));
    QApplication::setApplicationName(QStringLiteral("Gildmark"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ImageDecoding::raiseAllocationLimit();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("output"), QStringLiteral("Write the pictures into <folder>."), QStringLiteral("folder")});
    parser.process(app);
    const QString output = parser.value(QStringLiteral("output"));
    if (output.isEmpty())
        parser.showHelp(1);

    AppDelegate delegate(sandbox.path() + QStringLiteral("/Gildmark3"));
    QString error;
    const QStringList files = FrameEditorScreenshots::write(output, &error);
    if (files.isEmpty()) {
        std::fprintf(stderr, "editor screenshots: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString& file : files)
        std::printf("%s\n", qPrintable(file));
    return 0;
}

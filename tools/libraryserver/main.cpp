// The library server program: publishes update trees to the application's
// library update over HTTP.
//
//   gildmark-libraryserver --root <folder> [--address 127.0.0.1] [--port 8642]
//
// <folder> holds standard/ and vantor/ (each an update tree: Collections,
// Sets, Frames, FrameImages), graphics/ (the image files) and optionally
// version.txt (the newest application version).
#include "LibraryServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gildmark-libraryserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves frame library updates to Gildmark."));
    parser.addHelpOption();
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("The published <folder> (standard/, vantor/, graphics/)."),
                                  QStringLiteral("folder"));
    const QCommandLineOption standard(QStringLiteral("standard"),
                                      QStringLiteral("The standard catalogue's update tree, instead of <root>/standard."),
                                      QStringLiteral("folder"));
    const QCommandLineOption vantor(QStringLiteral("vantor"),
                                    QStringLiteral("The Vantor catalogue's update tree, instead of <root>/vantor."),
                                    QStringLiteral("folder"));
    const QCommandLineOption graphics(QStringLiteral("graphics"),
                                      QStringLiteral("The folder of image files, instead of <root>/graphics."),
                                      QStringLiteral("folder"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Listen on this <address> (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Listen on this <port> (default 8642)."),
                                  QStringLiteral("port"), QStringLiteral("8642"));
    const QCommandLineOption publicURL(
        QStringLiteral("public-url"),
        QStringLiteral("The address clients reach this server at, when it is not the listening address."),
        QStringLiteral("url"));
    const QCommandLineOption version(QStringLiteral("newest-version"),
                                     QStringLiteral("The newest application version to announce."),
                                     QStringLiteral("version"));
    parser.addOptions({root, standard, vantor, graphics, address, port, publicURL, version});
    parser.process(app);

    LibraryServer::Configuration configuration;
    if (parser.isSet(root))
        configuration = LibraryServer::configurationForRoot(parser.value(root));
    if (parser.isSet(standard))
        configuration.standardFolder = parser.value(standard);
    if (parser.isSet(vantor))
        configuration.vantorFolder = parser.value(vantor);
    if (parser.isSet(graphics))
        configuration.graphicsFolder = parser.value(graphics);
    if (parser.isSet(version))
        configuration.newestVersion = parser.value(version);
    if (parser.isSet(publicURL))
        configuration.publicURL = QUrl(parser.value(publicURL));
    if (configuration.standardFolder.isEmpty() || !QFileInfo(configuration.standardFolder).isDir()) {
        std::fprintf(stderr, "gildmark-libraryserver: no standard catalogue folder (give --root or --standard)\n");
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const QHostAddress host(parser.value(address));
    if (!portOk || portNumber > 65535 || host.isNull()) {
        std::fprintf(stderr, "gildmark-libraryserver: bad address or port\n");
        return 2;
    }
    LibraryServer server(configuration);
    QString error;
    if (!server.listen(host, quint16(portNumber), &error)) {
        std::fprintf(stderr, "gildmark-libraryserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Serving the frame library at %s\n", server.serviceURL().toEncoded().constData());
    std::fflush(stdout);
    return app.exec();
}

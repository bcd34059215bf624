#pragma once

#include "HTTPServer.h"

#include <QDir>
#include <QString>
#include <QUrl>

// The library server: answers every request path of the library update
// protocol (LibraryUpdateProtocol.h) from published update trees on disk.
// Record lists are read from the folders at each request, so a tree copied in
// while the server runs is served at once. Names from requests are checked
// before they reach the file system; nothing outside the configured folders
// is ever read.
class LibraryServer : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString standardFolder; // an update tree: Collections, Sets, Frames, FrameImages
        QString vantorFolder;   // the Vantor catalogue's tree; empty: an empty catalogue
        QString graphicsFolder; // the image files, named by frame-image GUID
        QString newestVersion;  // the answer to /check_version; empty: this build's version
        QUrl publicURL;         // what the base URLs answered start with; empty: the listening address
    };

    // The folders of a published root: <root>/standard, <root>/vantor,
    // <root>/graphics, and the newest version from <root>/version.txt if there.
    static Configuration configurationForRoot(const QString& root);

    explicit LibraryServer(Configuration configuration, QObject* parent = nullptr);

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0,
                QString* error = nullptr);
    // The service URL clients are given: "http://<address>:<port>/".
    QUrl serviceURL() const;

    // Faults per path and the request log.
    HTTPServer& http() { return m_http; }

    // The answer to one request (what the server sends unless a fault says otherwise).
    HTTPServer::Response answer(const HTTPServer::Request& request) const;

private:
    QUrl publicURL() const;
    QString catalogueFolder(bool vantor) const;
    // The valid record file names of one folder of a catalogue, in publication order.
    QStringList recordNames(bool vantor, const QString& kindFolder) const;
    HTTPServer::Response list(bool vantor, const QString& kindFolder, const QString& stamp) const;
    HTTPServer::Response withId(bool vantor, const QString& kindFolder, const QString& guid) const;
    HTTPServer::Response count(const QString& stamp) const;
    HTTPServer::Response file(const QString& path, const QByteArray& contentType) const;
    HTTPServer::Response frameImageRecord(const QString& guid) const;

    Configuration m_configuration;
    HTTPServer m_http;
};

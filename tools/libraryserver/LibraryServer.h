#pragma once

#include "HTTPServer.h"
#include "RecordFolderListing.h"

#include <QDir>
#include <QString>
#include <QUrl>

// The library server: answers every request path of the library update
// protocol (LibraryUpdateProtocol.h) from published update trees on disk.
// Record lists are kept in memory and made again when their folder changes
// (RecordFolderListing), so a tree copied in while the server runs is served
// at once, and within a second for a folder of thousands of records. Names
// from requests are checked before they reach the file system, and nothing
// is read that does not lie, links followed, in the folder it is served from:
// a folder of the published root as it lies there (a link in the root leading
// out is not followed), or a folder configured on its own.
class LibraryServer : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString standardFolder; // an update tree: Collections, Sets, Frames, FrameImages
        QString vantorFolder;   // the Vantor catalogue's tree; empty: an empty catalogue
        QString graphicsFolder; // the image files, named by frame-image GUID
        QString newestVersion;  // the answer to /check_version; empty: this build's version
        QUrl publicURL;         // what the base URLs answered start with; empty: the listening address
        QString root;           // the published root the folders above lie in, if they do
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
    HTTPServer::Response answer(const HTTPServer::Request& request);

private:
    QUrl publicURL() const;
    QString catalogueFolder(bool vantor) const;
    // The resolved path what is served from a configured folder must lie in;
    // empty when the folder is not there.
    QString boundaryOf(const QString& folder) const;
    // The path of a name inside a folder when it is a regular file inside the
    // folder's boundary; empty otherwise.
    QString fileInside(const QString& configuredFolder, const QString& subfolder, const QString& name) const;
    // The record files of one folder of a catalogue.
    RecordFolderListing& records(bool vantor, const QString& kindFolder);
    HTTPServer::Response list(bool vantor, const QString& kindFolder, const QString& stamp);
    HTTPServer::Response withId(bool vantor, const QString& kindFolder, const QString& guid);
    HTTPServer::Response count(const QString& stamp);
    HTTPServer::Response file(const QString& path, const QByteArray& contentType) const;
    HTTPServer::Response frameImageRecord(const QString& guid) const;

    Configuration m_configuration;
    // By catalogue (standard, Vantor) and kind (collections, sets, frames).
    RecordFolderListing m_records[2][3];
    HTTPServer m_http;
};

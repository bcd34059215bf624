/*
 * Maps the path of an HTTP request to a text reply or an open file from the configured folders.
 * HTTPServer calls answer(), which splits the path and picks a route by the number of segments.
 * List, id and count routes go through records(), which points one of six kept listings at its
 * folder before it is queried. Routes that serve files go through fileInside(), which yields an
 * empty path for whatever may not be served, and file() turns that into a 404. The listings are
 * shared between requests without a lock, so answer() has to run on one thread at a time.
 */
#include "LibraryServer.h"

#include "GuidCheck.h"
#include "LibraryUpdateProtocol.h"

#include "GildmarkVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using HTTPResponse = HTTPServer::Response;
namespace Protocol = LibraryUpdateProtocol;

HTTPResponse text(const QByteArray& body, int status = 200)
{
    // The values are positional and follow the member order of HTTPServer::Response: status,
    // content type, body, headers, file.
    return HTTPResponse{status, "text/plain; charset=utf-8", body, {}, {}};
}

HTTPResponse notFound()
{
    return text("Not found\n", 404);
}

HTTPResponse badRequest(const QByteArray& why)
{
    return text(why + '\n', 400);
}

// A folder or file that is there could not be opened: the client may try again.
HTTPResponse outOfDescriptors()
{
    return text("The server is out of file descriptors; try again later\n", 503);
}

// The absolute path without "." and ".." (links left as they are).
QString cleanAbsolute(const QString& path)
{
    // Works on the text of the path alone, so it also gives a result for a folder that does not
    // exist, where canonicalFilePath() would return an empty string.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Where a list or id request leads: the flag picks the catalogue, and the folder name picks the
// listing within it in records().
struct ListRoute {
    bool vantor;
    QString kindFolder;
};

// "collections_since" and the like -> catalogue and folder.
std::optional<ListRoute> routeForName(const QString& name, const QString& suffix)
{
    using Protocol::Catalogue;
    using Protocol::RecordKind;
    // Tries the six pairs of catalogue and kind, building the route name each would have, so that
    // the names are defined only by Protocol::listName().
    for (const Catalogue catalogue : {Catalogue::Standard, Catalogue::Vantor})
        for (const RecordKind kind : {RecordKind::Collection, RecordKind::Set, RecordKind::Frame}) {
            const QString listName = Protocol::listName(catalogue, kind);
            // listName is "<prefix><kind>s_since"; the with-id name is "<prefix><kind>_with_id".
            const QString candidate = suffix == QLatin1String("_since")
                ? listName
                : listName.chopped(int(QStringLiteral("s_since").size())) + suffix;
            if (candidate == name)
                return ListRoute{catalogue == Catalogue::Vantor, Protocol::folderForKind(kind)};
        }
    return std::nullopt;
}

} // namespace

LibraryServer::Configuration LibraryServer::configurationForRoot(const QString& root)
{
    const QDir dir(root);
    Configuration configuration;
    configuration.standardFolder = dir.filePath(Protocol::kStandardFolder);
    configuration.vantorFolder = dir.filePath(Protocol::kVantorFolder);
    configuration.graphicsFolder = dir.filePath(Protocol::kGraphicsFolder);
    configuration.root = root;
    QFile version(dir.filePath(QStringLiteral("version.txt")));
    // A missing or unreadable file, or one of 256 bytes or more, leaves the version empty, and the
    // constructor then fills in the built-in one.
    if (version.size() < 256 && version.open(QIODevice::ReadOnly))
        configuration.newestVersion = QString::fromUtf8(version.readAll()).trimmed();
    return configuration;
}

// The handler captures this and uses the configuration and the listings. m_http is declared after
// both, so it is destroyed first and the handler cannot be called once they are gone.
LibraryServer::LibraryServer(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_http([this](const HTTPServer::Request& request) { return answer(request); })
{
    if (m_configuration.newestVersion.isEmpty())
        m_configuration.newestVersion = QStringLiteral(GILDMARK_VERSION_SHORT);
}

bool LibraryServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    return m_http.listen(address, port, error);
}

QUrl LibraryServer::serviceURL() const
{
    return m_http.url(QStringLiteral("/"));
}

QUrl LibraryServer::publicURL() const
{
    QUrl url = m_configuration.publicURL.isEmpty() ? serviceURL() : m_configuration.publicURL;
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

QString LibraryServer::catalogueFolder(bool vantor) const
{
    return vantor ? m_configuration.vantorFolder : m_configuration.standardFolder;
}

// Example: with the root "/srv/pub" a link to "/data/pub", the folder "/srv/pub/standard" gives
// "/data/pub/standard". If "standard" is itself a link to "/other", its files resolve below
// "/other" and fail the prefix test in fileInside().
QString LibraryServer::boundaryOf(const QString& folder) const
{
    if (folder.isEmpty())
        return {};
    // A folder of the root is taken as it lies in the root: only the root's
    // own path is resolved, so a link in the root that leads elsewhere is not
    // followed. A folder configured on its own is taken where it leads.
    const QString clean = cleanAbsolute(folder);
    if (!m_configuration.root.isEmpty()) {
        const QString root = cleanAbsolute(m_configuration.root);
        // The added slash keeps a sibling such as "/srv/pub2" from counting as a folder of
        // "/srv/pub".
        if (clean.startsWith(root + QLatin1Char('/'))) {
            const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
            return resolvedRoot.isEmpty() ? QString() : resolvedRoot + clean.mid(root.size());
        }
    }
    return QFileInfo(clean).canonicalFilePath();
}

QString LibraryServer::fileInside(const QString& configuredFolder, const QString& subfolder,
                                  const QString& name) const
{
    // Only the name is checked for slashes here. The subfolder is taken as it is, so callers must
    // pass a fixed or already checked folder name.
    if (configuredFolder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString boundary = boundaryOf(configuredFolder);
    QString path = configuredFolder;
    if (!subfolder.isEmpty())
        path += QLatin1Char('/') + subfolder;
    const QFileInfo info(path + QLatin1Char('/') + name);
    if (boundary.isEmpty() || !info.isFile())
        return {};
    // The comparison uses the path with its links followed, so a link is served when its target
    // lies within the boundary and refused when it leads out.
    const QString resolved = info.canonicalFilePath();
    if (!resolved.startsWith(boundary + QLatin1Char('/')))
        return {};
    return resolved;
}

RecordFolderListing& LibraryServer::records(bool vantor, const QString& kindFolder)
{
    // Anything other than the first two folder names lands in slot 2, so callers must pass one of
    // the three kind folders.
    const int kind = kindFolder == Protocol::kCollectionsFolder ? 0 : kindFolder == Protocol::kSetsFolder ? 1 : 2;
    RecordFolderListing& listing = m_records[vantor][kind];
    const QString folder = catalogueFolder(vantor);
    // The folder is set on each call, and an unconfigured catalogue gets an empty one. The
    // returned reference is to the kept listing, not to a copy.
    if (folder.isEmpty())
        listing.setFolder({}, {});
    else
        listing.setFolder(QDir(folder).filePath(kindFolder), boundaryOf(folder));
    return listing;
}

HTTPResponse LibraryServer::list(bool vantor, const QString& kindFolder, const QString& stamp)
{
    if (!Protocol::dateFromStamp(stamp))
        return badRequest("Not a time stamp");
    RecordFolderListing& listing = records(vantor, kindFolder);
    const QStringList names = listing.namesAfter(stamp);
    // Asked after the query, so that a folder that could not be opened gives a 503 and not an
    // empty list, which a client would take to mean that nothing is new.
    return listing.unavailable() ? outOfDescriptors() : text(Protocol::formatList(names));
}

HTTPResponse LibraryServer::withId(bool vantor, const QString& kindFolder, const QString& guid)
{
    if (!IsSafeGUID(guid))
        return badRequest("Not a GUID");
    RecordFolderListing& listing = records(vantor, kindFolder);
    const QString newest = listing.newestWithGUID(guid);
    // Has to come before the test for an empty result, or a passing shortage of descriptors would
    // be answered 404 as if the record did not exist.
    if (listing.unavailable())
        return outOfDescriptors();
    return newest.isEmpty() ? notFound() : text(newest.toUtf8());
}

HTTPResponse LibraryServer::count(const QString& stamp)
{
    if (!Protocol::dateFromStamp(stamp))
        return badRequest("Not a time stamp");
    // Indexed by the vantor flag: 0 is standard, 1 is Vantor. With 12 newer standard records and 3
    // newer Vantor ones the answer is "12 3".
    qsizetype counts[2] = {0, 0};
    for (const bool vantor : {false, true})
        for (const QString& kind : {Protocol::kCollectionsFolder, Protocol::kSetsFolder, Protocol::kFramesFolder}) {
            RecordFolderListing& listing = records(vantor, kind);
            counts[vantor] += listing.countAfter(stamp);
            // One unavailable folder fails the whole request, since a total without it would be
            // too low.
            if (listing.unavailable())
                return outOfDescriptors();
        }
    return text(QByteArray::number(counts[0]) + ' ' + QByteArray::number(counts[1]));
}

HTTPResponse LibraryServer::file(const QString& path, const QByteArray& contentType) const
{
    // An empty path is how fileInside() reports a refusal, so its result can be passed straight
    // in.
    if (path.isEmpty())
        return notFound();
    // Sent as the client takes it, never read whole.
    // Opened here so that the reason of a failure is known.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == EMFILE || errno == ENFILE ? outOfDescriptors() : notFound();
    auto f = std::make_shared<QFile>();
    // With AutoCloseHandle the QFile owns the descriptor, which is closed when the last holder of
    // the shared pointer lets go of the response's file.
    if (!f->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return notFound();
    }
    return HTTPResponse{200, contentType, {}, {}, std::move(f)};
}

// The first folder holding the file wins, in the order standard, Vantor, graphics. If that file
// then fails to open, its error is the answer and the later folders are not tried. The GUID must
// have been checked by the caller, as it becomes the file name.
HTTPResponse LibraryServer::frameImageRecord(const QString& guid) const
{
    for (const QString& folder : {m_configuration.standardFolder, m_configuration.vantorFolder,
                                  m_configuration.graphicsFolder}) {
        if (folder.isEmpty())
            continue;
        const QString path = fileInside(folder, Protocol::kFrameImagesFolder, guid);
        if (!path.isEmpty())
            return file(path, "text/xml; charset=utf-8");
    }
    return notFound();
}

HTTPResponse LibraryServer::answer(const HTTPServer::Request& request)
{
    // Encoded slashes stay encoded while splitting, so "%2F" never makes a
    // path segment of its own.
    QStringList segments;
    // Example: "/graphics/a%2Fb" gives the two segments "graphics" and "a/b". The path "/" gives a
    // single empty segment, which matches no route and ends as a 404.
    for (const QByteArray& part : request.path.mid(1).split('/'))
        segments.append(QUrl::fromPercentEncoding(part));
    if (segments.isEmpty())
        return notFound();
    const QString& first = segments[0];

    if (segments.size() == 1) {
        if (first == QLatin1String("standard_library_url"))
            return text(publicURL().resolved(QUrl(Protocol::kStandardFolder + '/')).toEncoded());
        if (first == QLatin1String("graphics_base_url"))
            return text(publicURL().resolved(QUrl(Protocol::kGraphicsFolder + '/')).toEncoded());
        if (first == QLatin1String("vantor_library_url"))
            return text(publicURL().resolved(QUrl(Protocol::kVantorFolder + '/')).toEncoded());
        return notFound();
    }
    if (segments.size() == 2) {
        const QString& argument = segments[1];
        // The second segment must be present but its value is ignored, so "/check_version/" is
        // answered as well.
        if (first == QLatin1String("check_version"))
            return text(m_configuration.newestVersion.toUtf8());
        if (first == QLatin1String("count_updates"))
            return count(argument);
        if (first.endsWith(QLatin1String("_since"))) {
            if (const auto route = routeForName(first, QStringLiteral("_since")))
                return list(route->vantor, route->kindFolder, argument);
            return notFound();
        }
        if (first.endsWith(QLatin1String("_with_id"))) {
            const auto route = routeForName(first, QStringLiteral("_with_id"));
            // Records of the frames folder can be listed but not looked up by id, so a frame's
            // "_with_id" name is a 404.
            if (route && route->kindFolder != Protocol::kFramesFolder)
                return withId(route->vantor, route->kindFolder, argument);
            return notFound();
        }
        if (first == Protocol::kGraphicsFolder) {
            if (!IsSafeGUID(argument))
                return notFound();
            const QString path = fileInside(m_configuration.graphicsFolder, {}, argument);
            // The type comes from the name's extension alone, without reading the file. A name
            // with no known extension gets Qt's default, "application/octet-stream".
            const QByteArray type = QMimeDatabase()
                                        .mimeTypeForFile(argument, QMimeDatabase::MatchExtension)
                                        .name()
                                        .toLatin1();
            return file(path, type);
        }
        return notFound();
    }
    if (segments.size() == 3) {
        const QString& folder = segments[1];
        const QString& name = segments[2];
        if (first == Protocol::kGraphicsFolder && folder == Protocol::kFrameImagesFolder)
            return IsSafeGUID(name) ? frameImageRecord(name) : notFound();
        const bool standard = first == Protocol::kStandardFolder;
        const bool vantor = first == Protocol::kVantorFolder;
        // Both the folder and the name are checked before a path is built. The folder must equal
        // one of three fixed names, which meets what fileInside() expects of its subfolder.
        if ((standard || vantor)
            && (folder == Protocol::kCollectionsFolder || folder == Protocol::kSetsFolder
                || folder == Protocol::kFramesFolder)
            && Protocol::isValidRecordFileName(name)) {
            const QString catalogue = catalogueFolder(vantor);
            if (catalogue.isEmpty())
                return notFound();
            return file(fileInside(catalogue, folder, name), "text/xml; charset=utf-8");
        }
    }
    return notFound();
}

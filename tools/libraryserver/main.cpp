// The library server program: publishes update trees to the application's
// library update over HTTP.
//
//   gildmark-libraryserver --root <folder> [--address 127.0.0.1] [--port 8642]
//                          [--max-connections 1024] [--request-timeout 10] [--idle-timeout 5]
//                          [--send-timeout 10]
//
// <folder> holds standard/ and vantor/ (each an update tree: Collections,
// Sets, Frames, FrameImages), graphics/ (the image files) and optionally
// version.txt (the newest application version).
#include "LibraryServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// A positive number of seconds, in milliseconds.
std::optional<int> milliseconds(const QString& seconds)
{
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    // Written as !(value > 0) so that a value that is not a number is refused along with zero and
    // negatives. The upper bound keeps the product within an int: 86400 seconds are 86,400,000 ms.
    if (!ok || !(value > 0) || value > 86400)
        return std::nullopt;
    // 2.5 becomes 2500. A value under a millisecond, such as 0.0004, would be cut to 0 and is made
    // 1, so a positive timeout does not turn into zero.
    return std::max(1, int(value * 1000));
}

// Every connection takes a file descriptor, and a second while it is sent a
// file; connections refused past the cap take one for a moment. Raises the
// process's limit when it is lower, within what the system allows, and
// answers how many connections fit.
int connectionsWithinFileLimit(int wanted)
{
    constexpr rlim_t kSpare = 256;
    rlimit limit{};
    // With the limit unknown, the count asked for is let through unchanged.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    // The cast comes before the doubling, so a large count cannot overflow an int. For 1024
    // connections this is 2 * 1024 + 256 = 2304. wanted must be positive, which main() checks
    // before the call.
    const rlim_t needed = 2 * rlim_t(wanted) + kSpare;
    if (limit.rlim_cur < needed && limit.rlim_cur != RLIM_INFINITY) {
        rlimit raised = limit;
        // The soft limit alone is raised, and no further than the hard one: a soft limit of 1024
        // under a hard limit of 4096 becomes 2304.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        // When the system refuses, limit keeps the old values and the answer is worked out from
        // those.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
        return wanted;
    // The sum above turned round: a limit that stays at 1024 leaves (1024 - 256) / 2 = 384
    // connections.
    return limit.rlim_cur > kSpare ? int((limit.rlim_cur - kSpare) / 2) : 1;
}

} // namespace

// Reads and checks the options, fits the connection count to the open-file limit, then serves
// until the event loop ends. Exit code 2 stands for a value refused here and 1 for a failure to
// listen, each with a line on stderr. The checks come before the server is made, so a bad call
// does not get as far as listening.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gildmark-libraryserver"));
    QCommandLineParser parser;
    // Supplies both the numbers in the help text and the default values of the options, so a
    // change of these defaults in HTTPServer shows here by itself.
    const HTTPServer::Limits defaults;
    // The placeholders are filled in the order of the arg() calls: held KB, header KB, body MB.
    // These follow the constants of HTTPServer, but the rest is prose that has to be changed by
    // hand along with the behaviour it tells of.
    parser.setApplicationDescription(
        QStringLiteral("Serves frame library updates to Gildmark.\n"
                       "\n"
                       "What each client may take of the server:\n"
                       "- A connection's next request is read only once the answer to the\n"
                       "  previous one has gone out, and files are sent as the client takes\n"
                       "  them: at most %1 KB are held for a connection.\n"
                       "- A request header block over %2 KB is answered 431, a declared\n"
                       "  request body over %3 MB 413, and the connection is closed.\n"
                       "- A request must arrive whole within --request-timeout of the\n"
                       "  connection or of the previous answer, else it is answered 408 and\n"
                       "  the connection is closed.\n"
                       "- A connection with no request begun, new or kept alive after an\n"
                       "  answer, is closed after --idle-timeout.\n"
                       "- A connection whose client takes nothing of its answer for\n"
                       "  --send-timeout is closed.\n"
                       "- A request body is taken only with one plain Content-Length: an\n"
                       "  unreadable or conflicting length is answered 400, a\n"
                       "  Transfer-Encoding 501, and the connection is closed.\n"
                       "- Past --max-connections open connections, a new one is answered 503\n"
                       "  and closed; the open ones are served on. The open-file limit is\n"
                       "  raised to fit, or the server says how many connections it serves.\n"
                       "  Out of file descriptors all the same, new connections wait until\n"
                       "  one comes free, and a file that cannot be opened is answered 503.\n"
                       "- A client that ends its side after its requests gets their answers.\n"
                       "- Nothing of a request is kept once it is answered.")
            .arg(HTTPServer::kMaxHeldBytesPerConnection / 1024)
            .arg(HTTPServer::kMaxHeaderBytes / 1024)
            .arg(HTTPServer::kMaxRequestBodyBytes / (1024 * 1024)));
    parser.addHelpOption();
    // An option without a default value is asked for with isSet() further down, so that leaving it
    // out leaves the configuration alone; those with a default are read straight away with
    // value().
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
    // The default is the loopback address, which other machines cannot reach.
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
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Serve at most <count> connections at once (default %1).").arg(defaults.maxConnections),
        QStringLiteral("count"), QString::number(defaults.maxConnections));
    // The default passes through whole seconds: a requestTimeoutMs of 2500 would be shown as 2
    // and, read back, become 2000. The same goes for the two timeouts below.
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout"),
        QStringLiteral("A request must arrive whole within <seconds> of the connection or the previous answer "
                       "(default %1).")
            .arg(defaults.requestTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.requestTimeoutMs / 1000));
    const QCommandLineOption idleTimeout(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Close a connection <seconds> after it opened or after its last answer when no "
                       "request has begun (default %1).")
            .arg(defaults.idleTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.idleTimeoutMs / 1000));
    const QCommandLineOption sendTimeout(
        QStringLiteral("send-timeout"),
        QStringLiteral("Close a connection whose client takes nothing of its answer for <seconds> (default %1).")
            .arg(defaults.sendTimeoutMs / 1000),
        QStringLiteral("seconds"), QString::number(defaults.sendTimeoutMs / 1000));
    // An option left out of this list would be refused by process() as unknown.
    parser.addOptions({root, standard, vantor, graphics, address, port, publicURL, version, maxConnections,
                       requestTimeout, idleTimeout, sendTimeout});
    // On --help or an option it does not know, process() prints its text and ends the program
    // itself, without coming back here.
    parser.process(app);

    LibraryServer::Configuration configuration;
    // The root comes first because it replaces the whole configuration; each single option then
    // overwrites its own field. Given --root a and --vantor b, everything comes from a but the
    // Vantor folder.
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
    // Only the standard folder has to exist at this point; the vantor and graphics folders are
    // passed on unchecked.
    if (configuration.standardFolder.isEmpty() || !QFileInfo(configuration.standardFolder).isDir()) {
        std::fprintf(stderr, "gildmark-libraryserver: no standard catalogue folder (give --root or --standard)\n");
        return 2;
    }
    bool portOk = false;
    // Read into a uint so that a number too big for a port is still seen: 70000 cut to 16 bits
    // would be 4464. Port 0 passes, and the system then picks a free one.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // Takes a numeric address; a host name is not looked up and gives a null address, refused
    // below.
    const QHostAddress host(parser.value(address));
    if (!portOk || portNumber > 65535 || host.isNull()) {
        std::fprintf(stderr, "gildmark-libraryserver: bad address or port\n");
        return 2;
    }
    HTTPServer::Limits limits;
    bool countOk = false;
    // countOk turns false for text and for a number beyond an int; zero and negative counts are
    // caught by the check below.
    limits.maxConnections = parser.value(maxConnections).toInt(&countOk);
    const std::optional<int> requestMs = milliseconds(parser.value(requestTimeout));
    const std::optional<int> idleMs = milliseconds(parser.value(idleTimeout));
    const std::optional<int> sendMs = milliseconds(parser.value(sendTimeout));
    if (!countOk || limits.maxConnections < 1 || !requestMs || !idleMs || !sendMs) {
        std::fprintf(stderr, "gildmark-libraryserver: --max-connections takes a positive count, the timeouts a "
                             "positive number of seconds\n");
        return 2;
    }
    // The optionals can be read without asking, as an empty one has already ended the program.
    limits.requestTimeoutMs = *requestMs;
    limits.idleTimeoutMs = *idleMs;
    limits.sendTimeoutMs = *sendMs;
    // Too low a limit is reported and served with fewer connections, not treated as an error. This
    // comes before setLimits(), so that the server is given the count that fits.
    if (const int fit = connectionsWithinFileLimit(limits.maxConnections); fit < limits.maxConnections) {
        std::fprintf(stderr,
                     "gildmark-libraryserver: the system allows this process too few open files for %d "
                     "connections; serving at most %d\n",
                     limits.maxConnections, fit);
        limits.maxConnections = fit;
    }

    // Made after app and so destroyed before it, while the application object that Qt's timers and
    // notifiers rely on still exists.
    LibraryServer server(configuration);
    // Set before listen(), so that the first connection already falls under them.
    server.http().setLimits(limits);
    // Nothing is kept of a request once it is answered.
    server.http().setRequestLogCapacity(0);
    QString error;
    if (!server.listen(host, quint16(portNumber), &error)) {
        std::fprintf(stderr, "gildmark-libraryserver: %s\n", qPrintable(error));
        return 1;
    }
    // Once many connections have gone, the memory they left free is given back
    // to the system: a crowd of clients leaves the server at its idle size.
    QTimer giveBack;
    // The count at the previous tick, not a peak: going from 200 to 130 within one tick is a drop
    // of 70 and trims, while 50 fewer at each tick does not.
    int connectionsBefore = 0;
    QObject::connect(&giveBack, &QTimer::timeout, [&server, &connectionsBefore]() {
        const int connections = server.http().connectionCount();
        // malloc_trim() has to go through the heap, so smaller drops are let pass.
        if (connectionsBefore - connections >= 64)
            malloc_trim(0);
        connectionsBefore = connections;
    });
    giveBack.start(2000);
    std::printf("Serving the frame library at %s\n", server.serviceURL().toEncoded().constData());
    // Into a pipe or a file stdout is buffered in blocks, and exec() does not return while the
    // server runs: without the flush, a program waiting for this line would not get it.
    std::fflush(stdout);
    return app.exec();
}

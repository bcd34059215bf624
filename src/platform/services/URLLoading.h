#pragma once

#include "GMError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// What a server answered: the final address, the HTTP status (0 when no HTTP
// answer arrived) and the response headers.
struct URLResponse {
    QUrl url;
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// The outcome of one request. An HTTP error status is an answer, not an error:
// `error` is set only when the transfer itself failed (no connection, timeout,
// refused address, body over the size limit, which then says the limit).
struct URLResult {
    QByteArray data;
    URLResponse response;
    std::optional<GMError> error;
};

// The one way the program talks HTTP: one QNetworkAccessManager per thread,
// http and https only, an idle timeout, a total deadline and a body size limit
// on every request. Reads (GET, HEAD) follow redirects only within the same
// origin (scheme, host and port), so no header or body of ours ever reaches
// another host; other methods follow none, and a request that ends on a
// redirect fails.
namespace URLLoading {

constexpr int kDefaultTimeoutMs = 60'000;
// Without a deadline of its own a request may take this many idle timeouts in all.
constexpr int kDefaultDeadlineFactor = 4;
constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;
inline const QString kErrorDomain = QStringLiteral("URL Loading Domain");

enum ErrorCode { UnsupportedURL = 1, TransferFailed = 2, ResponseTooLarge = 3, TimedOut = 4, Redirected = 5, Cancelled = 6 };

// True for an http or https address with a host.
bool isHTTPURL(const QUrl& url);

// The calling thread's manager (created on first use, lives as long as the thread).
QNetworkAccessManager& managerForCurrentThread();

// Starts the request on this thread's manager with the limits applied: the
// request's own transfer timeout is the idle timeout (kDefaultTimeoutMs when
// it has none), and the whole request must end within totalTimeoutMs (0: the
// idle timeout times kDefaultDeadlineFactor). Answers nullptr and fills
// `error` when the address is not http or https. The caller owns the reply.
QNetworkReply* start(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                     GMError* error, qint64 maxBodyBytes = kDefaultMaxBodyBytes, int totalTimeoutMs = 0);

// A started reply's body is collected as it arrives (see URLReplyBody); the
// reply itself is never read by its owner. The body so far, e.g. for progress
// (empty once over the limit) ...
const QByteArray& bodySoFar(const QNetworkReply* reply);
// ... and the whole body, taken once the reply has finished (empty when the
// transfer failed or the body passed its limit).
QByteArray takeBody(QNetworkReply* reply);

// Stops the request; it is then reported as cancelled.
void cancel(QNetworkReply* reply);

// The response and transfer error of a finished reply (its body is not read).
URLResponse responseOf(QNetworkReply* reply);
std::optional<GMError> transferErrorOf(QNetworkReply* reply);

// Runs the request to completion in a local event loop on the calling thread
// (which keeps serving its other events meanwhile), with the limits of start().
URLResult sendSynchronousRequest(const QNetworkRequest& request, const QByteArray& method = "GET",
                                 const QByteArray& body = {},
                                 qint64 maxBodyBytes = kDefaultMaxBodyBytes, int totalTimeoutMs = 0);

} // namespace URLLoading

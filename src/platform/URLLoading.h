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
// refused address, body over the size limit).
struct URLResult {
    QByteArray data;
    URLResponse response;
    std::optional<GMError> error;
};

// The one way the program talks HTTP: one QNetworkAccessManager per thread,
// http and https only, a transfer timeout and a body size limit on every request.
namespace URLLoading {

constexpr int kDefaultTimeoutMs = 60'000;
constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;
inline const QString kErrorDomain = QStringLiteral("URL Loading Domain");

enum ErrorCode { UnsupportedURL = 1, TransferFailed = 2, ResponseTooLarge = 3 };

// True for an http or https address with a host.
bool isHTTPURL(const QUrl& url);

// The calling thread's manager (created on first use, lives as long as the thread).
QNetworkAccessManager& managerForCurrentThread();

// Starts the request on this thread's manager with the limits applied (the
// request's own transfer timeout wins when it has one). Answers nullptr and
// fills `error` when the address is not http or https. The caller owns the reply.
QNetworkReply* start(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                     GMError* error, qint64 maxBodyBytes = kDefaultMaxBodyBytes);

// The response and transfer error of a finished reply (its body is not read).
URLResponse responseOf(QNetworkReply* reply);
std::optional<GMError> transferErrorOf(QNetworkReply* reply);

// Runs the request to completion in a local event loop on the calling thread
// (which keeps serving its other events meanwhile).
URLResult sendSynchronousRequest(const QNetworkRequest& request, const QByteArray& method = "GET",
                                 const QByteArray& body = {},
                                 qint64 maxBodyBytes = kDefaultMaxBodyBytes);

} // namespace URLLoading

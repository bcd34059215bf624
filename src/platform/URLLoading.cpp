/*
 * Starts HTTP requests under a timeout and a size limit, and turns finished replies into results.
 * Each request goes through start, which refuses unsuitable addresses and attaches a size check
 * that marks and aborts an oversized reply. transferErrorOf later reads that mark from the reply
 * to tell this abort from other failures. sendSynchronousRequest chains these steps and waits in
 * between; callers of start must wait for the reply to finish themselves.
 */
#include "URLLoading.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>

namespace {

const char* const kTooLargeProperty = "gm_responseTooLarge";

GMError makeError(int code, const QString& text)
{
    GMError error;
    error.domain = URLLoading::kErrorDomain;
    error.code = code;
    error.localizedDescription = text;
    return error;
}

// Qt reports HTTP error statuses as reply errors; those are answers here.
bool isHTTPStatusError(QNetworkReply::NetworkError error)
{
    // These two ranges cover the 4xx and 5xx answers: a 404 arrives as ContentNotFoundError,
    // inside the first. Timeouts and connection failures lie outside both.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

QByteArray URLResponse::header(const QByteArray& name) const
{
    // When a name occurs more than once, the first entry wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace URLLoading {

bool isHTTPURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QNetworkAccessManager& managerForCurrentThread()
{
    // The main thread's manager is a child of the application so it goes away
    // before the application does; workers' managers end with their thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // A QPointer becomes null when the application deletes the manager, so a later application
        // object gets a new one instead of a dangling pointer.
        static QPointer<QNetworkAccessManager> mainManager;
        if (!mainManager)
            mainManager = new QNetworkAccessManager(app);
        return *mainManager;
    }
    // QThreadStorage owns the pointer and deletes the manager when its thread exits. This branch
    // also serves calls made before an application object exists.
    static QThreadStorage<QNetworkAccessManager*> workerManagers;
    if (!workerManagers.hasLocalData())
        workerManagers.setLocalData(new QNetworkAccessManager);
    return *workerManagers.localData();
}

QNetworkReply* start(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                     GMError* error, qint64 maxBodyBytes)
{
    if (!isHTTPURL(request.url())) {
        if (error)
            *error = makeError(UnsupportedURL,
                               QCoreApplication::translate("URLLoading", "Only http and https addresses can be loaded."));
        return nullptr;
    }
    // Zero means the request set no timeout. The timeout counts time without progress, so a long
    // but steady download is not cut off.
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(kDefaultTimeoutMs);
    QNetworkReply* reply = managerForCurrentThread().sendCustomRequest(request, method, body);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBodyBytes](qint64 received, qint64 total) {
                         // An announced total stops the transfer early; it is -1 when unknown, and
                         // then the received count decides. A body of exactly maxBodyBytes passes.
                         if (received > maxBodyBytes || total > maxBodyBytes) {
                             // Marked before abort, because abort emits finished at once and its
                             // handlers may already call transferErrorOf.
                             reply->setProperty(kTooLargeProperty, true);
                             reply->abort();
                         }
                     });
    return reply;
}

URLResponse responseOf(QNetworkReply* reply)
{
    URLResponse response;
    response.url = reply->url();
    // Without an HTTP answer the attribute is invalid and toInt gives 0.
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    return response;
}

std::optional<GMError> transferErrorOf(QNetworkReply* reply)
{
    // Tested first, since the abort also leaves an ordinary cancellation error on the reply.
    if (reply->property(kTooLargeProperty).toBool())
        return makeError(ResponseTooLarge,
                         QCoreApplication::translate("URLLoading", "The server's answer is too large."));
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::NoError)
        return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both conditions matter: a connection lost midway through a 200 answer has a status but is
    // still a failed transfer.
    if (status > 0 && isHTTPStatusError(code))
        return std::nullopt;
    return makeError(TransferFailed, reply->errorString());
}

URLResult sendSynchronousRequest(const QNetworkRequest& request, const QByteArray& method,
                                 const QByteArray& body, qint64 maxBodyBytes)
{
    URLResult result;
    GMError error;
    std::unique_ptr<QNetworkReply> reply(start(request, method, body, &error, maxBodyBytes));
    if (!reply) {
        result.response.url = request.url();
        result.error = error;
        return result;
    }
    // A reply that has already finished won't emit finished again, and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result.response = responseOf(reply.get());
    result.error = transferErrorOf(reply.get());
    // The body of a 404 is kept, while a partial body from a failed transfer is dropped.
    if (!result.error)
        result.data = reply->readAll();
    return result;
}

} // namespace URLLoading

#include "URLLoading.h"

#include "URLReplyBody.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>

namespace {

const char* const kTimedOutProperty = "gm_timedOut";
const char* const kCancelledProperty = "gm_cancelled";
const char* const kAbortingProperty = "gm_aborting";

// Stops the reply once, marked with why. A reply that has finished, that is
// finishing on an error of its own, or that is being stopped already is left
// alone: aborting it from inside its own error or finish path would report
// an error twice and finish it twice.
void abortMarked(QNetworkReply* reply, const char* property)
{
    if (reply->isFinished() || reply->error() != QNetworkReply::NoError || reply->property(kAbortingProperty).toBool())
        return;
    reply->setProperty(property, true);
    reply->setProperty(kAbortingProperty, true);
    reply->abort();
}

// "1 MB", "64 KB", "1.5 MB", "900 bytes".
QString sizeDescription(qint64 bytes)
{
    const QLocale locale = QLocale::system();
    qint64 unit = 1;
    while (unit < (qint64(1) << 40) && bytes >= unit * 1024)
        unit *= 1024;
    const int precision = bytes % unit == 0 ? 0 : 1;
    return locale.formattedDataSize(bytes, precision, QLocale::DataSizeTraditionalFormat);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

QByteArray URLResponse::header(const QByteArray& name) const
{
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
        static QPointer<QNetworkAccessManager> mainManager;
        if (!mainManager)
            mainManager = new QNetworkAccessManager(app);
        return *mainManager;
    }
    static QThreadStorage<QNetworkAccessManager*> workerManagers;
    if (!workerManagers.hasLocalData())
        workerManagers.setLocalData(new QNetworkAccessManager);
    return *workerManagers.localData();
}

QNetworkReply* start(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                     GMError* error, qint64 maxBodyBytes, int totalTimeoutMs)
{
    if (!isHTTPURL(request.url())) {
        if (error)
            *error = makeError(UnsupportedURL,
                               QCoreApplication::translate("URLLoading", "Only http and https addresses can be loaded."));
        return nullptr;
    }
    const int idleMs = request.transferTimeout() > 0 ? request.transferTimeout() : kDefaultTimeoutMs;
    const int totalMs = totalTimeoutMs > 0
        ? totalTimeoutMs
        : int(std::min<qint64>(qint64(idleMs) * kDefaultDeadlineFactor, INT_MAX));
    // Both limits are kept by the timers below, so a timeout is told apart
    // from a cancel.
    request.setTransferTimeout(0);
    const bool isRead = method == "GET" || method == "HEAD";
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         isRead ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    // The usual verbs go by their own calls: a custom-verb reply does not keep
    // to its read buffer size, so it would take in whatever the server sends.
    QNetworkAccessManager& manager = managerForCurrentThread();
    QNetworkReply* reply = method == "GET"  ? manager.get(request)
                         : method == "HEAD" ? manager.head(request)
                         : method == "POST" ? manager.post(request, body)
                         : method == "PUT"  ? manager.put(request, body)
                                            : manager.sendCustomRequest(request, method, body);
    // The body limit holds as the bytes arrive: the transfer stops at it.
    URLReplyBody* collector = URLReplyBody::attach(reply, maxBodyBytes);
    QObject::connect(collector, &URLReplyBody::limitReached, reply,
                     [reply]() { abortMarked(reply, kAbortingProperty); });

    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(idleMs);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setInterval(totalMs);
    auto timedOut = [reply]() { abortMarked(reply, kTimedOutProperty); };
    QObject::connect(idle, &QTimer::timeout, reply, timedOut);
    QObject::connect(deadline, &QTimer::timeout, reply, timedOut);
    auto alive = [idle]() { idle->start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, alive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, alive);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, alive);
    QObject::connect(reply, &QNetworkReply::finished, reply, [idle, deadline]() {
        idle->stop();
        deadline->stop();
    });
    idle->start();
    deadline->start();
    return reply;
}

const QByteArray& bodySoFar(const QNetworkReply* reply)
{
    static const QByteArray none;
    const URLReplyBody* collector = URLReplyBody::of(reply);
    return collector ? collector->data() : none;
}

QByteArray takeBody(QNetworkReply* reply)
{
    URLReplyBody* collector = URLReplyBody::of(reply);
    return collector ? collector->takeData() : QByteArray();
}

void cancel(QNetworkReply* reply)
{
    if (reply)
        abortMarked(reply, kCancelledProperty);
}

URLResponse responseOf(QNetworkReply* reply)
{
    URLResponse response;
    response.url = reply->url();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    return response;
}

std::optional<GMError> transferErrorOf(QNetworkReply* reply)
{
    if (const URLReplyBody* collector = URLReplyBody::of(reply); collector && collector->isOverLimit())
        return makeError(ResponseTooLarge,
                         QCoreApplication::translate("URLLoading", "The server's answer is too large (over its limit of %1).")
                             .arg(sizeDescription(collector->maxBytes())));
    if (reply->property(kTimedOutProperty).toBool())
        return makeError(TimedOut, QCoreApplication::translate("URLLoading", "The server did not answer in time."));
    if (reply->property(kCancelledProperty).toBool())
        return makeError(Cancelled, QCoreApplication::translate("URLLoading", "The request was cancelled."));
    const QNetworkReply::NetworkError code = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that was not followed (off the origin, to another scheme, in
    // a loop, or of a post) leaves the reply on its redirect status.
    if (code == QNetworkReply::InsecureRedirectError || code == QNetworkReply::TooManyRedirectsError
        || isRedirectStatus(status))
        return makeError(Redirected, QCoreApplication::translate(
                                         "URLLoading", "The server sent the request on to another address."));
    if (code == QNetworkReply::NoError)
        return std::nullopt;
    if (status > 0 && isHTTPStatusError(code))
        return std::nullopt;
    if (code == QNetworkReply::OperationCanceledError)
        return makeError(Cancelled, QCoreApplication::translate("URLLoading", "The request was cancelled."));
    return makeError(TransferFailed, reply->errorString());
}

URLResult sendSynchronousRequest(const QNetworkRequest& request, const QByteArray& method,
                                 const QByteArray& body, qint64 maxBodyBytes, int totalTimeoutMs)
{
    URLResult result;
    GMError error;
    std::unique_ptr<QNetworkReply> reply(start(request, method, body, &error, maxBodyBytes, totalTimeoutMs));
    if (!reply) {
        result.response.url = request.url();
        result.error = error;
        return result;
    }
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result.response = responseOf(reply.get());
    result.error = transferErrorOf(reply.get());
    if (!result.error)
        result.data = takeBody(reply.get());
    return result;
}

} // namespace URLLoading

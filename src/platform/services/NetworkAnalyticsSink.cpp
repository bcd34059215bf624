/*
 * Turns an event into JSON and posts it without waiting for an answer. trackEvent copies the
 * settings and builds the body on the calling thread, then starts the request on the application's
 * thread. One mutex guards the settings, which may change between events.
 */
#include "NetworkAnalyticsSink.h"

#include "URLLoading.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkReply>
#include <QThread>

namespace {
// Qt restarts this count whenever data moves, so a slow transfer may last longer.
constexpr int kTimeoutMs = 30'000;
constexpr qint64 kMaxAnswerBytes = 64 * 1024;
}

void NetworkAnalyticsSink::configure(const QString& apiKey, const QString& vendorId, const QString& productId)
{
    QMutexLocker lock(&m_mutex);
    m_apiKey = apiKey;
    m_vendorId = vendorId;
    m_productId = productId;
}

void NetworkAnalyticsSink::setEndpoint(const QString& endpoint)
{
    QMutexLocker lock(&m_mutex);
    m_endpoint = endpoint;
}

QByteArray NetworkAnalyticsSink::bodyForEvent(const QString& name, const QVariantMap& properties) const
{
    QMutexLocker lock(&m_mutex);
    QJsonObject event;
    event.insert(QStringLiteral("event"), name);
    event.insert(QStringLiteral("vendor"), m_vendorId);
    event.insert(QStringLiteral("product"), m_productId);
    event.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(properties));
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

void NetworkAnalyticsSink::trackEvent(const QString& name, const QVariantMap& properties)
{
    QUrl endpoint;
    {
        QMutexLocker lock(&m_mutex);
        endpoint = QUrl(m_endpoint.trimmed());
    }
    if (!URLLoading::isHTTPURL(endpoint))
        return;
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMs);
    {
        QMutexLocker lock(&m_mutex);
        if (!m_apiKey.isEmpty())
            request.setRawHeader("X-API-Key", m_apiKey.toUtf8());
    }
    // bodyForEvent locks m_mutex itself and QMutex is not recursive by default, so holding the
    // lock here would deadlock.
    const QByteArray body = bodyForEvent(name, properties);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Captures copies, because a queued call runs after trackEvent may have returned.
    auto send = [request, body]() {
        GMError error;
        // Nothing else here keeps the reply, so it deletes itself once finished.
        if (QNetworkReply* reply = URLLoading::start(request, "POST", body, &error, kMaxAnswerBytes))
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    // From another thread, the send waits until the application's event loop runs.
    if (QThread::currentThread() == app->thread())
        send();
    else
        QMetaObject::invokeMethod(app, send, Qt::QueuedConnection);
}

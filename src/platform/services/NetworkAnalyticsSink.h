#pragma once

#include "AnalyticsSink.h"

#include <QMutex>
#include <QString>

// Sends each event as one JSON POST to its endpoint (http or https; the
// application sets it from the setting "AnalyticsEndpoint"). With no endpoint
// set nothing leaves the machine. The API key travels in the "X-API-Key" header, never in the body or
// a log. Failures are ignored: analytics never disturbs the user.
class NetworkAnalyticsSink : public AnalyticsSink {
public:
    void configure(const QString& apiKey, const QString& vendorId, const QString& productId) override;
    // The address events are posted to (any thread); anything but an http or
    // https address sends nothing.
    void setEndpoint(const QString& endpoint);
    // Callable from any thread; the request leaves from the main thread.
    void trackEvent(const QString& name, const QVariantMap& properties) override;

    // The JSON body for one event (public so its shape can be checked).
    QByteArray bodyForEvent(const QString& name, const QVariantMap& properties) const;

private:
    mutable QMutex m_mutex;
    QString m_apiKey;
    QString m_vendorId;
    QString m_productId;
    QString m_endpoint;
};

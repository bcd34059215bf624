#pragma once

#include <QString>
#include <QVariantMap>

// Where usage events go. The program's one user is the analytics wrapper of the
// kit; tests install a recording sink.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;

    // The identifiers the service knows this product by, given once at start-up.
    virtual void configure(const QString& apiKey, const QString& vendorId, const QString& productId) = 0;
    virtual void trackEvent(const QString& name, const QVariantMap& properties) = 0;
};

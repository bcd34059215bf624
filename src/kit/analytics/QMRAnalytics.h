#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <memory>

class AnalyticsSink;

inline const QString kQMRAnalyticsDirectBuildType = QStringLiteral("Direct");
inline const QString kQMRAnalyticsMASBuildType = QStringLiteral("MAS");
inline const QString kQMRAnalyticsTestBuildType = QStringLiteral("Test");
inline const QString kQMRAnalyticsBuildTypeKey = QStringLiteral("Build type");

// The one door from the program to the usage-analytics service. Events carry
// the build type; until the build type is set, events are dropped.
class QMRAnalytics {
public:
    // Settings that hold the identifiers the service knows the product by
    // (the application reads them and hands them to configureWithVendorId).
    static inline const QString kAPIKeySetting = QStringLiteral("AnalyticsAPIKey");
    static inline const QString kVendorIdSetting = QStringLiteral("AnalyticsVendorID");
    static inline const QString kProductIdSetting = QStringLiteral("AnalyticsProductID");

    static QMRAnalytics& sharedAnalytics();

    // Hands the identifiers to the sink: the API key, then the vendor, then the product.
    static void configureWithVendorId(const QString& vendorId, const QString& productID, const QString& APIKey);

    // Sends the event with "Build type" set to the build type (replacing a
    // caller's value of that key); sends nothing while the build type is unset.
    // The application context hands the analytics to the parts that send events.
    void track(const QString& name, const QVariantMap& properties);

    QString buildType() const;
    void setBuildType(const QString& buildType);

    // The sink events go to; by default the network sink, which stays silent
    // unless an analytics endpoint is configured.
    void setSink(std::shared_ptr<AnalyticsSink> sink);
    std::shared_ptr<AnalyticsSink> sink() const;

private:
    QMRAnalytics();
    mutable QMutex m_mutex;
    QString m_buildType;
    std::shared_ptr<AnalyticsSink> m_sink;
};

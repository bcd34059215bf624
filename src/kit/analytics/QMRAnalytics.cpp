/*
 * Routes events from one shared object to a replaceable sink, adding the build type on the way.
 * The mutex guards the build type and the sink pointer, which callers receive as copies.
 */
#include "QMRAnalytics.h"

#include "NetworkAnalyticsSink.h"

QMRAnalytics::QMRAnalytics()
    : m_sink(std::make_shared<NetworkAnalyticsSink>())
{
}

QMRAnalytics& QMRAnalytics::sharedAnalytics()
{
    static QMRAnalytics shared; // thread-safe first construction
    return shared;
}

void QMRAnalytics::configureWithVendorId(const QString& vendorId, const QString& productID, const QString& APIKey)
{
    if (auto sink = sharedAnalytics().sink())
        sink->configure(APIKey, vendorId, productID);
}

void QMRAnalytics::track(const QString& name, const QVariantMap& properties)
{
    // Both are copied under the lock and used after it is released, so the sink runs unlocked and
    // stays alive even if setSink() replaces it meanwhile.
    const QString buildType = this->buildType();
    const std::shared_ptr<AnalyticsSink> sink = this->sink();
    // Only a null build type drops the event; an empty one passes.
    if (buildType.isNull() || !sink)
        return;
    QVariantMap event = properties;
    event.insert(kQMRAnalyticsBuildTypeKey, buildType);
    sink->trackEvent(name, event);
}

QString QMRAnalytics::buildType() const
{
    QMutexLocker lock(&m_mutex);
    return m_buildType;
}

void QMRAnalytics::setBuildType(const QString& buildType)
{
    QMutexLocker lock(&m_mutex);
    m_buildType = buildType;
}

void QMRAnalytics::setSink(std::shared_ptr<AnalyticsSink> sink)
{
    QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
}

std::shared_ptr<AnalyticsSink> QMRAnalytics::sink() const
{
    QMutexLocker lock(&m_mutex);
    return m_sink;
}

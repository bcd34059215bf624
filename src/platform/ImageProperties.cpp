/*
 * Both readers ignore their input and return an empty map, leaving the error string as it was.
 */
#include "ImageProperties.h"

namespace ImageProperties {

QVariantMap readFromFile(const QString& path, QString* error)
{
    Q_UNUSED(path);
    Q_UNUSED(error);
    return {};
}

QVariantMap readFromData(const QByteArray& data, QString* error)
{
    Q_UNUSED(data);
    Q_UNUSED(error);
    return {};
}

} // namespace ImageProperties

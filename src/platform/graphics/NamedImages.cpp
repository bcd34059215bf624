/*
 * Finds a picture in a table that lives as long as the process and, on the first request for a
 * name, tries the bundle's files until one decodes.
 */
#include "NamedImages.h"

#include "BundleResources.h"

#include <QHash>
#include <QImageReader>

namespace {

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

QImage load(const QString& name)
{
    const QString base = name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name;
    const QString doubled = BundleResources::pathForResource(base + QStringLiteral("@2x.png"));
    if (!doubled.isEmpty()) {
        QImage image = QImageReader(doubled).read();
        if (!image.isNull()) {
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    // Also reached when the doubled file exists but does not decode.
    for (const QString& candidate : {name, base + QStringLiteral(".png")}) {
        const QString path = BundleResources::pathForResource(candidate);
        if (path.isEmpty())
            continue;
        const QImage image = QImageReader(path).read();
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace

QImage NamedImages::imageNamed(const QString& name)
{
    auto it = cache().find(name);
    // A failed load is stored too, as a null image, so a missing name is searched for once.
    if (it == cache().end())
        it = cache().insert(name, load(name));
    return it.value();
}

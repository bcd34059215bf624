/*
 * Turns a property list of frame types into a sorted in-memory table and answers queries from it.
 * The shared table comes from the bundle resource through the same parser that callers can use on
 * a file of their own. Parsing is all or nothing: one bad entry rejects the file, and the shared
 * table is then left empty.
 */
#include "FrameTypes.h"

#include "BundleResources.h"
#include "PropertyList.h"

#include <QMutex>
#include <QVariantMap>

#include <algorithm>
#include <memory>

const FrameTypes& FrameTypes::shared()
{
    static QMutex mutex;
    static QString loadedFrom;
    static std::unique_ptr<FrameTypes> types;
    // Held across the path check and the replacement, so two threads cannot both load the table.
    QMutexLocker lock(&mutex);
    const QString path = BundleResources::pathForResource(QStringLiteral("FrameTypes"));
    if (!types || path != loadedFrom) {
        QString error;
        auto read = path.isEmpty() ? std::nullopt : fromFile(path, &error);
        if (!read)
            qWarning("The frame types could not be read: %s", qPrintable(path.isEmpty() ? QStringLiteral("no resource") : error));
        types = std::make_unique<FrameTypes>(read.value_or(FrameTypes()));
        // Recorded after a failed read too, so a bad file is logged once and not parsed again
        // until the path changes.
        loadedFrom = path;
    }
    return *types;
}

std::optional<FrameTypes> FrameTypes::fromFile(const QString& path, QString* error)
{
    const auto root = PropertyList::fromFile(path, error);
    if (!root)
        return std::nullopt;
    if (root->metaType().id() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("the frame types are not a dictionary");
        return std::nullopt;
    }
    FrameTypes types;
    const QVariantMap map = root->toMap(); // keys come sorted
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().metaType().id() != QMetaType::QVariantMap) {
            if (error)
                *error = QStringLiteral("the frame type %1 is not a dictionary").arg(it.key());
            return std::nullopt;
        }
        QList<AttributeDefinition> attributes;
        const QVariantMap entry = it.value().toMap();
        for (auto a = entry.begin(); a != entry.end(); ++a) {
            bool ok = false;
            const qlonglong kind = a.value().toLongLong(&ok);
            // Conversion decides as well as range: 5 or the string "5" passes, while 6, -1 or
            // "abc" refuses the whole file.
            if (!ok || kind < 0 || kind > 5) {
                if (error)
                    *error = QStringLiteral("the attribute %1 of %2 has no kind 0 to 5").arg(a.key(), it.key());
                return std::nullopt;
            }
            attributes.append({a.key(), int(kind)});
        }
        // Reached once all of the type's attributes have passed, so a type is not added with part
        // of its list.
        types.m_types.append({it.key(), attributes});
    }
    return types;
}

QStringList FrameTypes::typeNames() const
{
    QStringList names;
    for (const auto& type : m_types)
        names << type.first;
    return names;
}

bool FrameTypes::contains(const QString& typeName) const
{
    return attributesForType(typeName).has_value();
}

std::optional<QList<FrameTypes::AttributeDefinition>> FrameTypes::attributesForType(const QString& typeName) const
{
    for (const auto& type : m_types)
        if (type.first == typeName)
            return type.second;
    return std::nullopt;
}

/*
 * Lays out on disc the folder tree that a library server hands out, and builds the records that go
 * into it. The constructor makes the folders, and the publish methods then write into them, with a
 * flag choosing the standard or the vantor catalogue. The static makers touch no file: they answer
 * plain dictionaries, which a test can still alter before giving them to publish(). Records point
 * at each other by GUID only, so a moulding's side images or a collection's icon need their own
 * publishImage() with the same GUID.
 */
#include "PublishedLibrary.h"

#include "ColorArchive.h"
#include "PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace Protocol = LibraryUpdateProtocol;

// mkpath() also makes missing parents and accepts folders that exist already. The folders must be
// there first, because opening a QFile for writing does not create them.
PublishedLibrary::PublishedLibrary(const QString& root) : m_root(root)
{
    const QDir dir(root);
    for (const QString& catalogue : {Protocol::kStandardFolder, Protocol::kVantorFolder})
        for (const QString& sub : {Protocol::kCollectionsFolder, Protocol::kSetsFolder, Protocol::kFramesFolder,
                                   Protocol::kFrameImagesFolder})
            dir.mkpath(catalogue + '/' + sub);
    dir.mkpath(Protocol::kGraphicsFolder);
}

QString PublishedLibrary::folder(bool vantor) const
{
    return QDir(m_root).filePath(vantor ? Protocol::kVantorFolder : Protocol::kStandardFolder);
}

// The stamp leads the name, so sorting a folder by name sorts it by stamp: "20240507-140309" and a
// guid "G1" give "20240507-140309-G1".
QString PublishedLibrary::publish(bool vantor, Protocol::RecordKind kind, const QString& stamp,
                                  const QVariantMap& record)
{
    const QString name = stamp + '-' + record.value(QStringLiteral("guid")).toString();
    PropertyList::toFile(record, QDir(folder(vantor)).filePath(Protocol::folderForKind(kind) + '/' + name),
                         PropertyList::Format::Xml);
    return name;
}

void PublishedLibrary::publishRaw(bool vantor, Protocol::RecordKind kind, const QString& name, const QByteArray& bytes)
{
    QFile file(QDir(folder(vantor)).filePath(Protocol::folderForKind(kind) + '/' + name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void PublishedLibrary::publishImage(const QString& guid, const QByteArray& bytes, const QString& displayName,
                                    bool vantor)
{
    QVariantMap record;
    // A null name leaves the key out of the record, while an empty but non-null name is written as
    // an empty string.
    if (!displayName.isNull())
        record.insert(QStringLiteral("filename"), displayName);
    PropertyList::toFile(record, QDir(folder(vantor)).filePath(Protocol::kFrameImagesFolder + '/' + guid),
                         PropertyList::Format::Xml);
    // The bytes go to the one graphics folder under the root, whichever catalogue holds the
    // record.
    QFile file(QDir(m_root).filePath(Protocol::kGraphicsFolder + '/' + guid));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray PublishedLibrary::png(const QColor& color, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

QVariantMap PublishedLibrary::collection(const QString& guid, const QString& name, const QString& iconGuid)
{
    QVariantMap record{{QStringLiteral("guid"), guid}, {QStringLiteral("name"), name},
                       {QStringLiteral("adescription"), name + QStringLiteral(" described")}};
    if (!iconGuid.isEmpty())
        record.insert(QStringLiteral("iconGUID"), iconGuid);
    return record;
}

QVariantMap PublishedLibrary::set(const QString& guid, const QString& name, const QString& collectionGuid,
                                  const QString& iconGuid)
{
    QVariantMap record = collection(guid, name, iconGuid);
    record.insert(QStringLiteral("framecollectionGUID"), collectionGuid);
    return record;
}

QVariantMap PublishedLibrary::moulding(const QString& guid, const QString& name, const QString& setGuid,
                                       const QStringList& sideImages)
{
    QVariantMap values, kinds;
    const QStringList sides{QStringLiteral("Left Image"), QStringLiteral("Top Image"), QStringLiteral("Right Image"),
                            QStringLiteral("Bottom Image")};
    // Stops at the shorter list, so two images fill only the left and top sides. Values and kinds
    // get the same keys.
    for (qsizetype i = 0; i < sides.size() && i < sideImages.size(); ++i) {
        values.insert(sides[i], sideImages[i]);
        kinds.insert(sides[i], qint64(1));
    }
    return {{QStringLiteral("guid"), guid},         {QStringLiteral("name"), name},
            {QStringLiteral("framesetGUID"), setGuid}, {QStringLiteral("frametype"), QStringLiteral("Moulding")},
            {QStringLiteral("author"), QStringLiteral("Test")}, {QStringLiteral("catalogRef"), QStringLiteral("T-1")},
            {QStringLiteral("attributes"), values},  {QStringLiteral("attributeKinds"), kinds}};
}

QVariantMap PublishedLibrary::mat(const QString& guid, const QString& name, const QString& setGuid, const QColor& color)
{
    // A property list has no colour type, so the colour goes in through ColorArchive::encode().
    return {{QStringLiteral("guid"), guid},
            {QStringLiteral("name"), name},
            {QStringLiteral("framesetGUID"), setGuid},
            {QStringLiteral("frametype"), QStringLiteral("Color Mat")},
            {QStringLiteral("attributes"), QVariantMap{{QStringLiteral("Mat color"), ColorArchive::encode(color)}}},
            {QStringLiteral("attributeKinds"), QVariantMap{{QStringLiteral("Mat color"), qint64(5)}}}};
}

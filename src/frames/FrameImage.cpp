/*
 * Ties picture records to their files in the library's files folder. The record's guid is also the
 * file's name, extension included, and each path is built from that folder and the guid when it is
 * needed. A new picture is copied into the folder first and gets its record afterwards, so a
 * failed copy leaves no record pointing at nothing. Checking that a file opens as a picture is a
 * separate step, which importing does not do itself.
 */
#include "FrameImage.h"

#include "GuidCheck.h"
#include "GUID.h"
#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "QMImage.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

FrameImage* FrameImage::frameImageWithGUID(const QString& guid, ManagedObjectContext* moc)
{
    return static_cast<FrameImage*>(fetchOneObjectOfEntityNamed(moc, entityName(), [&guid] {
        return Predicate([guid](const ManagedObject& o) { return static_cast<const FrameImage&>(o).guid() == guid; });
    }));
}

QString FrameImage::imagesFolder(const ManagedObjectContext* library)
{
    return library ? library->filesFolder() : QString();
}

QString FrameImage::imagePath() const
{
    const QString folder = imagesFolder(managedObjectContext());
    const QString name = guid();
    // The guid becomes part of a path, so one that is not a safe file name gives no path at all.
    if (folder.isEmpty() || !IsSafeGUID(name))
        return {};
    return QDir(folder).filePath(name);
}

QImage FrameImage::image() const
{
    const QString path = imagePath();
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    // Pixels are returned as stored; an orientation tag in the file is not applied.
    reader.setAutoTransform(false);
    return reader.read();
}

qsizetype FrameImage::timesUsed() const
{
    // Counts references, not distinct users: two attributes and one set icon give 3.
    return toMany(RelAttributes).size() + toMany(RelCollectionIcons).size() + toMany(RelSetIcons).size();
}

bool FrameImage::checkPictureFile(const QString& path, QString* problem)
{
    QMImage::LoadFailure failure;
    if (QMImage::initWithContentsOfFile(path, false, nullptr, &failure))
        return true;
    if (problem) {
        const auto tr = [](const char* text) { return QCoreApplication::translate("FrameImage", text); };
        switch (failure.kind) {
        case QMImage::LoadFailure::TooLarge:
            *problem = tr("too large: %1").arg(failure.reason);
            break;
        case QMImage::LoadFailure::Damaged:
            *problem = tr("damaged: %1").arg(failure.reason);
            break;
        case QMImage::LoadFailure::Unreadable:
            *problem = tr("cannot be read: %1").arg(failure.reason);
            break;
        case QMImage::LoadFailure::NotAPicture:
        // None is grouped here so that a failed load without a stated cause still gives the caller
        // a message.
        case QMImage::LoadFailure::None:
            *problem = tr("not a picture");
            break;
        }
    }
    return false;
}

FrameImage* FrameImage::frameImageFromImageAtPath(const QString& path, ManagedObjectContext* moc)
{
    const QFileInfo source(path);
    const QString folder = imagesFolder(moc);
    if (!moc || folder.isEmpty() || !source.isFile())
        return nullptr;
    QString guid = getGUID();
    // Only the last extension is kept: "a.tar.gz" adds ".gz".
    if (!source.suffix().isEmpty())
        guid += QLatin1Char('.') + source.suffix();
    // Tested before copying, because imagePath would refuse such a guid and the copied file could
    // not be reached through its record.
    if (!IsSafeGUID(guid))
        return nullptr; // an extension that cannot be part of a file name we hand out
    const QString destination = QDir(folder).filePath(guid);
    if (!QFile::copy(path, destination))
        return nullptr; // QFile::copy leaves nothing behind when it fails
    return insertFrameImageWithGUID(guid, source.fileName(), moc);
}

FrameImage* FrameImage::insertFrameImageWithGUID(const QString& guid, const QString& displayName,
                                                 ManagedObjectContext* moc)
{
    FrameImage* image = insertInManagedObjectContext(moc);
    if (!image)
        return nullptr;
    image->setFilename(displayName);
    image->setGuid(guid);
    image->setDateAdded(QDateTime::currentDateTimeUtc());
    return image;
}

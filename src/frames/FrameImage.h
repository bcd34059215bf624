#pragma once

#include "_FrameImage.h"

#include <QMetaType>

// A picture of the library, stored as a file named `guid` in the frame-graphics
// folder and shared by frame attributes and set and collection icons.
class FrameImage : public _FrameImage {
public:
    static FrameImage* frameImageWithGUID(const QString& guid, ManagedObjectContext* moc);

    // The frame-graphics folder of the library context (its files folder);
    // empty for null or a context that keeps no files.
    static QString imagesFolder(const ManagedObjectContext* library);
    // The file of this record in its library's folder; empty when the guid is
    // not a safe file name or there is no folder.
    QString imagePath() const;
    QImage image() const; // null when the file cannot be read
    // The dictionary form of library update files: "filename" (FrameDictionaries.cpp).
    QVariantMap asDictionary() const;
    // How many attributes, collection icons and set icons refer to this record.
    qsizetype timesUsed() const;

    // The one check of a picture file offered as a frame graphic, by the frame
    // editor and by the collection import alike: it must open as a picture
    // (QMImage). False, with why it cannot be one in *problem ("too large:
    // its 30000 × 30000 pixels need more memory than a photo may take", "not a
    // picture", "damaged: its picture data ends early"). Any thread.
    static bool checkPictureFile(const QString& path, QString* problem = nullptr);

    // Copies the file into the frame-graphics folder of the library context
    // under a new guid (with the file's extension) and makes its record; null
    // when the copy fails, leaving nothing behind.
    static FrameImage* frameImageFromImageAtPath(const QString& path, ManagedObjectContext* moc);
    // Makes a record for a file already stored under the guid.
    static FrameImage* insertFrameImageWithGUID(const QString& guid, const QString& displayName,
                                                ManagedObjectContext* moc);
};

Q_DECLARE_METATYPE(FrameImage*)

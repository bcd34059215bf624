#pragma once

#include "_FrameCollection.h"

// A collection of frame sets, the top level of the library.
class FrameCollection : public _FrameCollection {
public:
    // The dictionary form of library update files (FrameDictionaries.cpp).
    QVariantMap asDictionary() const;
    // Inserts or updates the record of the dictionary's GUID; null when the
    // dictionary is refused (logged, nothing stored).
    static FrameCollection* fromDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc);

    static FrameCollection* frameCollectionWithGUID(const QString& guid, ManagedObjectContext* moc);

    // The browsing interface shared with sets and frames.
    QList<FrameSet*> children() const { return framesets(); }
    qsizetype numberOfChildren() const { return toMany(RelFramesets).size(); }
    QImage iconImage() const; // the icon record's picture, null without one
    QString author() const { return QStringLiteral(""); }
    QString catalogRef() const { return QStringLiteral(""); }

protected:
    void awakeFromInsert() override;
};

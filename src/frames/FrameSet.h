#pragma once

#include "_FrameSet.h"

// A set of frames inside a collection.
class FrameSet : public _FrameSet {
public:
    // The dictionary form of library update files (FrameDictionaries.cpp).
    QVariantMap asDictionary() const;
    // Inserts or updates the record of the dictionary's GUID; null when the
    // dictionary is refused (logged, nothing stored).
    static FrameSet* fromDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc);

    static FrameSet* frameSetWithGUID(const QString& guid, ManagedObjectContext* moc);

    // The browsing interface shared with collections and frames.
    QList<Frame*> children() const { return frames(); }
    qsizetype numberOfChildren() const { return toMany(RelFrames).size(); }
    QImage iconImage() const; // the icon record's picture, null without one
    QString author() const { return QStringLiteral(""); }
    QString catalogRef() const { return QStringLiteral(""); }
    // The number of this set's frames whose names contain the text, ignoring
    // case and accents; all of them for an empty text.
    quint64 numberOfChildrenNamedLike(const QString& text) const;

protected:
    void awakeFromInsert() override;
};

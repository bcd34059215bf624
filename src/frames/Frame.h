#pragma once

#include "_Frame.h"

class FrameImage;
class ManagedObjectContext;

// A frame of the library: its type decides which typed attributes it carries.
class Frame : public _Frame {
public:
    static Frame* frameWithGUID(const QString& guid, ManagedObjectContext* moc);

    // Replaces the attributes with empty ones named and typed as the frame type
    // lists them. A type the frame-type list does not know changes nothing;
    // null removes the type and every attribute.
    void setFrametype(FrameType* type);
    // The value of the attribute of that name (FrameImage* for images), or an
    // invalid value when the frame has none. The name must not be empty.
    QVariant valueForAttribute(const QString& attributeName) const;
    // The frame-image record of the image attribute of that name, or null.
    FrameImage* imageForAttribute(const QString& attributeName) const;
    // Stores a 92 x 92 icon drawn by the frame layer of the frame's type (none
    // when the type has no layer).
    void buildIcon();
    // A new frame in the same context with this one's fields, type and attribute
    // values, named with " copy" appended; no set, icon, favourite mark or dates.
    Frame* duplicate();
    // hasGraphics becomes false when an image attribute's file is missing.
    void verifyHasGraphics();
    bool hasGraphics() const { return m_hasGraphics; }

    // The dictionary form of library update files (FrameDictionaries.cpp).
    QVariantMap asDictionary() const;
    // Inserts or updates the frame of the dictionary's GUID; null when the
    // dictionary is refused (logged, nothing stored).
    static Frame* fromDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc);

    // The browsing interface shared with sets and collections.
    FrameImage* icon() const { return nullptr; }
    qsizetype numberOfChildren() const { return 0; }

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;

private:
    bool m_hasGraphics = true; // not stored
};

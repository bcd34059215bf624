#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the frame layers read from a frame of the library: its names, its GUID,
// its stored icon and its attribute values. The library's Frame record answers
// these; the engine never sees the store itself.
class GMLibraryFrame {
public:
    virtual ~GMLibraryFrame() = default;

    virtual QString frameName() const = 0;
    virtual QString frameGUID() const = 0;
    // The name of the frame's type ("Full frame", "Moulding", ...); empty without a type.
    virtual QString frameTypeName() const = 0;
    virtual QString frameSetName() const = 0;
    virtual QString frameCollectionName() const = 0;
    // The stored icon; null when the frame has none.
    virtual QImage storedIcon() const = 0;

    // The file of the frame image an image attribute names; empty when the
    // attribute is absent or names no picture.
    virtual QString imagePathForAttribute(const QString& attributeName) const = 0;
    // A flag attribute's value; false when absent or empty.
    virtual bool boolForAttribute(const QString& attributeName) const = 0;
    // A colour attribute's value; nullopt when absent or empty.
    virtual std::optional<QColor> colorForAttribute(const QString& attributeName) const = 0;
};

using GMLibraryFramePtr = std::shared_ptr<GMLibraryFrame>;

// Finds a frame of a library by GUID (null when the library holds none). Whoever
// decodes a design hands one over, so its frame layers find their frames.
using GMLibraryFrameLookup = std::function<GMLibraryFramePtr(const QString& guid)>;

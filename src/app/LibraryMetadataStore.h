#pragma once

#include <QString>
#include <QVariant>

// The metadata entries of the library store file ("lastUpdateDate",
// "vantorUpdated", ...), which the library update reads and writes. Main
// thread only.
class LibraryMetadataStore {
public:
    virtual ~LibraryMetadataStore() = default;

    // The value of the key; an invalid value when the key is not there.
    virtual QVariant valueForLibraryMetadataKey(const QString& key) = 0;
    // An invalid value removes the key; other keys stay.
    virtual void setValue(const QVariant& value, const QString& forLibraryMetadataKey) = 0;
};

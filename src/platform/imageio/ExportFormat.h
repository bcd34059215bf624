#pragma once

#include "ImageEncoding.h"

#include <QList>
#include <QString>
#include <QStringList>

// One format the program exports in: a row of the table of export formats
// that the save panel, its options, the preferences, sharing and the
// metadata writer read. Adding a format is a row in ExportFormat.cpp and its
// encoder (ImageEncoding.cpp, and its metadata pieces in
// ImageMetadataWriter.cpp).
struct ExportFormat {
    ImageFormat format;       // the encoder
    qint64 storedIndex;       // the format index: the OutputImageFormat setting, the options' format
    QString typeIdentifier;   // "public.jpeg"
    QString name;             // "JPEG": shown in lists and sent with usage events
    QStringList extensions;   // lower case, the preferred one first
    bool hasQuality;          // a lossy quality applies
    bool hasAlpha;            // transparency is kept (else the encoder drops it)
    int maximumDimension;     // the widest or tallest picture the format holds; 0: no limit of its own

    QString preferredExtension() const { return extensions.value(0); }

    // Every row, in the order of the format index.
    static const QList<ExportFormat>& all();
    // The row of a format index; any other index falls back to JPEG (whose
    // preferred extension is then empty: preferredExtensionForIndex).
    static const ExportFormat& forIndex(qint64 index);
    // The row of exactly that index, or null.
    static const ExportFormat* forStoredIndex(qint64 index);
    // "" for an index no row has.
    static QString preferredExtensionForIndex(qint64 index);
    static const ExportFormat& forFormat(ImageFormat format);
    // Case-insensitive; null for none.
    static const ExportFormat* forTypeIdentifier(const QString& typeIdentifier);
    static const ExportFormat* forExtension(const QString& extension);
    // The position in all() a list of the formats shows for a format index:
    // the index's own row, else the nearest end of the table.
    static int positionForIndex(qint64 index);
    // The extensions of every row, in table order.
    static QStringList allExtensions();
};

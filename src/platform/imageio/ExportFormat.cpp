/*
 * Holds the export formats in one constant table and answers each lookup by scanning its rows. The
 * pointers and references handed out lead into that static list, so callers keep them without
 * owning them. Exact lookups return null on a miss, while forIndex and positionForIndex settle on
 * a row for any number.
 */
#include "ExportFormat.h"

namespace {

// libjpeg's JPEG_MAX_DIMENSION (checked where the encoder includes jpeglib.h).
constexpr int kJpegMaximumDimension = 65500;

const QList<ExportFormat>& table()
{
    // Rows stand in ascending storedIndex, which positionForIndex relies on when it picks an end.
    static const QList<ExportFormat> rows{
        {ImageFormat::JPEG, 0, QStringLiteral("public.jpeg"), QStringLiteral("JPEG"),
         {QStringLiteral("jpg"), QStringLiteral("jpeg")}, true, false, kJpegMaximumDimension},
        {ImageFormat::PNG, 1, QStringLiteral("public.png"), QStringLiteral("PNG"), {QStringLiteral("png")}, false,
         true, 0},
        {ImageFormat::TIFF, 2, QStringLiteral("public.tiff"), QStringLiteral("TIFF"),
         {QStringLiteral("tiff"), QStringLiteral("tif")}, false, true, 0},
    };
    return rows;
}

} // namespace

const QList<ExportFormat>& ExportFormat::all()
{
    return table();
}

const ExportFormat* ExportFormat::forStoredIndex(qint64 index)
{
    for (const ExportFormat& row : table())
        if (row.storedIndex == index)
            return &row;
    return nullptr;
}

const ExportFormat& ExportFormat::forIndex(qint64 index)
{
    const ExportFormat* row = forStoredIndex(index);
    return row ? *row : forFormat(ImageFormat::JPEG);
}

QString ExportFormat::preferredExtensionForIndex(qint64 index)
{
    const ExportFormat* row = forStoredIndex(index);
    // Does not go through forIndex, whose fallback row would turn an unknown index into "jpg".
    return row ? row->preferredExtension() : QString();
}

const ExportFormat& ExportFormat::forFormat(ImageFormat format)
{
    for (const ExportFormat& row : table())
        if (row.format == format)
            return row;
    // Getting here is undefined behaviour, so a new ImageFormat value needs its row before anyone
    // looks it up.
    Q_UNREACHABLE(); // every encoder has its row
}

const ExportFormat* ExportFormat::forTypeIdentifier(const QString& typeIdentifier)
{
    for (const ExportFormat& row : table())
        if (row.typeIdentifier.compare(typeIdentifier, Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

const ExportFormat* ExportFormat::forExtension(const QString& extension)
{
    for (const ExportFormat& row : table())
        if (row.extensions.contains(extension, Qt::CaseInsensitive))
            return &row;
    return nullptr;
}

int ExportFormat::positionForIndex(qint64 index)
{
    const QList<ExportFormat>& rows = table();
    for (int position = 0; position < rows.size(); ++position)
        if (rows[position].storedIndex == index)
            return position;
    // With stored indexes 0 to 2, -1 gives position 0 and 7 gives position 2.
    return index < rows.first().storedIndex ? 0 : int(rows.size()) - 1;
}

QStringList ExportFormat::allExtensions()
{
    QStringList extensions;
    for (const ExportFormat& row : table())
        extensions += row.extensions;
    return extensions;
}

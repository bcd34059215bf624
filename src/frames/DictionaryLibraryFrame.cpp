/*
 * Reads a frame's dictionary once, in the constructor, into separate tables for image paths, flags
 * and colours. Drawing an icon hands a copy of the object to a frame layer, which works from the
 * GMLibraryFrame interface. The tables are not changed after construction, and the getters are
 * plain lookups in them.
 */
#include "DictionaryLibraryFrame.h"

#include "ColorArchive.h"
#include "FrameAttribute.h"
#include "GMFrameLayer.h"
#include "GuidCheck.h"

#include <QBuffer>
#include <QDir>

DictionaryLibraryFrame::DictionaryLibraryFrame(const QVariantMap& dictionary,
                                               const QList<FrameTypes::AttributeDefinition>& definitions,
                                               const QString& graphicsFolder)
    : m_name(dictionary.value(QStringLiteral("name")).toString()),
      m_guid(dictionary.value(QStringLiteral("guid")).toString()),
      m_type(dictionary.value(QStringLiteral("frametype")).toString())
{
    // Only the attributes the type defines, with values of their kind, as
    // the record reader keeps them.
    const QVariantMap values = dictionary.value(QStringLiteral("attributes")).toMap();
    for (const auto& definition : definitions) {
        // A missing entry gives an invalid variant, which fails each type test below, so the
        // attribute simply stays out of the tables.
        const QVariant value = values.value(definition.name);
        switch (definition.kind) {
        case FrameAttribute::KindImage:
            // The string becomes part of a file path, so it has to pass IsSafeGUID before it is
            // joined to the folder.
            if (value.typeId() == QMetaType::QString && IsSafeGUID(value.toString()) && !graphicsFolder.isEmpty())
                m_paths.insert(definition.name, QDir(graphicsFolder).filePath(value.toString()));
            break;
        case FrameAttribute::KindFlag:
            // The type must be exactly Bool: a number 1 is dropped, and boolForAttribute then
            // answers false.
            if (value.typeId() == QMetaType::Bool)
                m_flags.insert(definition.name, value.toBool());
            break;
        case FrameAttribute::KindColor:
            // Two things can still keep the colour out: bytes that do not decode, and a decoded
            // colour that is not valid.
            if (value.typeId() == QMetaType::QByteArray)
                if (const auto color = ColorArchive::decode(value.toByteArray()); color && color->isValid())
                    m_colors.insert(definition.name, *color);
            break;
        default: break;
        }
    }
}

QImage DictionaryLibraryFrame::drawIcon(int side) const
{
    // The layer keeps a shared pointer to its frame: it gets a copy of this one.
    const auto layer = GMFrameLayer::frameLayerFromFrame(std::make_shared<DictionaryLibraryFrame>(*this));
    return layer ? layer->iconOfSize(QSizeF(side, side)) : QImage();
}

QByteArray DictionaryLibraryFrame::drawIconPNG(int side) const
{
    const QImage icon = drawIcon(side);
    QByteArray png;
    if (icon.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may have written some bytes already; clearing them means the caller gets a
    // whole PNG or nothing.
    if (!icon.save(&buffer, "PNG"))
        png.clear();
    return png;
}

QString DictionaryLibraryFrame::imagePathForAttribute(const QString& attributeName) const
{
    return m_paths.value(attributeName);
}

bool DictionaryLibraryFrame::boolForAttribute(const QString& attributeName) const
{
    return m_flags.value(attributeName, false);
}

std::optional<QColor> DictionaryLibraryFrame::colorForAttribute(const QString& attributeName) const
{
    // Looking up the entry itself, not a default value, lets the caller tell an absent colour from
    // a stored one.
    const auto found = m_colors.constFind(attributeName);
    if (found == m_colors.constEnd())
        return std::nullopt;
    return *found;
}

#pragma once

#include "FrameTypes.h"
#include "GMLibraryFrame.h"

#include <QHash>
#include <QVariantMap>

// A frame as its update-file dictionary describes it, before it is stored: the
// values of the attributes its type defines (the definitions given), with the
// pictures of its image attributes as files named by GUID in the
// frame-graphics folder given. It answers what the stored Frame record would,
// so the frame layers draw the same icon from it; it holds plain values only,
// so that icon can be drawn on any thread.
class DictionaryLibraryFrame : public GMLibraryFrame {
public:
    DictionaryLibraryFrame(const QVariantMap& dictionary, const QList<FrameTypes::AttributeDefinition>& definitions,
                           const QString& graphicsFolder);

    // The square icon Frame::buildIcon would store for the record; null when
    // the type has no layer or nothing could be drawn. Any thread.
    QImage drawIcon(int side) const;
    // The same as the PNG bytes the library stores; empty for a null icon.
    QByteArray drawIconPNG(int side) const;

    QString frameName() const override { return m_name; }
    QString frameGUID() const override { return m_guid; }
    QString frameTypeName() const override { return m_type; }
    QString frameSetName() const override { return {}; }
    QString frameCollectionName() const override { return {}; }
    QImage storedIcon() const override { return {}; }
    QString imagePathForAttribute(const QString& attributeName) const override;
    bool boolForAttribute(const QString& attributeName) const override;
    std::optional<QColor> colorForAttribute(const QString& attributeName) const override;

private:
    QString m_name;
    QString m_guid;
    QString m_type;
    QHash<QString, QString> m_paths;
    QHash<QString, bool> m_flags;
    QHash<QString, QColor> m_colors;
};

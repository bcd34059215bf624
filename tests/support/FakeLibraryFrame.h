/*
 * Stands in for a library frame, with its names, flags, colours and pictures set by the test.
 * Pictures are saved to disk because the frame interface hands out paths, not images: addPicture
 * writes a file and remembers its path, and imagePathForAttribute looks it up. Attributes that
 * were not set answer with an empty path, false or no colour.
 */
#pragma once

#include "GMLibraryFrame.h"
#include "TestFiles.h"

#include <QHash>
#include <QImage>

// A library frame for tests: pictures written as PNG files into a fresh folder.
// For the test layers from the engine up.
class FakeLibraryFrame : public GMLibraryFrame {
public:
    explicit FakeLibraryFrame(QString type, QString name = QStringLiteral("Test Frame"),
                              QString guid = QStringLiteral("guid-1"))
        : m_type(std::move(type)), m_name(std::move(name)), m_guid(std::move(guid)),
          m_folder(TestFiles::newFolder(QStringLiteral("frame")))
    {
    }

    // Stores a picture of that size, filled with the colour, under the attribute.
    void addPicture(const QString& attribute, const QSize& size, const QColor& color = Qt::red)
    {
        // A format with alpha, so a translucent fill colour keeps its transparency in the PNG.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        addPicture(attribute, image);
    }
    void addPicture(const QString& attribute, const QImage& image)
    {
        // Files are numbered by how many attributes are stored: with distinct attributes the first
        // is 0.png, the second 1.png.
        const QString path = m_folder + "/" + QString::number(m_paths.size()) + ".png";
        image.save(path);
        m_paths.insert(attribute, path);
    }
    void setFlag(const QString& attribute, bool value) { m_flags.insert(attribute, value); }
    void setColor(const QString& attribute, const QColor& color) { m_colors.insert(attribute, color); }
    void setName(const QString& name) { m_name = name; }
    void setStoredIcon(const QImage& icon) { m_icon = icon; }

    QString frameName() const override { return m_name; }
    QString frameGUID() const override { return m_guid; }
    QString frameTypeName() const override { return m_type; }
    QString frameSetName() const override { return QStringLiteral("Set"); }
    QString frameCollectionName() const override { return QStringLiteral("Collection"); }
    QImage storedIcon() const override { return m_icon; }
    QString imagePathForAttribute(const QString& attribute) const override { return m_paths.value(attribute); }
    bool boolForAttribute(const QString& attribute) const override { return m_flags.value(attribute); }
    std::optional<QColor> colorForAttribute(const QString& attribute) const override
    {
        // Tells an attribute that was not set from one that was; value() alone would return an
        // invalid QColor for it.
        if (!m_colors.contains(attribute))
            return std::nullopt;
        return m_colors.value(attribute);
    }

private:
    QString m_type;
    QString m_name;
    QString m_guid;
    QString m_folder;
    QHash<QString, QString> m_paths;
    QHash<QString, bool> m_flags;
    QHash<QString, QColor> m_colors;
    QImage m_icon;
};

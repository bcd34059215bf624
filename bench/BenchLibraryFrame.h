#pragma once

#include "GMFrameLayer.h"
#include "GMLibraryFrame.h"
#include "GMTemplate.h"

#include "BenchPictures.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

// A library frame made here, as the library would hand one to a frame layer:
// its pictures are files (a moulding may give only its left side; the layer
// derives the other three) and a colour mat answers its colour.
class BenchLibraryFrame : public GMLibraryFrame {
public:
    explicit BenchLibraryFrame(QString type) : m_type(std::move(type)) {}

    // A colour mat of the given colour.
    static std::shared_ptr<BenchLibraryFrame> colorMat(const QColor& color)
    {
        auto frame = std::make_shared<BenchLibraryFrame>(GMFrameTypeName::ColorMat);
        frame->setMatColor(color);
        return frame;
    }

    // A moulding from the picture file of its left side.
    static std::shared_ptr<BenchLibraryFrame> moulding(const QString& leftPicturePath)
    {
        auto frame = std::make_shared<BenchLibraryFrame>(GMFrameTypeName::Moulding);
        frame->setPicturePath(GMFrameAttribute::LeftImage, leftPicturePath);
        return frame;
    }

    // Frames the design in a cream colour mat inside a wooden moulding, whose
    // side picture is written into the folder.
    static void frameWithMatAndMoulding(GMTemplate& design, const QString& folder)
    {
        const QString picturePath = folder + QStringLiteral("/moulding-left.png");
        mouldingPicture().save(picturePath);
        design.addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(colorMat(QColor(236, 230, 218))));
        design.addTopmostFrameLayer(GMFrameLayer::frameLayerFromFrame(moulding(picturePath)));
    }

    void setMatColor(const QColor& color) { m_matColor = color; }
    void setPicturePath(const QString& attribute, const QString& path) { m_paths.insert(attribute, path); }

    // Writes the picture into the folder as a PNG and uses that file for the attribute.
    void addPicture(const QString& attribute, const QImage& picture, const QString& folder)
    {
        const QString path = folder + "/" + m_type + QString::number(m_paths.size()) + ".png";
        picture.save(path);
        setPicturePath(attribute, path);
    }

    QString frameName() const override { return m_type; }
    QString frameGUID() const override { return QStringLiteral("bench-") + m_type; }
    QString frameTypeName() const override { return m_type; }
    QString frameSetName() const override { return QStringLiteral("Bench"); }
    QString frameCollectionName() const override { return QStringLiteral("Bench"); }
    QImage storedIcon() const override { return {}; }
    QString imagePathForAttribute(const QString& attribute) const override { return m_paths.value(attribute); }
    bool boolForAttribute(const QString&) const override { return false; }
    std::optional<QColor> colorForAttribute(const QString& attribute) const override
    {
        if (attribute == GMFrameAttribute::MatColor && m_matColor.isValid())
            return m_matColor;
        return std::nullopt;
    }

private:
    QString m_type;
    QHash<QString, QString> m_paths;
    QColor m_matColor;
};

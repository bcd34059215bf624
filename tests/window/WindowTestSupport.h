#pragma once

// Real layers and a real photo for the window tests: frames built by the
// engine from a small library frame whose pictures are written to disk.
#include "Animations.h"
#include "GMFrameLayer.h"
#include "GMLibraryFrame.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QThread>

class TestLibraryFrame : public GMLibraryFrame {
public:
    TestLibraryFrame(QString type, QString name) : m_type(std::move(type)), m_name(std::move(name))
    {
        m_folder = TestFiles::newFolder(QStringLiteral("frame"));
    }
    void addPicture(const QString& attribute, const QSize& size, const QColor& color)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        const QString path = m_folder + QStringLiteral("/%1.png").arg(m_paths.size());
        image.save(path);
        m_paths.insert(attribute, path);
    }
    void setColor(const QString& attribute, const QColor& color) { m_colors.insert(attribute, color); }
    void setFlag(const QString& attribute, bool value) { m_flags.insert(attribute, value); }

    QString frameName() const override { return m_name; }
    QString frameGUID() const override { return QStringLiteral("guid-") + m_name; }
    QString frameTypeName() const override { return m_type; }
    QString frameSetName() const override { return QStringLiteral("Set"); }
    QString frameCollectionName() const override { return QStringLiteral("Collection"); }
    QImage storedIcon() const override
    {
        QImage icon(92, 92, QImage::Format_ARGB32);
        icon.fill(QColor(120, 80, 40));
        return icon;
    }
    QString imagePathForAttribute(const QString& attribute) const override { return m_paths.value(attribute); }
    bool boolForAttribute(const QString& attribute) const override { return m_flags.value(attribute); }
    std::optional<QColor> colorForAttribute(const QString& attribute) const override
    {
        if (!m_colors.contains(attribute))
            return std::nullopt;
        return m_colors.value(attribute);
    }

private:
    QString m_type, m_name, m_folder;
    QHash<QString, QString> m_paths;
    QHash<QString, QColor> m_colors;
    QHash<QString, bool> m_flags;
};

// A loaded frame layer of the type ("Moulding", "Moulding with corners",
// "Full frame", "Color Mat").
inline std::shared_ptr<GMFrameLayer> makeFrameLayer(const QString& type, const QString& name = QStringLiteral("F"),
                                                    bool actAsMask = false)
{
    auto frame = std::make_shared<TestLibraryFrame>(type, name);
    frame->setFlag(GMFrameAttribute::ActAsMask, actAsMask);
    using namespace GMFrameAttribute;
    if (type == GMFrameTypeName::ColorMat) {
        frame->setColor(MatColor, QColor(230, 220, 200));
    } else if (type == GMFrameTypeName::FullFrame) {
        frame->addPicture(PortraitImage, {60, 80}, QColor(90, 60, 30));
        frame->addPicture(LandscapeImage, {80, 60}, QColor(90, 60, 30));
    } else {
        for (const QString& side : {LeftImage, TopImage, RightImage, BottomImage})
            frame->addPicture(side, {16, 40}, QColor(110, 70, 30));
        if (type == GMFrameTypeName::MouldingWithCorners) {
            for (const QString& corner : {TopLeftCorner, TopRightCorner, BottomLeftCorner, BottomRightCorner})
                frame->addPicture(corner, {16, 16}, QColor(200, 160, 60));
        }
    }
    return GMFrameLayer::frameLayerFromFrame(frame);
}

// A JPEG photo of four coloured quadrants in a new folder.
inline QString writeTestPhoto(int width = 300, int height = 200)
{
    const QString path = TestFiles::newFolder(QStringLiteral("photo")) + QStringLiteral("/photo.jpg");
    TestImages::writeJpeg(path, TestImages::quadrants(width, height));
    return path;
}

// Runs the event loop for the time (timers, deferred deletes, repaints).
inline void runEventLoop(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (timer.elapsed() < milliseconds)
            QThread::msleep(2);
    } while (timer.elapsed() < milliseconds);
}

#pragma once

// Real layers and a real photo for the window tests: frames built by the
// engine from a small library frame whose pictures are written to disk.
#include "Animations.h"
#include "FakeLibraryFrame.h"
#include "GMFrameLayer.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

// A loaded frame layer of the type ("Moulding", "Moulding with corners",
// "Full frame", "Color Mat").
inline std::shared_ptr<GMFrameLayer> makeFrameLayer(const QString& type, const QString& name = QStringLiteral("F"),
                                                    bool actAsMask = false)
{
    auto frame = std::make_shared<FakeLibraryFrame>(type, name, QStringLiteral("guid-") + name);
    QImage icon(92, 92, QImage::Format_ARGB32);
    icon.fill(QColor(120, 80, 40));
    frame->setStoredIcon(icon);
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

// A layer that runs a block while the design draws it.
class DrawHookLayer : public GMLayer {
public:
    std::function<void()> hook;
    void drawLayerForRect(DrawingContext&, const QRectF&, bool, bool) override
    {
        if (hook)
            hook();
    }
};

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

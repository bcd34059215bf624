// The image well of the overlay controls.
#include "GMImageView.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace {

// Writes a 30 x 20 picture of one colour into a new folder, in the format that the name's suffix
// asks for. The save is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
QString writePicture(const QString& name, const QColor& color)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(color);
    const QString path = TestFiles::newFolder(QStringLiteral("well")) + QLatin1Char('/') + name;
    EXPECT_TRUE(picture.save(path));
    return path;
}

// A drag that enters the well and is let go there (a drop reaches only a
// widget that took the drag's entry).
bool drop(GMImageView& well, QMimeData* data)
{
    // The events only borrow the data, so the caller keeps it alive during the call. sendEvent()
    // delivers directly, which is why the accepted state can be read right after it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&well, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&well, &event);
    return event.isAccepted();
}

} // namespace

TEST(GMImageView, DroppedFilesShowTheFirstAndKeepItsPathWhileImageDataKeepsThePath)
{
    GMImageView well;
    well.resize(120, 120);
    // The spy counts from here on, so it has to exist before the first drop.
    QSignalSpy dropped(&well, &GMImageView::imageDropped);
    const QString red = writePicture(QStringLiteral("red.png"), Qt::red);
    const QString blue = writePicture(QStringLiteral("blue.png"), Qt::blue);

    QMimeData files;
    // Two files in one drop: the first one wins, and the signal comes once for the drop, not once
    // for each file.
    files.setUrls({QUrl::fromLocalFile(red), QUrl::fromLocalFile(blue)});
    EXPECT_TRUE(drop(well, &files));
    EXPECT_EQ(well.imagePath(), red);
    // One pixel is enough to tell the pictures apart, since each has a single colour.
    EXPECT_EQ(well.image().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(dropped.count(), 1);

    QImage green(10, 10, QImage::Format_RGB32);
    green.fill(Qt::green);
    QMimeData data;
    // Image data carries no file name. After this drop the path still names the red file while the
    // image is green, so the two need not describe the same picture.
    data.setImageData(green);
    EXPECT_TRUE(drop(well, &data));
    EXPECT_EQ(well.imagePath(), red) << "no file: the path stays";
    EXPECT_EQ(well.image().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(dropped.count(), 2);

    // Something that is no picture is refused and changes nothing.
    const QString text = TestFiles::newFolder(QStringLiteral("text")) + QStringLiteral("/notes.txt");
    // The file really exists, so the refusal cannot come from a missing file.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(text)});
    // The static check and the drag itself have to agree. The signal count stays at 2, so a
    // refused drag does not announce anything either.
    EXPECT_FALSE(GMImageView::canAcceptDrop(&other));
    EXPECT_FALSE(drop(well, &other));
    EXPECT_EQ(well.imagePath(), red);
    EXPECT_EQ(dropped.count(), 2);
}

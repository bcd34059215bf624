/*
 * Grabs a window into a PNG file, making the folder first when needed.
 */
#include "WindowShots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace WindowShots {

void saveIfAsked(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("GILDMARK_WINDOW_SHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    // Lets queued layout and resize events take effect before the grab.
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace WindowShots

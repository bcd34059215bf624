#pragma once

#include <QString>
#include <QStringList>

// Pictures of the frame editor window, for checking its look and for the
// documentation: a moulding frame selected; a colour mat selected with the
// graphics grouped by usage; a collection selected. Works on the application
// delegate's library (AppDelegate::shared()), on a display or the offscreen platform.
class FrameEditorScreenshots {
public:
    // Writes the PNGs into the folder; answers their paths, or an empty list
    // with *error when there is no library or a file cannot be written.
    static QStringList write(const QString& folder, QString* error = nullptr);
};

#pragma once

#include <QString>

class QWidget;

// Writes a picture of a window as <name>.png into the folder named by the
// environment variable GILDMARK_WINDOW_SHOTS, when it is set, so windows can
// be looked at after a test run. Does nothing otherwise.
namespace WindowShots {

void saveIfAsked(QWidget* window, const QString& name);

} // namespace WindowShots

#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder chooser: a dialog that picks one existing folder and may create
// new ones, modal to the given window (application-modal without one). It
// returns at once; `chosen` runs with the folder's path only when the user
// picks one, never on cancel.
namespace FolderPanel {

using Chooser = std::function<void(QWidget* window, const QString& startFolder, const QString& title,
                                   std::function<void(const QString& path)> chosen)>;

void chooseFolder(QWidget* window, const QString& startFolder, const QString& title,
                  std::function<void(const QString& path)> chosen);

} // namespace FolderPanel

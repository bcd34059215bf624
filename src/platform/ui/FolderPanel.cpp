/*
 * Sets up a directory-only file dialog and opens it without waiting; the dialog's connection holds
 * the callback, and the dialog deletes itself on closing, so the caller has nothing to keep.
 */
#include "FolderPanel.h"

#include <QFileDialog>

namespace FolderPanel {

void chooseFolder(QWidget* window, const QString& startFolder, const QString& title,
                  std::function<void(const QString& path)> chosen)
{
    auto* dialog = new QFileDialog(window, title, startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& path) {
        // Calling an empty std::function throws, so a missing callback is skipped.
        if (chosen && !path.isEmpty())
            chosen(path);
    });
    dialog->open();
}

} // namespace FolderPanel

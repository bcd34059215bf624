#pragma once

#include <QFileDialog>

#include <functional>

class GMSavePanelAccessoryViewController;

// The save dialog of a document: Qt's own file dialog (so the export options
// can sit inside it), which asks its confirm block before it accepts a file.
// The block sees the file exactly as it will be written (extension fixed up).
class GMSavePanel : public QFileDialog {
    Q_OBJECT
public:
    explicit GMSavePanel(QWidget* parent = nullptr);

    // The extensions the chosen format accepts; the first is added when the
    // typed name has none of them. A name with the extension of another image
    // format is first offered to the options (formatExtensionTyped), which
    // switch to that format; only if none does is the extension replaced.
    // The format's name labels the file-type filter ("JPEG image (*.jpg *.jpeg)").
    void setFormatExtensions(const QStringList& extensions, const QString& formatName = QString());
    QStringList formatExtensions() const { return m_extensions; }
    // The name with its extension fixed up for the format.
    QString fileNameForFormat(const QString& name) const;
    // The file that will be written, once accepted.
    QString chosenFile() const { return m_chosen; }

    // Asked with the chosen path before the dialog accepts; the block answers
    // through `decided`, at once or later (after asking the user): false
    // keeps the dialog open.
    using ConfirmBlock = std::function<void(const QString& path, std::function<void(bool accepted)> decided)>;
    void setConfirmBlock(ConfirmBlock block) { m_confirm = std::move(block); }

    // Makes the file types follow the export options' format, and a typed
    // extension of another format switch the options to it (see
    // setFormatExtensions). The options know this dialog as their savePanel.
    void followFormatOf(GMSavePanelAccessoryViewController* options);

    // Puts a widget (the export options) below the file list.
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return m_accessory; }

public slots:
    void accept() override;

signals:
    // The accepted name ends in this image extension (lower case), which the
    // chosen format does not take.
    void formatExtensionTyped(const QString& extension);

private:
    QStringList m_extensions;
    QString m_chosen;
    QWidget* m_accessory = nullptr;
    ConfirmBlock m_confirm;
};

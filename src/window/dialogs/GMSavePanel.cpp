/*
 * Turns a typed name into the path to be written and asks for consent before the dialog accepts
 * it. accept() reads the name, lets the options switch format when the extension belongs to
 * another image format, fixes the extension up and passes the path to the confirm block. The
 * answer may come after accept() has returned; on a yes the path is stored and the dialog closes.
 * m_extensions has to match the options' format all this time, which followFormatOf arranges.
 */
#include "GMSavePanel.h"

#include "ExportFormat.h"
#include "GMSavePanelAccessoryViewController.h"
#include "ViewExtras.h"
#include "XSDocument.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>

GMSavePanel::GMSavePanel(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    // Overwriting is confirmed by the confirm block, which knows the source photo.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    if (parent)
        setWindowModality(Qt::WindowModal);
    qm_closeWithKeys(this); // Ctrl+W as well as Escape
}

void GMSavePanel::setFormatExtensions(const QStringList& extensions, const QString& formatName)
{
    m_extensions = extensions;
    // An empty list leaves the name filter and default suffix as they were, and makes
    // fileNameForFormat return names unchanged.
    if (extensions.isEmpty())
        return;
    const QString patterns = QStringLiteral("*.") + extensions.join(QStringLiteral(" *."));
    setNameFilter(tr("%1 image (%2)").arg(formatName.isEmpty() ? extensions.first().toUpper() : formatName, patterns));
    setDefaultSuffix(extensions.first());
}

QString GMSavePanel::fileNameForFormat(const QString& name) const
{
    if (m_extensions.isEmpty() || name.isEmpty())
        return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    if (m_extensions.contains(suffix, Qt::CaseInsensitive))
        return name;
    QString base = name;
    // Only a known image extension is cut off: with jpg first in the list, "a.png" becomes
    // "a.jpg", but "v1.final" becomes "v1.final.jpg".
    if (ExportFormat::forExtension(suffix))
        base.chop(suffix.size() + 1);
    return base + QLatin1Char('.') + m_extensions.first();
}

void GMSavePanel::followFormatOf(GMSavePanelAccessoryViewController* options)
{
    if (!options)
        return;
    options->setSavePanel(this);
    const auto applyFormat = [this, options] {
        setFormatExtensions(options->formatExtensions(),
                            XSDocument::formatNameFromFormatIndex(options->fileFormatIndex()));
    };
    connect(options, &GMSavePanelAccessoryViewController::fileFormatIndexChanged, this, applyFormat);
    connect(this, &GMSavePanel::formatExtensionTyped, options,
            &GMSavePanelAccessoryViewController::setFileFormatFromExtension, Qt::UniqueConnection);
    // The signal reports later changes only, so the present format is applied here.
    applyFormat();
}

void GMSavePanel::setAccessoryView(QWidget* view)
{
    m_accessory = view;
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(view);
}

void GMSavePanel::accept()
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    const QFileInfo info(files.first());
    if (info.isDir()) {
        QFileDialog::accept(); // opens the folder
        return;
    }
    const QString suffix = info.suffix().toLower();
    if (!m_extensions.isEmpty() && !m_extensions.contains(suffix, Qt::CaseInsensitive)
        && ExportFormat::forExtension(suffix))
        emit formatExtensionTyped(suffix); // the options may take the typed format
    // Computed after the signal: if the options switched format, m_extensions is already the new
    // list and the typed extension stays.
    const QString path = QFileInfo(info.absolutePath(), fileNameForFormat(info.fileName())).absoluteFilePath();
    // The answer may come when the dialog is already deleted or hidden; then it is dropped.
    auto decided = [self = QPointer<GMSavePanel>(this), path](bool accepted) {
        if (!self || !accepted || !self->isVisible())
            return;
        self->m_chosen = path;
        // Calling accept() of this class here would ask the block again.
        self->QDialog::accept();
    };
    if (m_confirm)
        m_confirm(path, decided);
    else
        decided(true);
}

/*
 * Connects a document to the dialogs of its window. The constructor registers this object with the
 * document and listens for its print and page set-up requests; the destructor withdraws the
 * registration. Answers come back later through callbacks or dialog signals, so the document is
 * held weakly and checked again when an answer arrives. The save path runs from runSavePanel
 * through confirmTarget, which may raise an alert over the panel, and ends in the chosen callback.
 * Printing and page set-up both finish by storing a page layout in the document.
 */
#include "GMDocumentDialogs.h"

#include "AlertPresenter.h"
#include "GMPageSetupPanel.h"
#include "GMSavePanel.h"
#include "GMSavePanelAccessoryView.h"
#include "GMSavePanelAccessoryViewController.h"
#include "XSDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

GMDocumentDialogs::GMDocumentDialogs(XSDocument* document, AlertPresenter& alerts, QWidget* window)
    : QObject(window), m_document(document), m_alerts(alerts), m_window(window)
{
    // Without a document there is nothing to serve; the other methods check m_document themselves.
    if (!document)
        return;
    document->setDialogs(this);
    connect(document, &XSDocument::printPanelRequested, this, &GMDocumentDialogs::runPrintPanel);
    connect(document, &XSDocument::pageLayoutPanelRequested, this, &GMDocumentDialogs::runPageLayoutPanel);
}

GMDocumentDialogs::~GMDocumentDialogs()
{
    // Another object may have registered with the document since, and its registration must stay.
    if (m_document && m_document->dialogs() == this)
        m_document->setDialogs(nullptr);
}

void GMDocumentDialogs::runSavePanel(std::function<void(const QString& file)> chosen)
{
    // The caller waits for an answer, so a missing document is reported like a cancelled panel.
    if (!m_document) {
        chosen(QString());
        return;
    }
    auto* panel = new GMSavePanel(m_window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(tr("Save"));
    GMSavePanelAccessoryViewController* options = m_document->savePanelAccessoryViewController();
    panel->setAccessoryView(new GMSavePanelAccessoryView(options, panel));
    panel->followFormatOf(options);
    m_document->prepareSavePanel(panel);
    // The panel may still ask after this object has gone; decided is then not called, and the file
    // is not approved.
    QPointer<GMDocumentDialogs> guard(this);
    panel->setConfirmBlock([guard, panel](const QString& path, std::function<void(bool)> decided) {
        if (guard)
            guard->confirmTarget(path, panel, std::move(decided));
    });
    // finished covers both accepting and cancelling, so chosen is called in either case. Deletion
    // on close is deferred to the event loop, which leaves the panel readable here.
    connect(panel, &QDialog::finished, this, [panel, chosen = std::move(chosen)](int result) {
        chosen(result == QDialog::Accepted ? panel->chosenFile() : QString());
    });
    panel->open();
}

void GMDocumentDialogs::confirmTarget(const QString& path, QWidget* panel, std::function<void(bool)> decided)
{
    const QFileInfo target(path);
    if (!target.exists()) {
        decided(true);
        return;
    }
    const QString name = target.fileName();
    AlertPresenter::Alert alert;
    // The alert belongs to the save panel, not the document window, because the panel is the one
    // in front and still open.
    alert.window = panel;
    alert.buttons = {tr("Cancel"), tr("Replace")};
    alert.title = tr("“%1” already exists. Do you want to replace it?").arg(name);
    alert.message = tr("A file with the same name already exists in “%1”. Replacing it will overwrite its current contents.")
                        .arg(QDir::toNativeSeparators(target.absolutePath()));
    const QUrl photo = m_document ? m_document->fileURL() : QUrl();
    if (photo.isLocalFile()) {
        const QFileInfo source(photo.toLocalFile());
        // Canonical paths resolve symbolic links and relative parts, so choosing a link that
        // points to the photo also brings up the stronger warning.
        if (source.exists() && source.canonicalFilePath() == target.canonicalFilePath()) {
            alert.title = tr("“%1” is the photo this picture is made from. Do you want to replace it?").arg(name);
            alert.message = tr("The original photo will be lost and replaced by the framed picture.");
            alert.buttons = {tr("Cancel"), tr("Replace the Photo")};
            alert.style = AlertPresenter::Style::Critical;
        }
    }
    // The answer is an index into alert.buttons: 0 is Cancel and 1 replaces. Both button lists
    // keep this order, and any other value counts as a refusal.
    m_alerts.show(alert, [decided = std::move(decided)](int answer) { decided(answer == 1); });
}

void GMDocumentDialogs::askToSaveChanges(std::function<void(CloseAnswer answer)> answered)
{
    AlertPresenter::Alert alert;
    alert.title = tr("Do you want to save the changes made to the document “%1”?")
                      .arg(m_document ? m_document->displayName() : QString());
    alert.message = tr("Your changes will be lost if you don't save them.");
    alert.buttons = {tr("Save…"), tr("Cancel"), tr("Don't Save")};
    alert.window = m_window;
    m_alerts.show(alert, [answered = std::move(answered)](int answer) {
        // The cases follow the order of alert.buttons, so reordering the buttons means changing
        // them too. Cancel (1) and any unexpected value share the default, which neither saves nor
        // discards.
        switch (answer) {
        case 0:
            answered(CloseAnswer::Save);
            break;
        case 2:
            answered(CloseAnswer::DontSave);
            break;
        default:
            answered(CloseAnswer::Cancel);
            break;
        }
    });
}

void GMDocumentDialogs::runPrintPanel()
{
    // No print dialog is opened while the document is being saved.
    if (!m_document || m_document->isSaving())
        return;
    // The dialog edits the shared settings; the print itself gets its own
    // printer with those settings, so page set-up stays usable meanwhile.
    QPrinter& shared = XSDocument::sharedPrinter();
    shared.setPageLayout(m_document->pageLayout()); // the dialog starts from this document's page set-up
    auto* dialog = new QPrintDialog(&shared, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);

    // Made without a parent because setOptionTabs hands it to the dialog; its window title becomes
    // the tab's label.
    auto* scaling = new QWidget;
    scaling->setWindowTitle(tr("Scaling"));
    auto* layout = new QVBoxLayout(scaling);
    auto* label = new QLabel(tr("Size on the page (percent of the fitted size):"), scaling);
    auto* percent = new QSpinBox(scaling);
    percent->setObjectName(QStringLiteral("printScale"));
    percent->setRange(10, 100);
    percent->setSuffix(QStringLiteral(" %"));
    percent->setValue(100);
    layout->addWidget(label);
    layout->addWidget(percent);
    layout->addStretch();
    dialog->setOptionTabs({scaling});

    QPointer<XSDocument> document = m_document;
    // The spin box belongs to the dialog, which still exists when accepted is emitted. The
    // document has a separate owner and may have gone, hence the weak pointer.
    connect(dialog, &QDialog::accepted, this, [document, percent] {
        if (!document)
            return;
        QPrinter& settings = XSDocument::sharedPrinter();
        document->setPageLayout(settings.pageLayout()); // as the print dialog left it
        // A shared pointer lets the document keep the printer after this handler returns. The
        // document's layout has to be stored before this point, as it is read back for the new
        // printer below.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(settings.printerName());
        printer->setOutputFormat(settings.outputFormat());
        printer->setOutputFileName(settings.outputFileName());
        printer->setPageLayout(document->pageLayout());
        printer->setCopyCount(settings.copyCount());
        printer->setColorMode(settings.colorMode());
        printer->setDuplex(settings.duplex());
        printer->setDocName(document->displayName());
        // The percentage becomes a factor: 75 gives 0.75. The spin box's range of 10 to 100 limits
        // it to 0.1 to 1.0, so the picture is not enlarged beyond the fitted size.
        document->printWithPrinter(printer, percent->value() / 100.0);
    });
    dialog->open();
}

void GMDocumentDialogs::runPageLayoutPanel()
{
    if (!m_document)
        return;
    // The pointer clears itself when the closed panel is deleted, so a later request makes a new
    // one with the document's current layout.
    if (m_pageSetupPanel) {
        m_pageSetupPanel->raise();
        return;
    }
    // Our own panel, opened without a nested event loop; the choice is kept
    // when it is accepted.
    auto* panel = new GMPageSetupPanel(m_document->pageLayout(), m_window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the panel blocks the whole
    // application.
    panel->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    m_pageSetupPanel = panel;
    QPointer<XSDocument> document = m_document;
    connect(panel, &QDialog::accepted, this, [document, panel] {
        if (document)
            document->setPageLayout(panel->pageLayout());
    });
    panel->open();
}

#include "GMDocumentDialogs.h"

#include "GMPageSetupPanel.h"
#include "XSDocument.h"

#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

GMDocumentDialogs::GMDocumentDialogs(XSDocument* document, QWidget* window)
    : QObject(window), m_document(document), m_window(window)
{
    if (!document)
        return;
    connect(document, &XSDocument::printPanelRequested, this, &GMDocumentDialogs::runPrintPanel);
    connect(document, &XSDocument::pageLayoutPanelRequested, this, &GMDocumentDialogs::runPageLayoutPanel);
}

void GMDocumentDialogs::runPrintPanel()
{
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
    connect(dialog, &QDialog::accepted, this, [document, percent] {
        if (!document)
            return;
        QPrinter& settings = XSDocument::sharedPrinter();
        document->setPageLayout(settings.pageLayout()); // as the print dialog left it
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(settings.printerName());
        printer->setOutputFormat(settings.outputFormat());
        printer->setOutputFileName(settings.outputFileName());
        printer->setPageLayout(document->pageLayout());
        printer->setCopyCount(settings.copyCount());
        printer->setColorMode(settings.colorMode());
        printer->setDuplex(settings.duplex());
        printer->setDocName(document->displayName());
        document->printWithPrinter(printer, percent->value() / 100.0);
    });
    dialog->open();
}

void GMDocumentDialogs::runPageLayoutPanel()
{
    if (!m_document)
        return;
    if (m_pageSetupPanel) {
        m_pageSetupPanel->raise();
        return;
    }
    // Our own panel, opened without a nested event loop; the choice is kept
    // when it is accepted.
    auto* panel = new GMPageSetupPanel(m_document->pageLayout(), m_window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    m_pageSetupPanel = panel;
    QPointer<XSDocument> document = m_document;
    connect(panel, &QDialog::accepted, this, [document, panel] {
        if (document)
            document->setPageLayout(panel->pageLayout());
    });
    panel->open();
}

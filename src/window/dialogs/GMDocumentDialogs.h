#pragma once

#include "DocumentDialogs.h"

#include <QObject>
#include <QPointer>

class AlertPresenter;
class GMPageSetupPanel;
class QWidget;
class XSDocument;

// The dialogs of a document's window. The document asks for the save dialog
// (with the export options beside the file list) and the close prompt
// through the DocumentDialogs it is given, and then writes or closes itself;
// it asks for the print dialog (printer, copies and the picture's size on the
// page), after which it prints headless (printWithPrinter), and the page
// set-up panel, whose choice becomes its page layout, through its signals.
// Each is window-modal and opened without a nested event loop. Lives as long
// as the window it is made for (its parent). Main thread only.
class GMDocumentDialogs : public QObject, public DocumentDialogs {
    Q_OBJECT
public:
    // Hands itself to the document as its dialogs until it goes. Its
    // questions are asked through `alerts`.
    GMDocumentDialogs(XSDocument* document, AlertPresenter& alerts, QWidget* window);
    ~GMDocumentDialogs() override;

    // File › Save…: Qt's file dialog with the export options, proposing the
    // document's name and folder; an existing file is replaced only after
    // the user agrees. Answers the chosen file (empty when cancelled).
    void runSavePanel(std::function<void(const QString& file)> chosen) override;
    // "Do you want to save the changes…?" with Save…, Cancel and Don't Save.
    void askToSaveChanges(std::function<void(CloseAnswer answer)> answered) override;

    // File › Print…: the print dialog over the shared printer settings,
    // starting from the document's page set-up.
    void runPrintPanel();
    // File › Page Setup…: the page set-up panel (raised when already open).
    void runPageLayoutPanel();

private:
    // Asks before an existing file is replaced; decided(true) when it may be.
    void confirmTarget(const QString& path, QWidget* panel, std::function<void(bool)> decided);

    QPointer<XSDocument> m_document;
    AlertPresenter& m_alerts;
    QPointer<QWidget> m_window;
    QPointer<GMPageSetupPanel> m_pageSetupPanel;
};

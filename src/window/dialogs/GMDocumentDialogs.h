#pragma once

#include <QObject>
#include <QPointer>

class GMPageSetupPanel;
class QWidget;
class XSDocument;

// The dialogs of a document's window that the document asks for through its
// signals: the print dialog (printer, copies and the picture's size on the
// page), after which the document prints headless (printWithPrinter), and
// the page set-up panel, whose choice becomes the document's page layout.
// Each is window-modal and opened without a nested event loop. Lives as long
// as the window it is made for (its parent). Main thread only.
class GMDocumentDialogs : public QObject {
    Q_OBJECT
public:
    GMDocumentDialogs(XSDocument* document, QWidget* window);

    // File › Print…: the print dialog over the shared printer settings,
    // starting from the document's page set-up.
    void runPrintPanel();
    // File › Page Setup…: the page set-up panel (raised when already open).
    void runPageLayoutPanel();

private:
    QPointer<XSDocument> m_document;
    QPointer<QWidget> m_window;
    QPointer<GMPageSetupPanel> m_pageSetupPanel;
};

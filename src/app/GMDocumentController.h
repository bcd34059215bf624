#pragma once

#include "GMError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class AlertPresenter;
class AppSettings;
class QFileDialog;
class QMRAnalytics;
class QWidget;
class XSDocument;

// The application's documents: opening (with the reuse of a document that
// still shows the start-up photo), the open dialog, the current document (the
// one whose window was activated last) and closing them all. Main thread only.
class GMDocumentController : public QObject {
    Q_OBJECT
public:
    // Made on first use and kept until the application ends.
    static GMDocumentController* sharedDocumentController();
    ~GMDocumentController() override;
    // The controller that made the document (its parent), which the
    // document's window opens further documents with; null for a document
    // made on its own.
    static GMDocumentController* controllerOfDocument(const XSDocument* document);

    QList<XSDocument*> documents() const;
    // The document whose window was activated most recently; when that one has
    // closed, the newest remaining document; null without documents.
    XSDocument* currentDocument() const;
    void setCurrentDocument(XSDocument* document);
    // The open document showing this file (not the start-up photo), or null.
    XSDocument* documentForURL(const QUrl& url) const;

    // A new document showing the start-up photo; null with the error when the
    // start-up photo cannot be loaded.
    XSDocument* openUntitledDocumentAndDisplay(bool display, GMError* error = nullptr);
    // Opens the photo: into the current document when it still shows the
    // start-up photo, else the document already showing that file, else a new
    // document. Null with the error "Image could not be opened" when the file
    // yields no image; nothing changes then.
    XSDocument* openDocumentWithContentsOfURL(const QUrl& url, bool display, GMError* error = nullptr);
    // Opens each file as the user asked from outside (command line, desktop,
    // a second start), telling the user about every one that fails. With no
    // paths, brings the current window to the front (or opens an untitled
    // document when there is none).
    void openFiles(const QStringList& paths);

    // The open dialog's name filters: every image type the engine reads, PDF,
    // and all files.
    static QStringList openPanelNameFilters();
    // Whether any document shows unsaved changes or is being saved.
    bool hasEditedDocuments() const;
    bool isSavingAny() const;
    // Asks each edited document in turn (see XSDocument::canCloseDocument);
    // done(true) when every one may close, done(false) at the first refusal.
    void reviewUnsavedDocuments(std::function<void(bool mayClose)> done);
    // Closes every document without asking.
    void closeAllDocuments();

    // Asked before the last open document closes by its window; it answers
    // through `decided` (at once or after asking the user), false keeping the
    // document open. The application answers with its quit decision.
    using LastDocumentCloseHandler = std::function<void(std::function<void(bool mayClose)> decided)>;
    void setLastDocumentCloseHandler(LastDocumentCloseHandler handler);
    void askWhetherLastDocumentMayClose(std::function<void(bool mayClose)> decided) const;

    // Builds the window of each document it opens (see XSDocument::WindowFactory);
    // without one documents have no window. The application's life cycle
    // gives it the maker of the document window.
    using WindowFactory = std::function<QWidget*(XSDocument& document)>;
    void setWindowFactory(WindowFactory factory);
    // Where the open failures and the documents it makes show their alerts;
    // the application's life cycle gives it the application's presenter,
    // which outlives the documents. Set before the first document opens.
    void setAlertPresenter(AlertPresenter& alerts) { m_alerts = &alerts; }
    AlertPresenter& alerts() const { return *m_alerts; }
    // The settings and analytics of the documents it makes; the application's
    // life cycle gives it the application's, which outlive the documents. Set
    // before the first document opens.
    void setDocumentSettings(AppSettings& settings, QMRAnalytics& analytics)
    {
        m_settings = &settings;
        m_analytics = &analytics;
    }
    // How the documents it makes open what they make for the user (the design
    // report; see XSDocument::setURLOpener). The application's life cycle
    // gives it the application's; the desktop's when empty.
    using URLOpener = std::function<bool(const QUrl& url)>;
    void setURLOpener(URLOpener opener);

    // Used by XSDocument.
    void addDocument(XSDocument* document);
    void removeDocument(XSDocument* document);

    // "Image could not be opened" for the file, in the one form every open
    // failure takes (also one found after the window showed the photo), so
    // that several at once are told about in one alert.
    void presentOpenError(const QString& path, const GMError& error);

public slots:
    void newDocument();   // an untitled document with the start-up photo
    void openDocument();  // the open dialog (window-modal, not blocking)

signals:
    void documentAdded(XSDocument* document);
    void documentRemoved(XSDocument* document);
    void currentDocumentChanged(XSDocument* document);
    // The last document has closed (the application then quits).
    void lastDocumentClosed();

private:
    explicit GMDocumentController(QObject* parent = nullptr);
    XSDocument* makeDocument();
    // Adds a document that has read its photo, makes its window and shows it
    // when asked.
    XSDocument* adoptDocument(XSDocument* document, bool display);

    QList<QPointer<XSDocument>> m_documents;
    QPointer<XSDocument> m_current;
    LastDocumentCloseHandler m_lastDocumentCloseHandler;
    WindowFactory m_windowFactory;
    AlertPresenter* m_alerts = nullptr;
    AppSettings* m_settings = nullptr;
    QMRAnalytics* m_analytics = nullptr;
    URLOpener m_urlOpener;
    QPointer<QFileDialog> m_openPanel; // made on first use, kept
};

#pragma once

#include "GMError.h"
#include "GMTemplate.h"

#include <QFileDialog>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class AppSettings;
class DocumentDialogs;
class GMImageLayer;
class GMSavePanelAccessoryViewController;
class QMRAnalytics;

class QPrinter;
class QWidget;

// One photo framed by one design. There is no document file format: opening a
// file loads it as the design's photo, and saving renders the framed picture
// into a new JPEG, PNG or TIFF file. An untitled document shows the bundle's
// start-up photo until the user opens one.
//
// The document owns its window, made through the window factory that the
// program registers at start-up. The window calls windowControllerDidLoadNib()
// once its view tree is built. Main thread only.
class XSDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL WRITE setFileURL NOTIFY fileURLChanged)
    Q_PROPERTY(bool documentEdited READ isDocumentEdited NOTIFY documentEditedChanged)
    Q_PROPERTY(bool defaultImage READ isDefaultImage NOTIFY defaultImageChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)
public:
    // The document and its window show their alerts through `alerts`, read
    // and write the user's settings in `settings` and send usage events to
    // `analytics` (the application's), which all outlive them.
    XSDocument(AlertPresenter& alerts, AppSettings& settings, QMRAnalytics& analytics, QObject* parent = nullptr);
    ~XSDocument() override;

    AlertPresenter& alerts() const { return m_alerts; }
    AppSettings& settings() const { return m_settings; }
    QMRAnalytics& analytics() const { return m_analytics; }

    // ---- The window ----
    // Builds the window of a document (a top-level widget, not yet shown). The
    // factory calls document.windowControllerDidLoadNib() once the window's
    // tree exists. Without a factory a document has no window.
    using WindowFactory = std::function<QWidget*(XSDocument& document)>;

    // Makes the window once (through the factory); later calls do nothing.
    void makeWindowControllers(const WindowFactory& factory);
    // Shows and raises the window.
    void showWindows();
    QWidget* window() const { return m_window; }
    // Called by the window when its view tree is ready: from then on the
    // design's changes mark the document as edited. The window's views follow
    // the design themselves (its change signals).
    void windowControllerDidLoadNib();
    // The dialogs of the window that shows this document, which the save
    // dialog and the close prompt are asked of; set by the window, cleared
    // (null) when they go. Without them the document has no save dialog, and
    // an edited document may close without being asked about (it has no
    // window to save from).
    void setDialogs(DocumentDialogs* dialogs) { m_dialogs = dialogs; }
    DocumentDialogs* dialogs() const { return m_dialogs; }

    // ---- The design and its photo ----
    GMTemplatePtr docTemplate() const { return m_docTemplate; }
    bool isDefaultImage() const { return m_isDefaultImage; }

    // Loads the photo of an opened file into the design. False with the error
    // "Image could not be opened" when the file yields no image; the document
    // is then unchanged.
    //
    // Photos load without holding the window: the design takes the photo's
    // size from the file's header at once, and workers decode its pixels (a
    // rendition for the screen first, then the whole photo). Saves, prints
    // and shares started meanwhile are made from the whole photo on their
    // workers: a JPEG's bands are drawn as its rows arrive, other pictures
    // are waited for. When the whole photo cannot be decoded after all, the user is
    // told why ("Image could not be opened"), and the document returns to the
    // photo it showed before (its file, flags and edited state too); a
    // document that had none closes, or shows the start-up photo when it is
    // the only one.
    bool readFromURL(const QUrl& url, GMError* error = nullptr);
    // Loads the bundle's "Startup_image.jpg": the document then shows the
    // start-up photo and has no file URL.
    bool readStartupImage(GMError* error = nullptr);
    // Makes the file the design's photo; false (nothing changed) when it does
    // not load, with the reason (a sentence naming the file) in *error (see
    // readFromURL for a photo whose pixels fail later).
    bool importImage(const QUrl& url, QString* error = nullptr);
    // True while the photo's pixels are still being decoded.
    bool isPhotoLoading() const;
    // The largest size (device pixels) the window may show the photo at,
    // asked when a photo is opened so its screen rendition has all the
    // pixels the window shows; without one (or before the window is laid
    // out) the screen's size counts. Set by the window.
    void setPhotoViewSizeProvider(std::function<QSize()> provider) { m_photoViewSize = std::move(provider); }
    const std::function<QSize()>& photoViewSizeProvider() const { return m_photoViewSize; }
    // Takes over another design's frames, overlays, shadow and crops, keeping
    // this photo.
    void replaceTemplateWith(const GMTemplatePtr& other);

    // ---- File and edited state ----
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url);
    QString fileType() const { return m_fileType; }
    // The file's name, or "Untitled".
    QString displayName() const;
    bool isDocumentEdited() const { return m_changeCount != 0; }
    enum class ChangeType { Done, Cleared };
    void updateChangeCount(ChangeType change);

    // ---- Formats, names and extensions ----
    // Columns of the table of export formats (ExportFormat.h) by format
    // index; an index no row has reads as JPEG without an extension.
    static QString formatUTIFromFormatIndex(qint64 index);
    static QString formatNameFromFormatIndex(qint64 index);
    static QString exportExtensionFromIndex(qint64 index);
    static QStringList formatExtensionsFromIndex(qint64 index);
    // The extension of the user's preferred format ("OutputImageFormat").
    static QString exportExtensionFromPreferences(const AppSettings& settings);
    // The export file name for a path or file name: its base with the user's
    // prefix or suffix, plus the preferred extension when asked.
    static QString createExportFileName(const AppSettings& settings, const QString& path, bool addExtension);
    // The name the save dialog proposes for this document.
    QString proposedSaveFileName();
    // The folder the save dialog opens in.
    QString proposedSaveFolder() const;

    // ---- Saving ----
    // The export options (made on first use, kept for the document's life).
    GMSavePanelAccessoryViewController* savePanelAccessoryViewController();
    // Sets up a save dialog that the window made (its file types already
    // following the export options, whose view it shows): the options from
    // the user's defaults and the design, the proposed name and folder; the
    // estimate stops when the dialog closes. Always true.
    bool prepareSavePanel(QFileDialog* panel);
    // The dialog while it is open (null otherwise).
    QFileDialog* savePanel() const { return m_savePanel; }

    using SaveCompletion = std::function<void(bool saved)>;
    // The menu save: asks the window for the save dialog (window-modal) and,
    // once a file is chosen, writes it; the completion gets whether a file was
    // written (false for a cancelled dialog, a failed save, or a document
    // without a window's dialogs).
    void runSavePanel(SaveCompletion completion = {});
    // Remembers the file's folder as the last save folder, then writes it.
    void saveToURL(const QUrl& url, SaveCompletion completion = {});
    // Renders the design at the export options' size and writes it in their
    // format. A failure is shown with the path and its cause.
    void writeToURL(const QUrl& url, SaveCompletion completion = {});
    // The drag-out save: renders at the size (a zero size means the cropped
    // photo's size) and writes the format. Failures are not shown.
    void saveToURL(const QUrl& url, const QSizeF& size, qint64 formatIndex, SaveCompletion completion = {});
    // True while a save renders or writes; the window cannot close meanwhile.
    bool isSaving() const { return m_saving; }

    // ---- Closing ----
    // Decides whether the document may close: at once when it has no unsaved
    // changes; otherwise after asking the window's dialogs Save / Cancel /
    // Don't Save, where Save opens the save dialog and answers once the save
    // ends. Never while a save runs. Calls done exactly once (possibly inside
    // this call).
    void canCloseDocument(std::function<void(bool shouldClose)> done);
    // Closes the window and removes the document without asking.
    void close();

    // ---- Printing ----
    // Renders the framed picture at its original size off the main thread,
    // selection hidden, and paints it onto one page of the printer, fitted
    // to the page, scaled by the factor (0 < scale <= 1) and centred. The
    // completion gets whether a page was printed.
    void printWithPrinter(std::shared_ptr<QPrinter> printer, double scale = 1.0,
                          std::function<void(bool printed)> completion = {});
    // The printer settings the print dialog edits.
    static QPrinter& sharedPrinter();
    // The page set-up of this document (paper, orientation, margins): chosen
    // in the page set-up panel or the print dialog, and handed to the printer.
    // Until one is chosen, the shared printer's.
    QPageLayout pageLayout() const;
    void setPageLayout(const QPageLayout& layout) { m_pageLayout = layout; }

    // ---- The design report ----
    // Opens what the document made for the user (the design report) in the
    // desktop's application; its controller hands it the application's. The
    // desktop's (QDesktopServices) when none is given.
    void setURLOpener(std::function<bool(const QUrl& url)> opener) { m_urlOpener = std::move(opener); }

public slots:
    // Menu actions.
    void saveDocument();          // the save dialog
    void saveDocumentAs();        // the same: every save exports
    void printDocument();         // asks the window for the print dialog (printPanelRequested), then printWithPrinter
    void runPageLayout();         // asks the window for the page set-up panel (pageLayoutPanelRequested)
    void generateDesignReport();  // the design report, made on a worker and opened in the PDF viewer
    void performClose();          // close the window, asking first when edited

signals:
    void displayNameChanged(const QString& name);
    void fileURLChanged(const QUrl& url);
    void documentEditedChanged(bool edited);
    void defaultImageChanged(bool isDefaultImage);
    void savingChanged(bool saving);
    // The photo was replaced (by an open, a drop or the replace action).
    void imageImported();
    // The photo's whole pixels arrived, or the photo could not be loaded
    // (the document has then gone back to its photo before, or closes).
    void photoLoadingFinished(bool loaded);
    // A render of the window's own (the design report) started or ended:
    // the window shows its busy overlay meanwhile.
    void busyRenderingChanged(bool busy);
    // Emitted once, as the document closes, before its window goes.
    void documentWillClose(XSDocument* document);
    // The user asked to print (never while a save runs): the window shows
    // the print dialog, which prints with printWithPrinter.
    void printPanelRequested();
    // The user asked for the page set-up: the window shows the panel, whose
    // choice comes back through setPageLayout.
    void pageLayoutPanelRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markAsDirty();
    void updateWindowTitle();
    // What a photo that fails to load returns the document to.
    struct PhotoBefore {
        std::shared_ptr<GMImageLayer> layer;
        QUrl fileURL;
        QString fileType;
        bool isDefaultImage = false;
        qint64 changeCount = 0;
    };
    bool loadPhoto(const QString& path, QString* error);
    // What every import does once the design has its new photo.
    bool importImageSteps(const QUrl& url);
    QSize photoScreenSize() const;
    void watchPhotoLoad(const std::shared_ptr<GMImageLayer>& layer, std::optional<PhotoBefore> before);
    void photoFailedToLoad(const QString& error, const std::optional<PhotoBefore>& before);
    void sendLoadedImageEvent(const QUrl& url);
    struct RenderJob;
    void runRender(const RenderJob& job);
    void setSaving(bool saving);
    void presentSaveError(const QString& path, const QString& cause);

    AlertPresenter& m_alerts;
    AppSettings& m_settings;
    QMRAnalytics& m_analytics;
    GMTemplatePtr m_docTemplate;
    bool m_isDefaultImage = false;
    QUrl m_fileURL;
    QString m_fileType;
    qint64 m_changeCount = 0;
    bool m_observing = false;
    bool m_saving = false;
    bool m_closed = false;
    bool m_closeRequested = false;
    QPointer<QWidget> m_window;
    GMSavePanelAccessoryViewController* m_accessory = nullptr;
    QPointer<QFileDialog> m_savePanel;
    DocumentDialogs* m_dialogs = nullptr;
    std::function<QSize()> m_photoViewSize;
    std::function<bool(const QUrl&)> m_urlOpener;
    // While a photo loads: the photo before it (none for a document that had none).
    bool m_photoLoading = false;
    bool m_reportRunning = false;
    std::optional<PhotoBefore> m_photoBefore;
    std::optional<QPageLayout> m_pageLayout;
};

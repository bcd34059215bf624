/*
 * Keeps the list of open documents and carries out opening, reviewing and closing them. A new
 * document is made with the application's settings and reads its photo first; adoptDocument() then
 * lists it and has its window made. The list and the current document are QPointers, so a document
 * destroyed elsewhere reads as null. Failures to open go back to the caller as a GMError, and
 * openFiles() turns them into alerts.
 */
#include "GMDocumentController.h"

#include "AlertPresenter.h"
#include "XSDocument.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QWidget>

namespace {

// Not an owner: the application object owns the controller, whose destructor clears this.
GMDocumentController* g_shared = nullptr;

} // namespace

GMDocumentController* GMDocumentController::sharedDocumentController()
{
    // qApp becomes the parent and later deletes the controller, so the application object must
    // exist before the first call.
    if (!g_shared)
        g_shared = new GMDocumentController(qApp);
    return g_shared;
}

GMDocumentController::GMDocumentController(QObject* parent) : QObject(parent) {}

GMDocumentController* GMDocumentController::controllerOfDocument(const XSDocument* document)
{
    // Relies on makeDocument() passing the controller as parent. A parent of another type gives
    // null.
    return document ? qobject_cast<GMDocumentController*>(document->parent()) : nullptr;
}

GMDocumentController::~GMDocumentController()
{
    if (g_shared == this)
        g_shared = nullptr;
    // Widgets go before the application object does; after it, the dialog is left.
    if (QCoreApplication::instance())
        delete m_openPanel;
}

QList<XSDocument*> GMDocumentController::documents() const
{
    // Destroyed documents leave null entries until the next removal, so they are skipped. The
    // result is a separate list, which callers can loop over while documents leave m_documents.
    QList<XSDocument*> list;
    for (const QPointer<XSDocument>& document : m_documents) {
        if (document)
            list.append(document);
    }
    return list;
}

XSDocument* GMDocumentController::currentDocument() const
{
    // A current document that is no longer listed does not count. The last one added then stands
    // in, without m_current being changed.
    if (m_current && m_documents.contains(m_current))
        return m_current;
    const QList<XSDocument*> list = documents();
    return list.isEmpty() ? nullptr : list.last();
}

void GMDocumentController::setCurrentDocument(XSDocument* document)
{
    // Activating the same window again emits nothing.
    if (m_current == document)
        return;
    m_current = document;
    emit currentDocumentChanged(document);
}

XSDocument* GMDocumentController::documentForURL(const QUrl& url) const
{
    // The canonical path resolves symbolic links, so two routes to one file match. It is empty for
    // a file that does not exist, and for a URL that is not local.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return nullptr;
    for (XSDocument* document : documents()) {
        if (!document->isDefaultImage() && document->fileURL().isLocalFile()
            && QFileInfo(document->fileURL().toLocalFile()).canonicalFilePath() == path)
            return document;
    }
    return nullptr;
}

void GMDocumentController::addDocument(XSDocument* document)
{
    // A repeated add is ignored, so documentAdded is not emitted twice for a listed document.
    if (!document || m_documents.contains(document))
        return;
    m_documents.append(document);
    emit documentAdded(document);
}

void GMDocumentController::removeDocument(XSDocument* document)
{
    const bool wasCurrent = m_current == document;
    // A document that is not listed ends here, so a second removal emits no signals.
    if (!m_documents.removeAll(document))
        return;
    // Entries of destroyed documents go too; left in, they would keep the list from counting as
    // empty below.
    m_documents.removeAll(nullptr);
    if (wasCurrent) {
        // Cleared before the signal, so that currentDocument() gives the newest remaining document
        // or null.
        m_current = nullptr;
        emit currentDocumentChanged(currentDocument());
    }
    emit documentRemoved(document);
    // Tested after documentRemoved: a document added by a directly connected slot keeps this
    // signal from being sent.
    if (m_documents.isEmpty())
        emit lastDocumentClosed();
}

void GMDocumentController::setWindowFactory(WindowFactory factory)
{
    m_windowFactory = std::move(factory);
}

void GMDocumentController::setURLOpener(URLOpener opener)
{
    m_urlOpener = std::move(opener);
}

XSDocument* GMDocumentController::makeDocument()
{
    Q_ASSERT_X(m_settings && m_analytics, "GMDocumentController", "documents need the application's settings");
    // The controller is the parent, so it deletes its documents with itself and
    // controllerOfDocument() can find it.
    auto* document = new XSDocument(alerts(), *m_settings, *m_analytics, this);
    document->setURLOpener(m_urlOpener);
    return document;
}

XSDocument* GMDocumentController::adoptDocument(XSDocument* document, bool display)
{
    // Listed first, so documentAdded goes out before makeWindowControllers() is called.
    addDocument(document);
    document->makeWindowControllers(m_windowFactory);
    if (display)
        document->showWindows();
    return document;
}

XSDocument* GMDocumentController::openUntitledDocumentAndDisplay(bool display, GMError* error)
{
    XSDocument* document = makeDocument();
    // Read before adopting, so a failure needs just the delete: adoptDocument() has not run.
    if (!document->readStartupImage(error)) {
        delete document;
        return nullptr;
    }
    return adoptDocument(document, display);
}

XSDocument* GMDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, GMError* error)
{
    // importImage() gives a bare reason; this supplies the domain, code and description around it.
    const GMError cannotOpen{GMError::kGildmarkDomain, 1, tr("Image could not be opened"), {}};
    XSDocument* current = currentDocument();
    // A start-up document that is being saved is not reused; the file then goes on to the cases
    // below.
    if (current && current->isDefaultImage() && !current->isSaving()) {
        // The start-up photo gives way to the first photo the user opens.
        QString reason;
        if (!current->importImage(url, &reason)) {
            if (error)
                *error = GMError{cannotOpen.domain, cannotOpen.code, cannotOpen.localizedDescription, reason};
            return nullptr;
        }
        if (display)
            current->showWindows();
        return current;
    }
    // Checked after the start-up case: a file open in another document is still imported into the
    // current one when that shows the start-up photo.
    if (XSDocument* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    XSDocument* document = makeDocument();
    // Its window is made once the photo is read: until then the current
    // window tells how large a window shows a photo on this screen.
    if (current)
        document->setPhotoViewSizeProvider(current->photoViewSizeProvider());
    if (!document->readFromURL(url, error)) {
        delete document;
        return nullptr;
    }
    return adoptDocument(document, display);
}

void GMDocumentController::presentOpenError(const QString& path, const GMError& error)
{
    AlertPresenter::Alert alert = AlertPresenter::alertForError(error);
    if (alert.message.isEmpty())
        alert.message = tr("It is not a picture this application can read.");
    alert.subject = path;
    // Several files handed over at once (or one after another while the
    // alert is up) are told about in one alert.
    alert.mergedTitle = tr("%1 files could not be opened");
    alerts().show(alert);
}

void GMDocumentController::openFiles(const QStringList& paths)
{
    if (paths.isEmpty()) {
        if (XSDocument* document = currentDocument()) {
            document->showWindows();
        } else {
            GMError error;
            if (!openUntitledDocumentAndDisplay(true, &error))
                alerts().presentError(error);
        }
        return;
    }
    // A failure is reported and the loop goes on, so one unreadable file does not hold back the
    // rest.
    for (const QString& path : paths) {
        GMError error;
        // A relative path is resolved against the process's working directory before it becomes a
        // URL.
        if (!openDocumentWithContentsOfURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), true, &error))
            presentOpenError(path, error);
    }
}

QStringList GMDocumentController::openPanelNameFilters()
{
    QStringList patterns;
    const QMimeDatabase mimes;
    QStringList mimeTypes;
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        mimeTypes << QString::fromLatin1(type);
    // Added by hand, since the installed image readers need not list PDF.
    mimeTypes << QStringLiteral("application/pdf");
    for (const QString& name : mimeTypes) {
        for (const QString& pattern : mimes.mimeTypeForName(name).globPatterns()) {
            // Several types can share a pattern; it goes in once, at its first place.
            if (!patterns.contains(pattern))
                patterns << pattern;
        }
    }
    // The dialog reads the patterns from the parentheses, separated by spaces, as in "(*.png
    // *.jpg)".
    return {tr("Images and PDF (%1)").arg(patterns.join(QLatin1Char(' '))), tr("All files (*)")};
}

bool GMDocumentController::hasEditedDocuments() const
{
    for (XSDocument* document : documents()) {
        if (document->isDocumentEdited())
            return true;
    }
    return false;
}

bool GMDocumentController::isSavingAny() const
{
    for (XSDocument* document : documents()) {
        if (document->isSaving())
            return true;
    }
    return false;
}

void GMDocumentController::reviewUnsavedDocuments(std::function<void(bool mayClose)> done)
{
    // One document at a time; an answer may come later (after a save dialog).
    struct Review : std::enable_shared_from_this<Review> {
        // QPointers, because a waiting document can be destroyed while the user answers for
        // another.
        QList<QPointer<XSDocument>> pending;
        std::function<void(bool)> done;
        void next()
        {
            while (!pending.isEmpty() && !pending.first())
                pending.removeFirst();
            if (pending.isEmpty()) {
                // Reached at once when no document needs asking, so done can run before
                // reviewUnsavedDocuments() returns.
                done(true);
                return;
            }
            QPointer<XSDocument> document = pending.takeFirst();
            document->showWindows();
            // The captured shared pointer keeps the review alive after the function has returned.
            // A yes goes on to the next document; a no reports false and leaves the rest unasked.
            document->canCloseDocument([self = shared_from_this()](bool mayClose) {
                if (mayClose)
                    self->next();
                else
                    self->done(false);
            });
        }
    };
    auto review = std::make_shared<Review>();
    review->done = std::move(done);
    for (XSDocument* document : documents()) {
        // A document still being saved is asked too, even when it has no edits. The set is fixed
        // here: one edited later in the review is not added.
        if (document->isDocumentEdited() || document->isSaving())
            review->pending.append(document);
    }
    review->next();
}

void GMDocumentController::closeAllDocuments()
{
    // documents() returns its own list, so a document taken out by close() does not disturb the
    // loop.
    for (XSDocument* document : documents())
        document->close();
}

void GMDocumentController::setLastDocumentCloseHandler(LastDocumentCloseHandler handler)
{
    m_lastDocumentCloseHandler = std::move(handler);
}

void GMDocumentController::askWhetherLastDocumentMayClose(std::function<void(bool mayClose)> decided) const
{
    // The handler may answer after this returns, so callers must carry on inside decided.
    if (m_lastDocumentCloseHandler)
        m_lastDocumentCloseHandler(std::move(decided));
    else
        decided(true);
}

void GMDocumentController::newDocument()
{
    GMError error;
    if (!openUntitledDocumentAndDisplay(true, &error))
        alerts().presentError(error);
}

void GMDocumentController::openDocument()
{
    // One dialog serves every open and is shown again each time. Qt's file dialog writes its own settings to disk when it
    // is destroyed (synced under a lock file: a tenth of a second on a busy
    // disk), which would hold up the main thread just as the chosen photo opens.
    if (m_openPanel && m_openPanel->isVisible()) {
        // An open dialog is just brought forward; going on would change its folder under the user.
        m_openPanel->raise();
        m_openPanel->activateWindow();
        return;
    }
    if (!m_openPanel) {
        m_openPanel = new QFileDialog(nullptr, tr("Open"));
        m_openPanel->setFileMode(QFileDialog::ExistingFiles);
        m_openPanel->setAcceptMode(QFileDialog::AcceptOpen);
        m_openPanel->setNameFilters(openPanelNameFilters());
        // Connected once, where the dialog is made. Connecting at each showing would open the
        // chosen files several times over.
        connect(m_openPanel, &QFileDialog::filesSelected, this, [this](const QStringList& files) { openFiles(files); });
        // Its settings are written once, as the application quits.
        connect(qApp, &QCoreApplication::aboutToQuit, m_openPanel, &QObject::deleteLater);
        // Closed, it lets go of the window it showed over, so it outlives that window.
        connect(m_openPanel, &QDialog::finished, this, [this] {
            // Queued, so the dialog leaves its parent after the closing has run its course. By
            // then it may be showing again, hence the visibility test, or be destroyed, which the
            // captured QPointer shows as null. As a child it would be deleted with the window.
            QMetaObject::invokeMethod(this, [panel = m_openPanel] {
                if (panel && !panel->isVisible())
                    panel->setParent(nullptr, panel->windowFlags());
            }, Qt::QueuedConnection);
        });
    }
    XSDocument* current = currentDocument();
    QWidget* window = current ? current->window() : nullptr;
    // The flags are passed along because setParent() with a parent alone would drop the window
    // type and embed the dialog in the window.
    if (m_openPanel->parentWidget() != window)
        m_openPanel->setParent(window, m_openPanel->windowFlags());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Each showing starts in the pictures folder; without one, the dialog keeps the folder it had.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        m_openPanel->setDirectory(pictures);
    m_openPanel->open();
}

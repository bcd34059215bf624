#include "QMUpdoraWindowController.h"

#include "URLLoading.h"
#include "ViewExtras.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// A browser that fetches nothing: every image, style sheet or other resource
// the page names stays empty.
class OfflineBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

QMUpdoraWindowController::QMUpdoraWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("QMUpdoraWindow"));
    setWindowTitle(tr("Gildmark News"));
    qm_closeWithKeys(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    auto* browser = new OfflineBrowser(this);
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setFrameShape(QFrame::NoFrame);
    browser->setUndoRedoEnabled(false);
    connect(browser, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openLink(url); });
    m_webView = browser;
    layout->addWidget(browser, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setContentsMargins(10, 0, 10, 0);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(buttons);
    resize(560, 520);
}

QMUpdoraWindowController::~QMUpdoraWindowController() = default;

bool QMUpdoraWindowController::openLink(const QUrl& url)
{
    if (!URLLoading::isHTTPURL(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void QMUpdoraWindowController::showWindow()
{
    if (!isVisible())
        qm_centerOnPrimaryScreen(this);
    show();
    raise();
    activateWindow();
}

void QMUpdoraWindowController::displayHTML(const QString& html)
{
    m_webView->setHtml(html);
    m_webView->document()->setDocumentMargin(16);
}

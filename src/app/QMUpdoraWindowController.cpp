#include "QMUpdoraWindowController.h"

#include "URLLoading.h"
#include "ViewExtras.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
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
    // The page's notice padding as margins, which the text view does lay out
    // (it lays out padding only in table cells).
    browser->document()->setDefaultStyleSheet(QStringLiteral("div.updora { margin-left: 28px; margin-right: 28px; }"));
    QPalette colours = browser->palette();
    colours.setColor(QPalette::Dark, QColor(0x99, 0x99, 0x99));
    browser->setPalette(colours);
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
    QTextDocument* page = m_webView->document();
    page->setDocumentMargin(16);
    // The text view draws no block borders: each notice's title gets its rule
    // below from the ruler a block can carry, drawn in the palette's dark grey.
    QTextCursor cursor(page);
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2)
            continue;
        QTextBlockFormat format;
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(format);
    }
}

#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QUrl;

// The news window: one page of notices, shown by a text browser that runs no
// script and loads nothing (no images, no style sheets, no frames). A link
// opens in the desktop's browser, and only an http or https one.
class QMUpdoraWindowController : public QWidget {
    Q_OBJECT
public:
    explicit QMUpdoraWindowController(QWidget* parent = nullptr);
    ~QMUpdoraWindowController() override;

    void showWindow();
    void displayHTML(const QString& html);
    QTextBrowser* webView() const { return m_webView; }

    // Opens the address with the desktop when it is http or https; answers whether it did.
    static bool openLink(const QUrl& url);

private:
    QTextBrowser* m_webView = nullptr;
};

/*
 * Keeps one font dialog and passes its choices to a text view. orderFrontForTextView records the
 * target and loads the font at its cursor; a choice then returns through currentFontChanged to
 * applyFont, which merges it into the target's format. Dialog and target are held weakly, so
 * either may go first.
 */
#include "GMFontPanel.h"

#include "AttributedTextDocument.h"

#include <QApplication>
#include <QFontDialog>
#include <QTextEdit>

GMFontPanel& GMFontPanel::shared()
{
    static GMFontPanel* panel = [] {
        auto* made = new GMFontPanel;
        made->setParent(qApp);
        return made;
    }();
    return *panel;
}

GMFontPanel::~GMFontPanel()
{
    // The dialog has no parent, so it is deleted here; the pointer is null if it was never made.
    delete m_dialog.data();
}

QFontDialog* GMFontPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QFontDialog;
        m_dialog->setWindowTitle(tr("Fonts"));
        m_dialog->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        m_dialog->setModal(false);
        m_dialog->setWindowFlag(Qt::Tool);
        connect(m_dialog, &QFontDialog::currentFontChanged, this, [this](const QFont& font) {
            if (!m_settingFont)
                applyFont(font);
        });
    }
    return m_dialog;
}

bool GMFontPanel::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

void GMFontPanel::orderFrontForTextView(QTextEdit* textView)
{
    m_target = textView;
    QFontDialog* panel = dialog();
    if (textView) {
        const TextRun run =
            AttributedTextDocument::runForFormat(textView->textCursor().charFormat(), QString());
        const TextFont font = run.font.value_or(TextFont::defaultFont());
        QFont shown = font.toQFont();
        shown.setHintingPreference(QFont::PreferDefaultHinting);
        // setCurrentFont can emit currentFontChanged; without the flag, merely showing the panel
        // would write the font back into the text.
        m_settingFont = true;
        panel->setCurrentFont(shown);
        m_settingFont = false;
    }
    panel->show();
    panel->raise();
}

void GMFontPanel::applyFont(const QFont& font)
{
    if (!m_target)
        return;
    TextRun run;
    run.font = AttributedTextDocument::textFontFromQFont(font);
    QTextCharFormat format = AttributedTextDocument::formatForRun(run);
    m_target->mergeCurrentCharFormat(format);
}

#pragma once

#include <QObject>
#include <QPointer>

class QFontDialog;
class QTextEdit;

// The one font panel the text views of every window share: a non-modal font
// dialog whose choice goes to the selection (or the typing) of the text view
// that last brought it to the front. Font sizes are pixel sizes, as
// everywhere in the program's text. Main thread only.
class GMFontPanel : public QObject {
    Q_OBJECT
public:
    static GMFontPanel& shared();
    ~GMFontPanel() override;

    QFontDialog* dialog();
    bool isVisible() const;
    QTextEdit* target() const { return m_target; }
    // Shows the panel for the text view, with the font at its cursor.
    void orderFrontForTextView(QTextEdit* textView);
    // Applies a font to the target's selection (as a choice in the panel does).
    void applyFont(const QFont& font);

private:
    GMFontPanel() = default;

    QPointer<QFontDialog> m_dialog;
    QPointer<QTextEdit> m_target;
    bool m_settingFont = false;
};

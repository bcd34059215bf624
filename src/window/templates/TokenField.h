#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCompleter;
class QLineEdit;
class QMenu;
class QStringListModel;

// A field of tokens: words shown as rounded chips, followed by a line where
// the next one is typed. Return, a comma or the field losing the keyboard
// focus turns the typed text into a token; Backspace on an empty line removes
// the last token; Escape drops what was typed. Completions come from the
// owner as the user types and are shown as they are given (the owner decides
// how they match). A token may have a menu, which a click on the chip opens.
//
// Read-only, the field shows its tokens and takes neither typing nor menus.
class TokenField : public QWidget {
    Q_OBJECT
public:
    explicit TokenField(QWidget* parent = nullptr);
    ~TokenField() override;

    // The tokens in the order shown.
    QStringList tokens() const { return m_tokens; }
    // Replaces the tokens and drops any typed text; sends no signal.
    void setTokens(const QStringList& tokens);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    // The completions offered for the text typed so far (called on each edit).
    using CompletionProvider = std::function<QStringList(const QString& typed)>;
    void setCompletionProvider(CompletionProvider provider) { m_completions = std::move(provider); }
    // The menu of a token, made anew on each request; null for none. The
    // field deletes a menu it showed once it closes.
    using MenuProvider = std::function<QMenu*(const QString& token)>;
    void setMenuProvider(MenuProvider provider) { m_menus = std::move(provider); }
    // The menu the token would show now (null for none); the caller owns it.
    QMenu* menuForToken(int index) const;

    // Turns the typed text into a token, as Return does.
    void commitTypedText();

    // Geometry in the field's coordinates.
    QRect tokenRect(int index) const;
    int tokenAt(const QPoint& point) const; // -1 outside every chip

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QCompleter* completer() const { return m_completer; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user added or removed a token.
    void editingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutTokens();
    void typedTextEdited(const QString& text);
    void completionChosen(const QString& text);
    void removeLastToken();
    void showMenu(int index, const QPoint& globalPosition);
    bool hasMenus() const;
    int chipHeight() const;

    QStringList m_tokens;
    QList<QRect> m_tokenRects;
    bool m_editable = true;
    QLineEdit* m_lineEdit = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    CompletionProvider m_completions;
    MenuProvider m_menus;
    QPointer<QMenu> m_openMenu;
};

#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QStringList>

class QMenu;

// A text field for searching, with a clear button and, at its leading edge, a
// button that opens the search menu: the entries of a template menu given by
// the owner (search categories...), with the recent searches filled in. The
// template's entries are told apart by their tag (QAction::data() as an int):
// - kRecentsTitleTag: shown only while there are recent searches (the title
//   "Recent Searches" and the separator before it);
// - kRecentsListTag: where the recent searches are listed;
// - kClearRecentsTag: clears them; shown only while there are some.
// Every other entry is shown as it is, and its action goes to the owner.
//
// The field sends searchTextChanged on every change of its text (typing,
// clearing, a recent search chosen). A search becomes a recent one when the
// user presses Return or leaves the field; the recents last for the session.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kRecentsTitleTag = 1000;
    static constexpr int kRecentsListTag = 1001;
    static constexpr int kClearRecentsTag = 1002;
    static constexpr int kMaximumRecents = 10;

    explicit SearchField(QWidget* parent = nullptr);
    ~SearchField() override;

    static int tagOf(const QAction* entry);
    static void setTag(QAction* entry, int tag);

    // The template's entries; the field does not own the menu.
    void setSearchMenuTemplate(QMenu* menu);
    QMenu* searchMenuTemplate() const;
    // The menu as the button would open it now; the caller owns it.
    QMenu* makeSearchMenu(QWidget* parent = nullptr);
    void setMenuButtonIcon(const QIcon& icon);

    QStringList recentSearches() const { return m_recents; }
    void noteRecentSearch(const QString& text);
    void clearRecentSearches() { m_recents.clear(); }

signals:
    void searchTextChanged(const QString& text);

private:
    void showSearchMenu();

    QPointer<QMenu> m_template;
    QPointer<QMenu> m_openMenu;
    QAction* m_menuButton = nullptr;
    QStringList m_recents;
};

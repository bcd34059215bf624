/*
 * Extends a line edit with a popup menu that is rebuilt from the template at each opening, so it
 * reflects the recent searches of that moment. Finished edits and chosen recents both pass through
 * noteRecentSearch(), which keeps the list trimmed, free of repeats and newest first.
 */
#include "SearchField.h"

#include <QMenu>

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    m_menuButton = addAction(QIcon(), QLineEdit::LeadingPosition);
    m_menuButton->setToolTip(tr("Search options"));
    connect(m_menuButton, &QAction::triggered, this, &SearchField::showSearchMenu);
    connect(this, &QLineEdit::textChanged, this, &SearchField::searchTextChanged);
    // Return and a later loss of focus can both report the same text; noteRecentSearch() absorbs
    // the repeat.
    connect(this, &QLineEdit::editingFinished, this, [this] { noteRecentSearch(text()); });
}

SearchField::~SearchField()
{
    if (m_openMenu)
        m_openMenu->close();
}

int SearchField::tagOf(const QAction* entry)
{
    // An entry without data gives 0, which matches no special tag and is therefore shown as it is.
    return entry ? entry->data().toInt() : 0;
}

void SearchField::setTag(QAction* entry, int tag)
{
    if (entry)
        entry->setData(tag);
}

void SearchField::setSearchMenuTemplate(QMenu* menu)
{
    m_template = menu;
}

QMenu* SearchField::searchMenuTemplate() const
{
    return m_template;
}

void SearchField::setMenuButtonIcon(const QIcon& icon)
{
    m_menuButton->setIcon(icon);
}

void SearchField::noteRecentSearch(const QString& text)
{
    const QString search = text.trimmed();
    if (search.isEmpty())
        return;
    // Removing before prepending moves a repeated search to the front: a, b, c becomes c, a, b
    // after c.
    m_recents.removeAll(search);
    m_recents.prepend(search);
    while (m_recents.size() > kMaximumRecents)
        m_recents.removeLast();
}

QMenu* SearchField::makeSearchMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (!m_template)
        return menu;
    const bool recents = !m_recents.isEmpty();
    for (QAction* entry : m_template->actions()) {
        switch (tagOf(entry)) {
        case kRecentsTitleTag:
            if (recents)
                menu->addAction(entry);
            break;
        case kClearRecentsTag:
            if (recents) {
                // A new action is made because connecting the template's own would add another
                // connection at each opening.
                QAction* item = menu->addAction(entry->text());
                connect(item, &QAction::triggered, this, &SearchField::clearRecentSearches);
            }
            break;
        case kRecentsListTag:
            for (const QString& search : m_recents) {
                QAction* item = menu->addAction(search);
                // The text is captured by value, since noteRecentSearch() reorders the list it
                // came from.
                connect(item, &QAction::triggered, this, [this, search] {
                    setText(search);
                    noteRecentSearch(search);
                });
            }
            break;
        default:
            menu->addAction(entry);
        }
    }
    return menu;
}

void SearchField::showSearchMenu()
{
    QMenu* menu = makeSearchMenu(this);
    // popup() returns at once, so the menu deletes itself on closing and the QPointer then becomes
    // null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_openMenu = menu;
    menu->popup(mapToGlobal(rect().bottomLeft()));
}

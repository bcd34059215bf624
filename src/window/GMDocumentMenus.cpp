/*
 * Turns one static table of rows into the menu bar of a document window. buildMenuBar() walks the
 * rows in order, finds or creates the menu each row names, and adds a separator or an action to
 * it. Actions carry a name rather than a slot, and ActionRouter connects that name with whoever
 * handles it. Titles stay untranslated in the table and are translated while the bar is built, so
 * menus are looked up by their translated title without the '&'.
 */
#include "GMDocumentMenus.h"

#include "ActionRouter.h"
#include "AppDelegate.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The context string has to match the one in the translation files. translate() reads the source
// text as UTF-8, which the '…' in the titles needs.
QString tr(const char* text)
{
    return QCoreApplication::translate("GMDocumentMenus", text);
}

} // namespace

// Built on the first call and shared by later ones. Row order is menu order: a menu appears where
// its first row stands, and its items follow in the order of their rows.
const std::vector<GMDocumentMenus::Item>& GMDocumentMenus::items()
{
    // '&' marks each title's mnemonic (Alt+letter on a menu title, the letter
    // alone in an open menu); no two in one menu, nor two titles, share one.
    static const std::vector<Item> table = {
        {"&File", "&New", QKeySequence::New, "newDocument"},
        {"&File", "&Open…", QKeySequence::Open, "openDocument"},
        {"&File", "-", {}, ""},
        {"&File", "&Close", QKeySequence(QStringLiteral("Ctrl+W")), "performClose"},
        {"&File", "&Save…", QKeySequence::Save, "saveDocument"},
        {"&File", "Save &As…", QKeySequence(QStringLiteral("Ctrl+Shift+S")), "saveDocumentAs"},
        {"&File", "S&hare…", QKeySequence(QStringLiteral("Ctrl+Alt+S")), "shareDesign"},
        {"&File", "-", {}, ""},
        {"&File", "Page Set&up…", QKeySequence(QStringLiteral("Ctrl+Shift+P")), "runPageLayout"},
        {"&File", "&Print…", QKeySequence::Print, "printDocument"},
        {"&File", "-", {}, ""},
        // The desktop's own key for preferences (where it has one) and Ctrl+,.
        {"&File", "Pr&eferences…", QKeySequence::Preferences, "showPreferences", QKeySequence(QStringLiteral("Ctrl+,"))},
        {"&File", "-", {}, ""},
        {"&File", "&Quit", QKeySequence(QStringLiteral("Ctrl+Q")), "terminate"},

        {"&Edit", "&Undo", QKeySequence::Undo, "undo"},
        {"&Edit", "&Redo", QKeySequence::Redo, "redo"},
        {"&Edit", "-", {}, ""},
        // The Delete key itself goes to the focused widget (the palette, a text field).
        {"&Edit", "&Delete", {}, "delete"},

        {"&Design", "&Replace Image…", QKeySequence(QStringLiteral("Ctrl+Shift+O")), "replaceImage"},
        {"&Design", "&Design Report…", QKeySequence(QStringLiteral("Ctrl+Shift+R")), "generateDesignReport"},
        {"&Design", "-", {}, ""},
        {"&Design", "&Add Design", QKeySequence(QStringLiteral("Ctrl+Shift+A")), "addButtonPressed"},
        {"&Design", "Re&move Selected", QKeySequence(QStringLiteral("Ctrl+Shift+Backspace")), "removeButtonPressed"},

        {"&View", "&Variations", QKeySequence(QStringLiteral("Ctrl+1")), "openVariationsPanel"},
        {"&View", "&Templates", QKeySequence(QStringLiteral("Ctrl+2")), "openTemplatesPanel"},
        {"&View", "&Library", QKeySequence(QStringLiteral("Ctrl+3")), "openLibraryPanel"},
        {"&View", "-", {}, ""},
        {"&View", "&Design Settings", QKeySequence(QStringLiteral("Ctrl+4")), "openDesignSettingsPanel"},
        {"&View", "La&yer Settings", QKeySequence(QStringLiteral("Ctrl+5")), "openLayerSettingsPanel"},
        {"&View", "&Overlays", QKeySequence(QStringLiteral("Ctrl+6")), "openOverlaysPanel"},
        {"&View", "-", {}, ""},
        {"&View", "&Focus on Layers", QKeySequence(QStringLiteral("Ctrl+L")), "focusOnLayers"},

        {"&Library", "&Check for Library Updates…", {}, "checkForLibraryUpdates"},
        {"&Library", "&Update Library…", {}, "updateLibrary"},
        {"&Library", "-", {}, ""},
        {"&Library", "&Frame Editor", QKeySequence(QStringLiteral("Ctrl+Shift+E")), "openFramesEditor"},
        {"&Library", "-", {}, ""},
        {"&Library", "&Save Library", QKeySequence(QStringLiteral("Ctrl+Shift+L")), "saveAction"},
        {"&Library", "&Reset Library Updates", {}, "resetLibraryUpdates"},

        {"&Help", "Gildmark &Manual", QKeySequence(QStringLiteral("F1")), "openManual"},
        {"&Help", "&Intro Guide", QKeySequence(QStringLiteral("Shift+F1")), "showIntroGuide"},
        {"&Help", "-", {}, ""},
        {"&Help", "Gildmark &Website", {}, "gotoHomepageURL"},
        {"&Help", "Gildmark on &Social Media", {}, "openProductSocialPage"},
        {"&Help", "The Ma&ker on Social Media", {}, "openMakerSocialPage"},
        {"&Help", "-", {}, ""},
        {"&Help", "Subscribe to &Newsletter…", {}, "subscribeToNewsletter"},
        {"&Help", "Re&view Gildmark…", {}, "showMASReviewDialog"},
        {"&Help", "Send &Feedback…", {}, "sendFeedback"},
        {"&Help", "Check for Gildmark &Updates…", {}, "checkUpdates"},
    };
    return table;
}

QList<QKeySequence> GMDocumentMenus::shortcuts(const Item& item)
{
    QList<QKeySequence> keys;
    // Empty and repeated keys are dropped. For the preferences row, a desktop whose standard key
    // is Ctrl+, yields that key once; a desktop without a standard key yields Ctrl+, from the
    // alternate alone. A row with neither key gives an empty list.
    for (const QKeySequence& key : {item.shortcut, item.alternate}) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QMenu* GMDocumentMenus::menuNamed(QMainWindow* window, const QString& title)
{
    if (!window)
        return nullptr;
    // text() returns a copy, so removing the '&' leaves the shown title as it is: "&File" is found
    // as "File". The title passed in must be in the current language, because the bar holds
    // translated titles. Entries of the bar that are plain actions have no menu and are skipped.
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text().remove(QLatin1Char('&')) == title)
            return action->menu();
    }
    return nullptr;
}

// Meant to run once per window: a second run would find the menus by title and append the rows to
// them again.
void GMDocumentMenus::buildMenuBar(QMainWindow* window, AppDelegate* application)
{
    if (!window)
        return;
    QMenuBar* bar = window->menuBar();
    for (const Item& item : items()) {
        const QString menuTitle = tr(item.menu);
        // Strips the '&' from a copy, since menuTitle still needs its mnemonic if the menu has to
        // be created below.
        QMenu* menu = menuNamed(window, QString(menuTitle).remove(QLatin1Char('&')));
        if (!menu) {
            menu = bar->addMenu(menuTitle);
            // Hooked up just when the menu is created, so a menu with many rows is registered once
            // and not once per row.
            ActionRouter::validateOnShow(menu, window);
        }
        // Wrapped in QLatin1String to compare the text; comparing the two const char pointers
        // would compare addresses.
        if (QLatin1String(item.title) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        QAction* action = ActionRouter::makeAction(tr(item.title), QString::fromLatin1(item.action), {}, window);
        // Set as a list because an item may have two shortcuts; an empty list leaves the action
        // without one.
        action->setShortcuts(shortcuts(item));
        menu->addAction(action);
    }
    // The admin tools add their own menu last, when admin mode is on.
    if (application)
        application->services().addAdminMenu(bar);
}

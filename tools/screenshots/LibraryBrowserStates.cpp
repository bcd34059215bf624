// The LIBRARY panel at each of its levels, in the favourites, with a tile's
// context menu and the details window.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "Frame.h"
#include "FrameSet.h"
#include "GMLibraryBrowserState.h"
#include "GMLibraryDetailsPanel.h"
#include "GMLibraryIconLoader.h"
#include "GMLibraryItemsModel.h"
#include "GMLibraryViewController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMNavigationBarView.h"
#include "ManagedObject.h"
#include "QMCollectionView.h"

#include <QCoreApplication>

namespace {

// Goes through mainLayout(), which opens the document window on first use, so a state needs no
// opening step of its own. There is no null check because a document that cannot be opened ends
// the process.
GMLibraryViewController* library(ScreenshotContext& c)
{
    return c.mainLayout()->mainSplitViewController()->libraryViewController();
}

// Waits until every tile picture of the level is drawn.
void settleIcons(ScreenshotContext& c)
{
    // The first settle lets the view lay out its tiles and ask for pictures, the loader is then
    // waited for, and the second settle lets finished pictures arrive through the event loop and
    // be shown.
    c.settle(100);
    library(c)->iconLoader()->waitUntilIdle();
    c.settle(100);
}

// Selects the tile whose record's name is the text and opens it, as a
// double click does.
void openByName(ScreenshotContext& c, const QString& name)
{
    GMLibraryViewController* browser = library(c);
    // The position in this list is used below as the row in the items model, so the two must keep
    // the same order.
    const auto& records = browser->state().arrangedObjects();
    qsizetype row = -1;
    // The search runs to the end, so among equal names the last one wins: for A, B, A a search for
    // A gives row 2.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i]->valueForKey(QStringLiteral("name")).toString() == name)
            row = i;
    }
    // An unknown name leaves the browser at its present level, and a following openByName() then
    // searches that same level.
    if (row < 0)
        return;
    // doubleClick() is given no row, so the tile has to be made current before it is called.
    browser->collectionView()->setCurrentIndex(browser->itemsModel()->index(int(row)));
    browser->doubleClick(nullptr, Qt::NoModifier);
}

// Nothing is opened here: settling alone brings up the document window, with the panel at the
// level it starts on.
const ScreenshotState collections("library-collections", "LIBRARY showing the collections",
                                  [](ScreenshotContext& c) { settleIcons(c); });

const ScreenshotState sets("library-sets", "LIBRARY showing the sets of a collection", [](ScreenshotContext& c) {
    openByName(c, QStringLiteral("Gilded & Metal"));
    settleIcons(c);
});

const ScreenshotState frames("library-frames", "LIBRARY showing the frames of a set, one selected",
                             [](ScreenshotContext& c) {
                                 // The second name is looked up among the records the first
                                 // opening leaves behind. There is no settle between the two, so
                                 // the browser must have changed level by the time doubleClick()
                                 // returns.
                                 openByName(c, QStringLiteral("Hardwood Classics"));
                                 openByName(c, QStringLiteral("Hardwood Mouldings"));
                                 settleIcons(c);
                             });

const ScreenshotState picked("library-frame-picked", "a frame of the library picked around the photo",
                             [](ScreenshotContext& c) {
                                 openByName(c, QStringLiteral("Gilded & Metal"));
                                 openByName(c, QStringLiteral("Gold Leaf"));
                                 settleIcons(c);
                                 // The frame is the one the browser reports as last selected in
                                 // the opened set, so the state names no frame itself. Opening it
                                 // acts as a double click on a frame, which picks it for the
                                 // photo.
                                 openByName(c, library(c)->state().lastSelectedObject()
                                                   ->valueForKey(QStringLiteral("name"))
                                                   .toString());
                             });

const ScreenshotState favorites("library-favorites", "LIBRARY showing the favourite frames",
                                [](ScreenshotContext& c) {
                                    GMLibraryViewController* browser = library(c);
                                    openByName(c, QStringLiteral("Hardwood Classics"));
                                    openByName(c, QStringLiteral("Hardwood Mouldings"));
                                    // The cast to Frame below holds at the frames level of the
                                    // browser, which is why the collection and the set are opened
                                    // first.
                                    for (ManagedObject* record : browser->state().arrangedObjects()) {
                                        const QString name = record->valueForKey(QStringLiteral("name")).toString();
                                        // The match is on part of the name and minds case: "Dark
                                        // Walnut" would be marked, "dark walnut" would not.
                                        if (name.contains(QStringLiteral("Walnut")) ||
                                            name.contains(QStringLiteral("Oak")) ||
                                            name.contains(QStringLiteral("Cherry")))
                                            static_cast<Frame*>(record)->setIsFavoriteValue(true);
                                    }
                                    // The switch to the favourites comes after the marking, so the
                                    // view is filled with the frames already flagged.
                                    browser->toggleView();
                                    settleIcons(c);
                                });

const ScreenshotState details("library-details", "the details window of the selected frame",
                              [](ScreenshotContext& c) {
                                  openByName(c, QStringLiteral("Hardwood Classics"));
                                  openByName(c, QStringLiteral("Hardwood Mouldings"));
                                  settleIcons(c);
                                  // The details are those of the selected frame, so the set is
                                  // opened and settled first. The panel becomes the subject after
                                  // it has had time to fill.
                                  library(c)->showDetails(nullptr);
                                  c.settle(100);
                                  c.setSubject(library(c)->detailsPanel());
                              });

const ScreenshotState favoritesEmpty("library-favorites-empty", "LIBRARY showing no favourites yet",
                                     [](ScreenshotContext& c) {
                                         // The view is switched without marking any frame
                                         // beforehand, unlike in the state with favourites.
                                         library(c)->toggleView();
                                         settleIcons(c);
                                     });

} // namespace

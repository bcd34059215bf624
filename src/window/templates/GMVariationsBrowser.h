#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class GMDocumentWindowProtocol;
class GMVariationsArrayController;
class GMVariationsCollectionView;
class ManagedObjectContext;
class QKeyEvent;
class QMenu;
class QObject;
class Variation;

// What the templates and variations browsers share: both show the Variation
// records of a store in a GMVariationsCollectionView fed by a
// GMVariationsArrayController, take the same keys, and apply a record to the
// window's design the same way.
class GMVariationsBrowser {
public:
    // A transparent icon at twice the tiles' icon size (device pixel ratio 2),
    // to be drawn on in points.
    static QImage blankIcon();

    // The grid shows the array controller's records and selection; its keys go
    // through the browser's event filter, a double click to doubleClick and a
    // right click pops up the browser's menu.
    static void connectCollectionView(GMVariationsCollectionView* view, GMVariationsArrayController* arrayController,
                                      QObject* browser, std::function<void()> doubleClick,
                                      std::function<QMenu*()> popUpMenu);

    // A new record in the context with the icon, name and design archive,
    // added to (and selected in) the array controller.
    static Variation* insertVariation(ManagedObjectContext* context, GMVariationsArrayController* arrayController,
                                      const QImage& icon, const QString& name, const QByteArray& data);
    // Scrolls the grid to the record, and keeps it in view while the grid is
    // laid out anew (GMVariationsCollectionView::reveal).
    static void scrollToObject(GMVariationsCollectionView* view, GMVariationsArrayController* arrayController,
                               const Variation* record);

    // Return, Enter and space apply; Backspace and Delete delete. True when
    // the key was taken; other keys are the next responder's.
    static bool keyDown(const QKeyEvent* event, const std::function<void()>& apply,
                        const std::function<void()>& remove);

    // Applies the last selected record to the window's design. False with no
    // selection, or when the design could not be read (the layout has told the user).
    static bool applyLastSelected(GMVariationsArrayController* arrayController, GMDocumentWindowProtocol* window);
};

/*
 * Static helpers that join a grid, its array controller and the browser owning them, and carry out
 * the actions on records. They keep no state: the caller passes in the parts and callbacks each
 * time. A new record travels from the context through the controller into the grid, and applying
 * takes the controller's selection to the window.
 */
#include "GMVariationsBrowser.h"

#include "GMDocumentWindowProtocol.h"
#include "GMVariationItemDelegate.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "Variation.h"

#include <QKeyEvent>
#include <QMenu>

QImage GMVariationsBrowser::blankIcon()
{
    const int side = GMVariationItemDelegate::kIconSide;
    QImage icon(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
    // The image has 184 x 184 pixels, and with this ratio a painter on it works in 92 x 92 points.
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    return icon;
}

void GMVariationsBrowser::connectCollectionView(GMVariationsCollectionView* view,
                                                GMVariationsArrayController* arrayController, QObject* browser,
                                                std::function<void()> doubleClick, std::function<QMenu*()> popUpMenu)
{
    view->setModel(arrayController);
    // The model must be set first: setModel installs a selection model of its own, and the view
    // refuses one that belongs to a different model.
    view->setSelectionModel(arrayController->selectionModel());
    view->installEventFilter(browser);
    QObject::connect(view, &GMVariationsCollectionView::itemDoubleClicked, browser, std::move(doubleClick));
    QObject::connect(view, &GMVariationsCollectionView::contextMenuRequested, browser,
                     [popUpMenu = std::move(popUpMenu)](const QModelIndex&, const QPoint& position) {
                         // Asked for at each click, so the menu can depend on the current state;
                         // null shows none.
                         if (QMenu* menu = popUpMenu())
                             menu->popup(position);
                     });
}

Variation* GMVariationsBrowser::insertVariation(ManagedObjectContext* context,
                                                GMVariationsArrayController* arrayController, const QImage& icon,
                                                const QString& name, const QByteArray& data)
{
    Variation* record = Variation::insertInManagedObjectContext(context);
    record->setIcon(icon);
    record->setName(name);
    record->setData(data);
    // Comes last, because adding selects the record and listeners then find it complete. The
    // context must be the controller's content, or the record gets no row.
    arrayController->addObject(record);
    return record;
}

void GMVariationsBrowser::scrollToObject(GMVariationsCollectionView* view, GMVariationsArrayController* arrayController,
                                         const Variation* record)
{
    const int row = arrayController->rowOfObject(record);
    // A record hidden by the filter has no row, and the grid stays where it is.
    if (row >= 0)
        view->reveal(arrayController->index(row));
}

bool GMVariationsBrowser::keyDown(const QKeyEvent* event, const std::function<void()>& apply,
                                  const std::function<void()>& remove)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        apply();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        remove();
        return true;
    default:
        // Space is recognised by the text it types. The key counts as taken even if the callback
        // had nothing to act on.
        if (event->text() == QLatin1String(" ")) {
            apply();
            return true;
        }
        return false;
    }
}

bool GMVariationsBrowser::applyLastSelected(GMVariationsArrayController* arrayController,
                                            GMDocumentWindowProtocol* window)
{
    // With rows 2 and 5 selected, only row 5 is applied.
    Variation* record = arrayController->lastSelectedObject();
    if (!record)
        return false;
    return window && window->replaceTemplateWithVariation(record);
}

/*
 * Opens a real frame editor window on the application's library and saves three PNG grabs of it.
 * write builds the controller, then puts it into one state after another, and its shoot lambda
 * settles, grabs and saves each. The states build on each other in order, and the first file that
 * cannot be saved ends the work with an empty list, though files written earlier stay in the
 * folder.
 */
#include "FrameEditorScreenshots.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameEditorStores.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "ImageBrowserView.h"
#include "QMBlocksAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QThreadPool>

namespace {

// Lets the window settle: layouts, thumbnails read on the pool, the preview's
// full-quality pass.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Both calls are bounded to about 20 ms, so the loop alternates between handling events and
    // letting pool jobs finish, whose results may need events again.
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThreadPool::globalInstance()->waitForDone(20);
    }
    QCoreApplication::processEvents();
}

// The first frame of the type, in collection, set and frame name order.
Frame* firstFrameOfType(ManagedObjectContext* library, const QString& typeName)
{
    const auto frames = fetchObjectsOfEntityNamed(
        library, Frame::entityName(),
        {SortDescriptor{QStringLiteral("frameset.framecollection.name"), true, {}},
         SortDescriptor{QStringLiteral("frameset.name"), true, {}}, SortDescriptor{QStringLiteral("name"), true, {}}},
        [typeName] {
            // The set and type are tested first because a frame without a type would make the name
            // comparison dereference null.
            return Predicate([typeName](const ManagedObject& o) {
                const auto& frame = static_cast<const Frame&>(o);
                return frame.frameset() && frame.frametype() && frame.frametype()->name() == typeName;
            });
        });
    // A failed fetch and an empty result both give nullptr.
    return frames && !frames->isEmpty() ? static_cast<Frame*>(frames->first()) : nullptr;
}

} // namespace

QStringList FrameEditorScreenshots::write(const QString& folder, QString* error)
{
    const FrameEditorStores stores = FrameEditorStores::fromAppDelegate();
    if (!stores.library) {
        if (error)
            *error = QStringLiteral("there is no frame library");
        return {};
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return {};
    }
    GMFEWindowController controller(stores);
    controller.showWindow();
    controller.window()->resize(1280, 840);
    settle(300);

    QStringList written;
    auto shoot = [&](const QString& name) {
        // The first wait lets the state change reach the layout; the second, longer one gives the
        // thumbnails requested by the discarded grab time to load.
        settle(300);
        controller.window()->grab(); // draws every cell in view, which asks for its thumbnail
        settle(1200);
        const QString path = QDir(folder).filePath(name);
        if (!controller.window()->grab().save(path, "PNG")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        written.append(path);
        return true;
    };

    // Without a frame of this type the picture is still taken, showing whatever the window has
    // selected.
    if (Frame* moulding = firstFrameOfType(stores.library, QStringLiteral("Moulding")))
        controller.displayObject(moulding);
    if (!shoot(QStringLiteral("FrameEditor-moulding.png")))
        return {};

    controller.imagesController()->setGroupByUsage(true);
    if (Frame* mat = firstFrameOfType(stores.library, QStringLiteral("Color Mat")))
        controller.displayObject(mat);
    if (!shoot(QStringLiteral("FrameEditor-colormat.png")))
        return {};

    // Undoes the grouping of the previous picture, so this one shows the ungrouped graphics.
    controller.imagesController()->setGroupByUsage(false);
    const QList<FrameCollection*> collections = controller.outlineController()->arrangedCollections();
    if (!collections.isEmpty()) {
        controller.outlineController()->collapseAll();
        controller.outlineController()->expandItem(collections.first());
        controller.outlineController()->selectItem(collections.first());
    }
    if (!shoot(QStringLiteral("FrameEditor-collection.png")))
        return {};
    controller.window()->hide();
    return written;
}

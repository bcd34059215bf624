// The frame editor on the starter library: a moulding selected, a colour mat
// selected with the graphics grouped by use, a collection selected.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameEditorStores.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "QMBlocksAdditions.h"

#include <QMainWindow>

namespace {

// The first frame of the type, in collection, set and frame name order.
Frame* firstFrameOfType(ManagedObjectContext* library, const QString& typeName)
{
    // Sorting on collection, then set, then frame name makes the pick repeatable: the same library
    // gives the same frame on each run, and so the same picture.
    const auto frames = fetchObjectsOfEntityNamed(
        library, Frame::entityName(),
        {SortDescriptor{QStringLiteral("frameset.framecollection.name"), true, {}},
         SortDescriptor{QStringLiteral("frameset.name"), true, {}}, SortDescriptor{QStringLiteral("name"), true, {}}},
        [typeName] {
            return Predicate([typeName](const ManagedObject& o) {
                const auto& frame = static_cast<const Frame&>(o);
                // Both relationships are tested before the type's name is read, because a frame
                // without a type would be a null dereference here. A frame outside a set is left
                // out too, as it has no set or collection name for the sort above.
                return frame.frameset() && frame.frametype() && frame.frametype()->name() == typeName;
            });
        });
    // No result and an empty result both come back as null, which the states test before they
    // display the frame. The cast relies on the fetch naming the Frame entity.
    return frames && !frames->isEmpty() ? static_cast<Frame*>(frames->first()) : nullptr;
}

// The editor shown on the application's library, as the Library menu opens it.
GMFEWindowController* openEditor(ScreenshotContext& c)
{
    AppContext& context = c.application().context();
    // The context owns the editor from here on, so the raw pointer stays valid for the state and
    // for the picture taken after it.
    auto* editor = c.keep(std::make_unique<GMFEWindowController>(
        FrameEditorStores::fromStores(context.stores(), context.alerts(), {}), context.settings(), context.analytics()));
    editor->showWindow();
    // The size is fixed before the editor is named as subject and settled, so layout is done at
    // the size that will be pictured.
    editor->window()->resize(1280, 840);
    c.setSubject(editor->window());
    c.settle(100);
    return editor;
}

// Lets the graphics in view ask for their thumbnails (a cell asks when it is
// drawn) and waits for them.
void loadThumbnails(ScreenshotContext& c, GMFEWindowController* editor)
{
    c.settle(100);
    // The grabbed picture is thrown away; grabbing is what makes the cells draw, and so ask for
    // their thumbnails. The settle before it lets a new selection reach the views, and the one
    // after it waits for the pool's work. Without the grab, the final picture could be the first
    // drawing and show cells still waiting.
    editor->window()->grab();
    c.settle(100);
}

const ScreenshotState moulding("editor-moulding", "the frame editor with a moulding selected",
                               [](ScreenshotContext& c) {
                                   GMFEWindowController* editor = openEditor(c);
                                   // In a library without such a frame the editor is pictured as
                                   // it opened, with no frame displayed.
                                   if (Frame* frame = firstFrameOfType(editor->stores().library, QStringLiteral("Moulding")))
                                       editor->displayObject(frame);
                                   loadThumbnails(c, editor);
                               });

const ScreenshotState colourMat("editor-colormat", "the frame editor with a colour mat selected, graphics grouped by use",
                                [](ScreenshotContext& c) {
                                    GMFEWindowController* editor = openEditor(c);
                                    // Grouping is switched on before the mat is displayed, so the
                                    // thumbnails asked for at the end belong to the grouped
                                    // arrangement.
                                    editor->imagesController()->setGroupByUsage(true);
                                    if (Frame* mat = firstFrameOfType(editor->stores().library, QStringLiteral("Color Mat")))
                                        editor->displayObject(mat);
                                    loadThumbnails(c, editor);
                                });

const ScreenshotState collection("editor-collection", "the frame editor with a collection selected",
                                 [](ScreenshotContext& c) {
                                     GMFEWindowController* editor = openEditor(c);
                                     GMEOutlineController* outline = editor->outlineController();
                                     const QList<FrameCollection*> collections = outline->arrangedCollections();
                                     if (!collections.isEmpty()) {
                                         // Everything is folded first, so the first collection is
                                         // the one open item whatever the outline showed on
                                         // opening. The selection comes last, on an item that is
                                         // already expanded.
                                         outline->collapseAll();
                                         outline->expandItem(collections.first());
                                         outline->selectItem(collections.first());
                                     }
                                     loadThumbnails(c, editor);
                                 });

} // namespace

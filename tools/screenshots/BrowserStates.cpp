// The templates and variations browsers with a few designs in them.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMTemplate.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsViewController.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "SearchField.h"
#include "TemplatesModel.h"
#include "TokenField.h"
#include "Variation.h"
#include "XSDocument.h"

#include <memory>

namespace {

// Shortens the way from the context to the split view, through which the states below reach the
// templates and variations browsers.
GMMainSplitViewController* split(ScreenshotContext& c)
{
    return c.mainLayout()->mainSplitViewController();
}

// Each state shows a store of its own, so that the pictures do not depend on
// the preset templates or on the states pictured before.
ManagedObjectContext* freshStore()
{
    // The stores are kept until the program ends, because a browser may go on holding the pointer
    // it was given. The vector holds unique_ptrs, so when it grows the pointers move but the
    // contexts stay where they are, and addresses returned earlier remain valid. Callers must not
    // delete what they get.
    static std::vector<std::unique_ptr<ManagedObjectContext>> stores;
    stores.push_back(std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel())));
    return stores.back().get();
}

// The order of frames matters: frameAs adds them one after another, so the first pair lies next to
// the photo and the last is outermost.
struct Look {
    const char* name;
    QStringList keywords;
    std::vector<std::pair<QString, QString>> frames; // type and name, from the photo outwards
};

// The table is a local static, built on the first call, so it does not depend on the order in
// which the constants of this program are initialized. Its contents are tied to the states below:
// the templates pictures promise five entries, the variations picture indexes the first four, and
// the search needs at least two with the keyword “wood”.
const std::vector<Look>& looks()
{
    static const std::vector<Look> table = {
        {"Walnut and cream", {"wood", "classic"}, {{"Color Mat", "Antique Cream"}, {"Moulding", "American Walnut"}}},
        {"Gallery black", {"modern", "black"}, {{"Color Mat", "Bright White"}, {"Moulding", "Flat Black"}}},
        {"Gilded acanthus", {"ornate", "gold"}, {{"Color Mat", "Sage"}, {"Moulding with corners", "Gilded Acanthus"}}},
        {"Oval walnut", {"portrait", "wood"}, {{"Full frame", "Oval Walnut Panel"}}},
        {"Barn wood", {"rustic", "wood"}, {{"Color Mat", "Slate"}, {"Moulding", "Weathered Barn Wood"}}},
    };
    return table;
}

// Frames the photo as the look says, starting from the bare photo.
void frameAs(ScreenshotContext& c, const Look& look, const QByteArray& bare)
{
    // Putting the bare design back first keeps the frames of the previous look from piling up
    // under the new ones.
    c.mainLayout()->replaceTemplateWithData(bare);
    for (const auto& [type, name] : look.frames)
        c.addLibraryFrame(type, name);
}

// Keeps every look as a named template with its keywords, then frames the
// photo as the first one.
void fillTemplates(ScreenshotContext& c)
{
    GMTemplatesViewController* templates = split(c)->templatesViewController();
    // The store is exchanged before anything is added, so the templates made below go into the
    // fresh one.
    templates->setManagedObjectContext(freshStore());
    c.mainLayout()->openTemplatesPanel(nullptr);
    // Taken once, before the first look is applied. Archiving inside the loop would carry the
    // frames of one look into the next.
    const QByteArray bare = c.document()->docTemplate()->dataForArchiving();
    for (const Look& look : looks()) {
        frameAs(c, look, bare);
        templates->addVariation(c.document()->docTemplate());
        GMVariationsArrayController* list = templates->variationsArrayController();
        // The code counts on the template just added being the last selected object; name and
        // keywords are both meant for that one.
        list->lastSelectedObject()->setName(QString::fromUtf8(look.name));
        templates->keywordsTokenField()->setTokens(look.keywords);
        // Setting the tokens only fills the field. This call reports the end of editing, as when a
        // user leaves the field, and it has to come before the next template is added and
        // selected.
        templates->tokenFieldFinishedEditing();
    }
    // The loop ends with the photo framed as “Barn wood”; this brings it back in line with the
    // first template, which is then selected.
    frameAs(c, looks().front(), bare);
    GMVariationsArrayController* list = templates->variationsArrayController();
    // value(0) gives a null entry instead of failing when the list is empty.
    list->setSelectedObjects({list->arrangedObjects().value(0)});
}

const ScreenshotState templatesBrowser("templates-browser", "TEMPLATES with five templates, the first selected",
                                       [](ScreenshotContext& c) { fillTemplates(c); });

const ScreenshotState templatesSearch("templates-search", "TEMPLATES searched for a keyword, two selected",
                                      [](ScreenshotContext& c) {
                                          fillTemplates(c);
                                          GMTemplatesViewController* templates = split(c)->templatesViewController();
                                          // Three of the five looks carry this keyword: “Walnut
                                          // and cream”, “Oval walnut” and “Barn wood”.
                                          templates->searchField()->setText(QStringLiteral("wood"));
                                          GMVariationsArrayController* list = templates->variationsArrayController();
                                          // The list is read after the search text is set, so the
                                          // two are picked from what the search left. With fewer
                                          // than two entries, mid returns what there is.
                                          list->setSelectedObjects(list->arrangedObjects().mid(0, 2));
                                      });

const ScreenshotState variationsBrowser("variations-browser", "VARIATIONS with four snapshots, one selected",
                                        [](ScreenshotContext& c) {
                                            GMVariationsViewController* variations =
                                                split(c)->variationsViewController();
                                            variations->setManagedObjectContext(freshStore());
                                            c.mainLayout()->openVariationsPanel(nullptr);
                                            const QByteArray bare = c.document()->docTemplate()->dataForArchiving();
                                            // Takes “Walnut and cream” to “Oval walnut” and leaves
                                            // “Barn wood” out. The index is not checked, so
                                            // looks() must keep at least four entries. The photo
                                            // stays framed as the fourth look.
                                            for (size_t i = 0; i < 4; ++i) {
                                                frameAs(c, looks()[i], bare);
                                                variations->addVariation(c.document()->docTemplate());
                                            }
                                            GMVariationsArrayController* list = variations->variationsArrayController();
                                            list->setSelectedObjects({list->arrangedObjects().value(1)});
                                        });

const ScreenshotState variationsEmpty("variations-empty", "VARIATIONS without snapshots: the instructions",
                                      [](ScreenshotContext& c) {
                                          // The photo is framed but addVariation is not called, so
                                          // the design has something to show while the list gains
                                          // no entry.
                                          c.addLibraryFrame(QStringLiteral("Color Mat"), QStringLiteral("Antique Cream"));
                                          c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Golden Oak"));
                                          c.mainLayout()->openVariationsPanel(nullptr);
                                      });

} // namespace

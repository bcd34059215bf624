/*
 * Opens document windows for gtest cases and points their two browsers at in-memory stores that
 * belong to the test. SetUp puts a recording sink into the shared analytics object, openWindow
 * opens a window and hands its browsers the stores, and storeTemplate and tagNamesInStore write
 * and read the templates store without going through the browser. Windows opened in one test share
 * both stores and the sink. TearDown deletes the documents first, because the browsers were given
 * plain pointers to stores that die with the fixture.
 */
#pragma once

// Document windows whose templates and variations browsers show stores made
// by the test, and a sink that records the usage events.
#include "AnalyticsSink.h"
#include "GMColorMatLayer.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMTemplate.h"
#include "GMTemplatesViewController.h"
#include "GMTextOverlayLayer.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "GMVariationsViewController.h"
#include "ManagedObjectContext.h"
#include "NetworkAnalyticsSink.h"
#include "ObjectStore.h"
#include "QMRAnalytics.h"
#include "Tag.h"
#include "TemplatesModel.h"
#include "TestDocumentWindow.h"
#include "Variation.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <list>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

struct RecordingAnalytics : AnalyticsSink {
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override { events.append({name, properties}); }
    // How many events of that name carried that "Action".
    int count(const QString& name, const QString& action) const
    {
        int n = 0;
        // The condition adds 1 for a match and 0 otherwise. An event without an "Action" reads as
        // an empty string, so it matches only when an empty action is asked for.
        for (const auto& [eventName, properties] : events)
            n += eventName == name && properties.value(QStringLiteral("Action")).toString() == action;
        return n;
    }
    QList<std::pair<QString, QVariantMap>> events;
};

// A plain value that openWindow fills and copies into its list. It does not own the controllers,
// so its pointers are of use only while the document's window exists.
struct BrowserWindow : TestDocumentWindow {
    GMTemplatesViewController* templates = nullptr;
    GMVariationsViewController* variations = nullptr;

    GMVariationsArrayController* templateList() const { return templates->variationsArrayController(); }
    GMVariationsArrayController* variationList() const { return variations->variationsArrayController(); }
    // The names the templates grid shows, in order.
    QStringList shownTemplateNames() const
    {
        QStringList names;
        for (const Variation* record : templateList()->arrangedObjects())
            names << record->name();
        return names;
    }
    void selectTemplates(const QList<Variation*>& records) { templateList()->setSelectedObjects(records); }
    void selectVariations(const QList<Variation*>& records) { variationList()->setSelectedObjects(records); }
};

class BrowserTest : public testing::Test {
protected:
    void SetUp() override
    {
        Animations::setInstant(true);
        // The analytics object is shared by the whole process, so TearDown has to undo both
        // settings.
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsTestBuildType);
        QMRAnalytics::sharedAnalytics().setSink(analytics);
    }
    void TearDown() override
    {
        // A document the test has already deleted gives null here, and deleting null does nothing.
        for (BrowserWindow& w : windows)
            delete w.document.data();
        // Lets events left over from the deletions run while the stores still exist.
        runEventLoop(0);
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        QMRAnalytics::sharedAnalytics().setSink(std::make_shared<NetworkAnalyticsSink>());
    }

    static std::unique_ptr<ManagedObjectContext> memoryStore()
    {
        return std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel()));
    }

    // A window on a new photo whose browsers show the test's stores.
    BrowserWindow& openWindow(const QString& photo = writeTestPhoto())
    {
        BrowserWindow w;
        w.open(photo);
        w.templates = w.split->templatesViewController();
        w.variations = w.split->variationsViewController();
        // Possible only after open(), which builds the controllers; the event loop then runs for a
        // moment so that the browsers can take up the stores.
        w.templates->setManagedObjectContext(templatesStore.get());
        w.variations->setManagedObjectContext(variationsStore.get());
        runEventLoop(50);
        // A std::list does not move its elements, so the reference to a first window stays good
        // when the test opens a second.
        windows.push_back(w);
        return windows.back();
    }

    // A design that archives without a frame library: a mat made here and a caption.
    static GMTemplatePtr matDesign(const QColor& color, const QString& caption)
    {
        auto design = GMTemplate::create();
        auto mat = std::make_shared<GMColorMatLayer>();
        mat->setMatColor(color);
        design->addTopmostFrameLayer(mat);
        auto text = std::make_shared<GMTextOverlayLayer>();
        text->setOverlayText(AttributedText(caption));
        design->addTopmostLayer(text);
        return design;
    }

    // A template in the store with that name and keywords, as the browser would keep it.
    Variation* storeTemplate(const QString& name, const QStringList& keywords = {},
                             const GMTemplatePtr& design = matDesign(Qt::white, QStringLiteral("caption")))
    {
        Variation* record = Variation::insertInManagedObjectContext(templatesStore.get());
        record->setName(name);
        record->setData(design->dataForArchiving());
        for (const QString& keyword : keywords) {
            // A keyword the store already knows reuses its record: two templates tagged "Blue"
            // share one Tag, and tagNamesInStore lists it once.
            Tag* tag = Tag::tagWithName(keyword, templatesStore.get());
            if (!tag) {
                tag = Tag::insertInManagedObjectContext(templatesStore.get());
                tag->setName(keyword);
            }
            record->tagsSet().add(tag);
        }
        // Comes last, so that name, data and tags are handled together as one finished record.
        templatesStore->processPendingChanges();
        return record;
    }

    QStringList tagNamesInStore() const
    {
        QStringList names;
        const auto tags = templatesStore->executeFetchRequest({Tag::entityName(), {}, {}, 0});
        // A failed fetch counts as no tags.
        for (ManagedObject* tag : tags.value_or(QList<ManagedObject*>()))
            names << static_cast<Tag*>(tag)->name();
        // Sorted, so that tests need not depend on the order of the fetch.
        names.sort();
        return names;
    }

    // The stores are declared before the windows and so are destroyed after them.
    std::unique_ptr<ManagedObjectContext> templatesStore = memoryStore();
    std::unique_ptr<ManagedObjectContext> variationsStore = memoryStore();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::list<BrowserWindow> windows;
};

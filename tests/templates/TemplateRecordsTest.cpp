// The template-store records on real stores: an SQLite file reopened, and
// the in-memory store of the variations.
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "Tag.h"
#include "TemplatesModel.h"
#include "TestFiles.h"
#include "UndoManager.h"
#include "Variation.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <type_traits>

namespace {

// A second call on the same path shows what really reached the file, apart from the objects of the
// first context.
std::unique_ptr<ManagedObjectContext> openFile(const QString& path)
{
    return std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::openSQLite(path, TemplatesModel()));
}

std::unique_ptr<ManagedObjectContext> openMemory()
{
    return std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel()));
}

Tag* makeTag(ManagedObjectContext* moc, const QString& name)
{
    Tag* tag = Tag::insertInManagedObjectContext(moc);
    tag->setName(name);
    return tag;
}

QStringList tagNames(const Variation* variation)
{
    QStringList names;
    for (const Tag* tag : variation->tags())
        names << tag->name();
    // Sorted, so comparisons do not depend on the order in which the tags come back.
    names.sort();
    return names;
}

QImage patternedIcon()
{
    QImage icon(184, 184, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            icon.setPixelColor(x, y, QColor(x, y, (x * y) % 256, 128 + x % 128));
    return icon;
}

} // namespace

// Checked in both directions, as a conversion either way would let the identifier of one entity
// pass for the other's.
static_assert(!std::is_convertible_v<TagID, VariationID> && !std::is_convertible_v<VariationID, TagID>,
              "the typed identifiers do not mix");

TEST(TemplateRecords, ASavedTemplateComesBackWithTheSameBytesIconAndTags)
{
    const QString path = TestFiles::newFolder() + QStringLiteral("/GMTemplates.db");
    // 37 shares no factor with 256, so the bytes run through all 256 values before they repeat.
    // Zeros among them would show data cut short as if it were a C string.
    QByteArray archive;
    for (int i = 0; i < 2000; ++i)
        archive.append(char(i * 37 % 256)); // zero bytes and every other value
    const QImage icon = patternedIcon();
    {
        auto moc = openFile(path);
        Variation* variation = Variation::insertInManagedObjectContext(moc.get());
        variation->setName(QStringLiteral("Wedding, gold"));
        variation->setData(archive);
        variation->setIcon(icon);
        variation->tagsSet().add(makeTag(moc.get(), QStringLiteral("Gold")));
        variation->tagsSet().add(makeTag(moc.get(), QStringLiteral("Mariage été")));
        ASSERT_TRUE(moc->save());
    }
    // The first context ended with the block above, so everything checked from here on was read
    // from the file.
    auto moc = openFile(path);
    const auto variations = moc->executeFetchRequest({Variation::entityName(), {}, {}, 0});
    ASSERT_TRUE(variations.has_value());
    ASSERT_EQ(variations->size(), 1);
    const auto* variation = static_cast<Variation*>(variations->first());
    EXPECT_EQ(variation->name(), QStringLiteral("Wedding, gold"));
    EXPECT_EQ(variation->data(), archive);
    // QImage counts images of different formats as unequal, so the icon is brought to the format
    // of the original before the comparison.
    EXPECT_EQ(variation->icon().convertToFormat(QImage::Format_ARGB32), icon);
    EXPECT_EQ(tagNames(variation), (QStringList{"Gold", "Mariage été"}));
    // The inverse end must come back as well: each tag lists this one variation. The const_cast
    // only fits the element type of the list.
    for (const Tag* tag : variation->tags())
        EXPECT_EQ(tag->variations(), QList<Variation*>{const_cast<Variation*>(variation)});
}

TEST(TemplateRecords, VariationsOfTheInMemoryStoreAreGoneAtTheNextLaunch)
{
    {
        auto moc = openMemory();
        // The name is null on purpose: a variation without one must not make the save fail.
        Variation::insertInManagedObjectContext(moc.get())->setName(QString());
        ASSERT_TRUE(moc->save()); // the delayed save also runs over this store
        EXPECT_EQ(moc->countForFetchRequest({Variation::entityName(), {}, {}, 0}), 1);
    }
    // The new store starts empty although the first one was saved, because nothing of it outlives
    // its context.
    auto moc = openMemory();
    EXPECT_EQ(moc->countForFetchRequest({Variation::entityName(), {}, {}, 0}), 0);
}

TEST(TemplateRecords, TagWithNameMatchesExactlyAndAnswersTheLastOfSeveral)
{
    auto moc = openMemory();
    // The order of insertion matters: of the two tags named Oak, the one made later is the
    // expected answer.
    Tag* wedding = makeTag(moc.get(), QStringLiteral("Wedding"));
    makeTag(moc.get(), QStringLiteral("Oak"));
    Tag* secondOak = makeTag(moc.get(), QStringLiteral("Oak"));

    // Another case, a mere beginning of a name and an empty name all find nothing.
    const struct {
        const char* name;
        Tag* expected;
    } cases[] = {
        {"Wedding", wedding}, {"wedding", nullptr}, {"Wed", nullptr}, {"Oak", secondOak}, {"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tag::tagWithName(QString::fromUtf8(c.name), moc.get()), c.expected) << c.name;
    // Without a context the lookup answers null, even for a name that exists elsewhere.
    EXPECT_EQ(Tag::tagWithName(QStringLiteral("Wedding"), nullptr), nullptr);
}

TEST(TemplateRecords, AKeywordFindsItsTagWhateverItsCaseButNotAcrossAccents)
{
    auto moc = openMemory();
    // Two tags differ only in case, and "oak" is made last. A keyword that matches neither
    // spelling exactly, such as "OAK", must therefore find that one.
    Tag* oak = makeTag(moc.get(), QStringLiteral("Oak"));
    Tag* lowerOak = makeTag(moc.get(), QStringLiteral("oak"));
    Tag* cafe = makeTag(moc.get(), QStringLiteral("Café"));

    const struct {
        const char* keyword;
        Tag* expected;
    } cases[] = {
        {"Oak", oak},        // the exact spelling first
        {"oak", lowerOak},   // ... also when another differs in case
        {"OAK", lowerOak},   // else the last differing only in case
        {"CAFÉ", cafe},
        {"Cafe", nullptr},   // an accent makes another word
        {"Oa", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tag::tagForKeyword(QString::fromUtf8(c.keyword), moc.get()), c.expected) << c.keyword;
}

// Follows two tags through a deletion: one is used by both variations, the other by the first
// alone. Nothing is saved, so both ends must agree in memory.
TEST(TemplateRecords, RelationshipsKeepBothEndsAndUnusedTagsGo)
{
    auto moc = openMemory();
    Variation* first = Variation::insertInManagedObjectContext(moc.get());
    Variation* second = Variation::insertInManagedObjectContext(moc.get());
    Tag* shared = makeTag(moc.get(), QStringLiteral("Shared"));
    Tag* own = makeTag(moc.get(), QStringLiteral("Own"));
    first->tagsSet().add(shared);
    first->tagsSet().add(own);
    shared->variationsSet().add(second); // from the other end
    EXPECT_TRUE(second->tagsSet().contains(shared));
    EXPECT_EQ(shared->variationsSet().count(), 2);

    // The deletion takes the variation out of both tags, which leaves Shared with the second
    // variation and Own with none.
    moc->deleteObject(first);
    EXPECT_EQ(shared->variations(), QList<Variation*>{second});
    EXPECT_TRUE(own->variationsSet().isEmpty());

    // Only a tag without variations is deleted, so Shared stays. The null entry checks that the
    // list may hold one.
    Tag::deleteUnusedTags({shared, own, nullptr});
    EXPECT_FALSE(shared->isDeleted());
    EXPECT_TRUE(own->isDeleted());
}

TEST(TemplateRecords, TypedIdentifiersNameTheirEntityAndFindTheirRecord)
{
    // No save happens in this test, so the identifiers must find records that are not yet in the
    // store.
    auto moc = openMemory();
    Variation* variation = Variation::insertInManagedObjectContext(moc.get());
    Tag* tag = makeTag(moc.get(), QStringLiteral("Blue"));
    const VariationID variationID = variation->objectID();
    const TagID tagID = tag->objectID();
    EXPECT_EQ(variationID.entityName, QStringLiteral("Variation"));
    EXPECT_EQ(tagID.entityName, QStringLiteral("Tag"));
    EXPECT_EQ(moc->existingObject(variationID), variation);
    EXPECT_EQ(moc->existingObject(tagID), tag);
    EXPECT_EQ(Variation::entityInManagedObjectContext(moc.get())->name(), QStringLiteral("Variation"));
    EXPECT_EQ(Tag::entityInManagedObjectContext(moc.get())->name(), QStringLiteral("Tag"));
}

// The store saves 5 s after a change, so an undone deletion usually follows
// a save that already removed the rows: the template and its keyword must
// be written again.
TEST(TemplateRecords, ADeletionUndoneAfterASaveIsSavedBack)
{
    const QString path = TestFiles::newFolder() + QStringLiteral("/GMTemplates.db");
    {
        auto moc = openFile(path);
        // The groups are opened by hand, since no turn of the event loop marks their bounds here.
        // One undo then covers the variation and its tag together.
        moc->undoManager()->setGroupsByEvent(false);
        Variation* variation = Variation::insertInManagedObjectContext(moc.get());
        variation->setName(QStringLiteral("Kept"));
        variation->tagsSet().add(makeTag(moc.get(), QStringLiteral("oak")));
        ASSERT_TRUE(moc->save());

        moc->undoManager()->beginUndoGrouping();
        // Taken while the variation still has it, as the tag is needed after the deletion.
        Tag* tag = variation->tags().first();
        moc->deleteObject(variation);
        // Has to follow the deletion of the variation: before it, the tag is still in use and
        // would be kept.
        Tag::deleteUnusedTags({tag});
        moc->undoManager()->endUndoGrouping();
        ASSERT_TRUE(moc->save());
        // A second context on the same file proves that the row is gone, while the first keeps its
        // undo steps.
        EXPECT_EQ(openFile(path)->countForFetchRequest({Variation::entityName(), {}, {}, 0}), 0);

        // Brings back both objects in one step. The save after it has to insert their rows again,
        // not take them for unchanged records.
        moc->undoManager()->undo();
        ASSERT_TRUE(moc->save());
    }
    auto moc = openFile(path);
    const auto variations = moc->executeFetchRequest({Variation::entityName(), {}, {}, 0});
    ASSERT_EQ(variations->size(), 1);
    const auto* variation = static_cast<Variation*>(variations->first());
    EXPECT_EQ(variation->name(), QStringLiteral("Kept"));
    // The tag returns with its link to the variation, not just as a row of its own.
    EXPECT_EQ(tagNames(variation), QStringList{"oak"});
}

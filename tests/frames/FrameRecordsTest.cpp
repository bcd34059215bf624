/*
 * Runs frame library records against a real SQLite store in a new folder for each test. The
 * fixture opens the store, points it at a graphics folder and inserts one record per known frame
 * type, which the tests then look up by name. Records are made and changed in that context, and
 * most checks read them back from it without saving. Tests about persistence save first and then
 * open a second context on the same path, which sees only what reached the store. Records are held
 * as plain pointers that the tests never delete themselves, so they are used only while their
 * context is alive.
 */
#include "DistantPast.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "GuidCheck.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "TestFiles.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

// Sorted so that tests can compare with a fixed list without relying on the order in which
// attributes() hands them out.
QStringList attributeNames(const Frame* frame)
{
    QStringList names;
    for (FrameAttribute* attribute : frame->attributes())
        names << attribute->name();
    names.sort();
    return names;
}

class FrameRecordsTest : public testing::Test {
protected:
    // The order of these members matters: the two paths below are built from this one, and members
    // are initialised in the order they are declared.
    QString folder = TestFiles::newFolder();
    QString graphics = folder + QStringLiteral("/Frames");
    QString storePath = folder + QStringLiteral("/GMLibrary.db");
    std::unique_ptr<ManagedObjectContext> context;

    void SetUp() override
    {
        QDir().mkpath(graphics);
        // The types are inserted after the library opens and before any test body runs, because
        // type() only finds records that exist. They are not saved here; a reopened library has
        // them only if the test called save().
        context = openLibrary();
        for (const QString& name : FrameTypes::shared().typeNames())
            FrameType::insertInManagedObjectContext(context.get())->setName(name);
    }
    // The library with its frame-graphics folder.
    std::unique_ptr<ManagedObjectContext> openLibrary()
    {
        // Each call makes an independent context on the same file, so records from two calls are
        // different objects even when they share a GUID.
        auto library =
            std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(storePath, FramesModel()));
        library->setFilesFolder(graphics);
        return library;
    }
    FrameType* type(const char* name) { return FrameType::frameTypeWithName(QString::fromUtf8(name), context.get()); }
    // Without a type name the frame keeps no type and so has no attributes. With one,
    // setFrametype() creates the attributes the tests then fill.
    Frame* frame(const QString& name, const char* typeName = nullptr)
    {
        Frame* f = Frame::insertInManagedObjectContext(context.get());
        f->setName(name);
        if (typeName)
            f->setFrametype(type(typeName));
        return f;
    }
    FrameImage* imageFile(const QString& fileName)
    {
        // A new folder for each call keeps two pictures of the same name apart.
        const QString source = TestFiles::newFolder() + QLatin1Char('/') + fileName;
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::darkRed);
        // The format is given explicitly, so the file is a PNG whatever its name says. A failure
        // is only recorded here, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(picture.save(source, "PNG"));
        return FrameImage::frameImageFromImageAtPath(source, context.get());
    }
    // Counts over the whole context, unsaved records included, which is how tests notice
    // attributes that no frame lists any more. The signed result compares with plain integers
    // without a sign mismatch.
    qsizetype count(const QString& entity) { return qsizetype(countObjectsOfEntityNamed(context.get(), entity, {})); }
};

} // namespace

TEST_F(FrameRecordsTest, FrameTypesResourceListsTheFourTypesWithTheirAttributes)
{
    const FrameTypes& types = FrameTypes::shared();
    // List equality depends on order, so this also fixes the order in which the names are
    // returned.
    EXPECT_EQ(types.typeNames(), (QStringList{QStringLiteral("Color Mat"), QStringLiteral("Full frame"),
                                              QStringLiteral("Moulding"), QStringLiteral("Moulding with corners")}));
    using D = FrameTypes::AttributeDefinition;
    // The number is the attribute's kind, which decides the value it holds: 5 is a colour, 4 a
    // yes/no value and 1 an image, as AttributeValuesFollowTheirKind shows.
    EXPECT_EQ(types.attributesForType(QStringLiteral("Color Mat")), (QList<D>{{QStringLiteral("Mat color"), 5}}));
    EXPECT_EQ(types.attributesForType(QStringLiteral("Full frame")),
              (QList<D>{{QStringLiteral("Act as mask"), 4}, {QStringLiteral("Landscape Image"), 1},
                        {QStringLiteral("Portrait Image"), 1}}));
    EXPECT_EQ(types.attributesForType(QStringLiteral("Moulding with corners"))->size(), 9);
    // An unknown type gives no list at all, which callers can tell from a type with an empty list.
    EXPECT_FALSE(types.attributesForType(QStringLiteral("Oval")).has_value());
}

TEST_F(FrameRecordsTest, NewRecordsGetTheirDefaults)
{
    // One second of slack keeps the comparisons below from failing if a stamp is held more
    // coarsely than this clock reading.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    Frame* f = Frame::insertInManagedObjectContext(context.get());
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(context.get());
    EXPECT_EQ(f->name(), QStringLiteral("New Frame"));
    EXPECT_EQ(set->name(), QStringLiteral("New Set"));
    EXPECT_EQ(collection->name(), QStringLiteral("New Collection"));
    EXPECT_FALSE(f->author().isEmpty());
    EXPECT_TRUE(f->hasGraphics());
    EXPECT_FALSE(f->isFavoriteValue());
    EXPECT_TRUE(f->iconImage().isNull());
    EXPECT_GE(f->lastUsed(), before);
    EXPECT_GE(f->lastModified(), before);
    QStringList guids;
    for (const auto& [guid, updated] : {std::pair{f->guid(), f->lastUpdated()}, std::pair{set->guid(), set->lastUpdated()},
                                        std::pair{collection->guid(), collection->lastUpdated()}}) {
        EXPECT_TRUE(IsSafeGUID(guid)) << guid.toStdString();
        // A new record counts as never updated, so this stamp starts in the distant past while
        // lastUsed and lastModified start at the present.
        EXPECT_EQ(updated, DistantPast());
        guids << guid;
    }
    // Three GUIDs went in, so three are left only if no two were equal.
    guids.removeDuplicates();
    EXPECT_EQ(guids.size(), 3);
    EXPECT_EQ(set->icon(), nullptr);
    EXPECT_EQ(set->author(), QStringLiteral(""));
    // QString treats null and empty as equal, so the comparison above would pass for a null author
    // too. This line tells them apart.
    EXPECT_FALSE(set->author().isNull());
    EXPECT_FALSE(collection->catalogRef().isNull());
}

TEST_F(FrameRecordsTest, SetFrametypeReplacesAttributesAndRefusesUnknownTypes)
{
    Frame* f = frame(QStringLiteral("Oak"), "Full frame");
    EXPECT_EQ(attributeNames(f), (QStringList{QStringLiteral("Act as mask"), QStringLiteral("Landscape Image"),
                                              QStringLiteral("Portrait Image")}));
    // Changing the type drops the three attributes of the full frame and creates the single one of
    // the mat.
    f->setFrametype(type("Color Mat"));
    EXPECT_EQ(f->frametype(), type("Color Mat"));
    EXPECT_EQ(attributeNames(f), QStringList{QStringLiteral("Mat color")});
    EXPECT_EQ(f->attributes().first()->kindValue(), 5);
    // A fresh attribute has no colour yet, and that reads as an invalid value, not as some default
    // colour.
    EXPECT_FALSE(f->valueForAttribute(QStringLiteral("Mat color")).isValid());
    // attributeNames() sees only what the frame still lists. The count over the context would be 4
    // if the old three had merely been detached.
    EXPECT_EQ(count(QStringLiteral("FrameAttribute")), 1) << "the old attributes are deleted";

    // A type the frame-type list does not know leaves the frame untouched.
    FrameType* unknown = FrameType::insertInManagedObjectContext(context.get());
    // The record itself exists in the library, so the refusal has to come from the missing
    // definition in FrameTypes, not from a failed lookup.
    unknown->setName(QStringLiteral("Oval"));
    f->setFrametype(unknown);
    EXPECT_EQ(f->frametype(), type("Color Mat"));
    EXPECT_EQ(attributeNames(f), QStringList{QStringLiteral("Mat color")});

    // Null is accepted where an unknown type is refused: it clears the type and deletes the
    // attributes.
    f->setFrametype(nullptr);
    EXPECT_EQ(f->frametype(), nullptr);
    EXPECT_TRUE(f->attributes().isEmpty());
    EXPECT_EQ(count(QStringLiteral("FrameAttribute")), 0);
    // The other end of the relationship has to be cleared too, or the type would still list a
    // frame that has left it.
    EXPECT_FALSE(type("Color Mat")->frames().contains(f));
}

TEST_F(FrameRecordsTest, AttributeValuesFollowTheirKind)
{
    Frame* f = frame(QStringLiteral("Oak"), "Full frame");
    FrameImage* picture = imageFile(QStringLiteral("Pine.png"));
    ASSERT_TRUE(picture);
    for (FrameAttribute* attribute : f->attributes()) {
        if (attribute->name() == QLatin1String("Portrait Image"))
            attribute->setImageVal(picture);
        if (attribute->name() == QLatin1String("Act as mask"))
            attribute->setBoolValValue(true);
    }
    EXPECT_EQ(f->valueForAttribute(QStringLiteral("Portrait Image")).value<FrameImage*>(), picture);
    EXPECT_EQ(f->imageForAttribute(QStringLiteral("Portrait Image")), picture);
    // Unset and absent look the same to the caller: this attribute exists but has no picture,
    // while "Mat color" below is not part of a full frame at all.
    EXPECT_FALSE(f->valueForAttribute(QStringLiteral("Landscape Image")).isValid());
    EXPECT_EQ(f->valueForAttribute(QStringLiteral("Act as mask")), QVariant(true));
    EXPECT_FALSE(f->valueForAttribute(QStringLiteral("Mat color")).isValid());

    // This attribute belongs to no frame. Several of its values are filled at once, so only the
    // kind can decide which one is returned.
    FrameAttribute* a = FrameAttribute::insertInManagedObjectContext(context.get());
    a->setStringVal(QStringLiteral("text"));
    a->setIntValValue(7);
    a->setFloatValValue(0.5f);
    a->setColorVal(QColor(Qt::blue));
    // Indexed by kind: 0 text, 1 image, 2 integer, 3 float, 4 yes/no, 5 colour. Kinds 1 and 4 were
    // not set above and give an invalid value, so an unset yes/no is not false; 6 is past the last
    // kind with a value. 0.5 has an exact binary form, so comparing floats for equality works.
    const QVariant expected[] = {QStringLiteral("text"), QVariant(), 7, 0.5f, QVariant(), QColor(Qt::blue), QVariant()};
    for (int kind = 0; kind <= 6; ++kind) {
        // Switching the kind must leave the other values alone, since later rounds read values
        // stored before the loop began.
        a->setKindValue(kind);
        EXPECT_EQ(a->attributeValue(), expected[kind]) << "kind " << kind;
    }
}

TEST_F(FrameRecordsTest, DuplicateCopiesFieldsTypeAndValuesButNotPlacement)
{
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    Frame* oak = frame(QStringLiteral("Oak"), "Full frame");
    // Set, favourite mark and icon all get values a new frame would not have, so finding the
    // defaults on the copy shows that they were left out.
    oak->setFrameset(set);
    oak->setIsFavoriteValue(true);
    oak->setAdescription(QStringLiteral("warm"));
    oak->setCatalogRef(QStringLiteral("C-1"));
    oak->setUrl(QStringLiteral("https://example.invalid/oak"));
    QImage icon(92, 92, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    oak->setIconImage(icon);
    FrameImage* picture = imageFile(QStringLiteral("Pine.png"));
    for (FrameAttribute* attribute : oak->attributes())
        if (attribute->name() == QLatin1String("Landscape Image"))
            attribute->setImageVal(picture);

    Frame* copy = oak->duplicate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Oak copy"));
    EXPECT_NE(copy->guid(), oak->guid());
    EXPECT_EQ(copy->frametype(), oak->frametype());
    EXPECT_EQ(copy->adescription(), QStringLiteral("warm"));
    EXPECT_EQ(copy->catalogRef(), QStringLiteral("C-1"));
    EXPECT_EQ(copy->url(), oak->url());
    EXPECT_EQ(copy->author(), oak->author());
    EXPECT_EQ(copy->frameset(), nullptr);
    EXPECT_TRUE(copy->iconImage().isNull());
    EXPECT_FALSE(copy->isFavoriteValue());
    EXPECT_EQ(attributeNames(copy), attributeNames(oak));
    EXPECT_EQ(copy->imageForAttribute(QStringLiteral("Landscape Image")), picture);
    // The copy refers to the same image record instead of making its own, so that record now has
    // two uses.
    EXPECT_EQ(picture->timesUsed(), 2);
    const auto all = fetchObjectsOfEntityNamed(context.get(), QStringLiteral("FrameAttribute"), {}).value();
    // Two frames with three attributes each. If the copy had received its type's attributes and
    // the duplicated ones as well, there would be 9.
    EXPECT_EQ(all.size(), 6);
    for (ManagedObject* attribute : all)
        EXPECT_NE(static_cast<FrameAttribute*>(attribute)->frame(), nullptr) << "no attribute without a frame";
}

TEST_F(FrameRecordsTest, NumberOfChildrenNamedLikeIgnoresCaseAndAccents)
{
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    FrameSet* other = FrameSet::insertInManagedObjectContext(context.get());
    // With case and accents ignored, "oa" occurs in Oak, Boat and Ōak but not in Pine, which gives
    // the 3 below. Boat shows that a match may lie inside the name.
    for (const QString& name : {QStringLiteral("Oak"), QStringLiteral("Boat"), QStringLiteral("Ōak"), QStringLiteral("Pine")})
        frame(name)->setFrameset(set);
    // This name matches too, and would raise the count to 4 if the search were not limited to the
    // set's own frames.
    frame(QStringLiteral("Oak elsewhere"))->setFrameset(other);
    // An empty search text matches every child, here all 4.
    EXPECT_EQ(set->numberOfChildrenNamedLike(QString()), quint64(set->numberOfChildren()));
    EXPECT_EQ(set->numberOfChildren(), 4);
    EXPECT_EQ(set->numberOfChildrenNamedLike(QStringLiteral("oa")), 3u);
    // The search text is folded in the same way as the names, so capitals and accents in it change
    // nothing.
    EXPECT_EQ(set->numberOfChildrenNamedLike(QStringLiteral("ŌA")), 3u);
    EXPECT_EQ(set->numberOfChildrenNamedLike(QStringLiteral("x")), 0u);
}

TEST_F(FrameRecordsTest, FrameImagesAreCopiedUnderTheirGuidAndCountTheirUses)
{
    FrameImage* picture = imageFile(QStringLiteral("Pine.PNG"));
    ASSERT_TRUE(picture);
    // The GUID doubles as the name of the copied file and keeps the extension as it was written,
    // capitals included.
    EXPECT_TRUE(picture->guid().endsWith(QLatin1String(".PNG")));
    EXPECT_TRUE(IsSafeGUID(picture->guid()));
    EXPECT_EQ(picture->filename(), QStringLiteral("Pine.PNG"));
    EXPECT_TRUE(QFile::exists(graphics + QLatin1Char('/') + picture->guid()));
    EXPECT_EQ(picture->imagePath(), graphics + QLatin1Char('/') + picture->guid());
    EXPECT_EQ(picture->image().size(), QSize(4, 4));
    EXPECT_EQ(picture->timesUsed(), 0);
    Frame* f = frame(QStringLiteral("Oak"), "Full frame");
    // Whichever attribute comes first will do. Together with the icon of a set and the icon of a
    // collection it makes the 3 uses expected below.
    f->attributes().first()->setImageVal(picture);
    FrameSet::insertInManagedObjectContext(context.get())->setIcon(picture);
    FrameCollection::insertInManagedObjectContext(context.get())->setIcon(picture);
    EXPECT_EQ(picture->timesUsed(), 3);
    EXPECT_EQ(FrameImage::frameImageWithGUID(picture->guid(), context.get()), picture);

    const qsizetype before = count(QStringLiteral("FrameImage"));
    // A file that cannot be read must leave nothing behind: no image record, and no second file
    // next to the copy of Pine.PNG.
    EXPECT_EQ(FrameImage::frameImageFromImageAtPath(folder + QStringLiteral("/missing.png"), context.get()), nullptr);
    EXPECT_EQ(count(QStringLiteral("FrameImage")), before);
    EXPECT_EQ(QDir(graphics).entryList(QDir::Files).size(), 1);
}

TEST_F(FrameRecordsTest, UnsafeGuidsNeverBecomePaths)
{
    // The cases are a step to the parent folder, a separator, an empty name, a leading dot and an
    // embedded null character. The last is appended as a QChar so that it stays inside the string,
    // where a check that stopped at the null would see only "abc".
    for (const QString& guid : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(), QStringLiteral(".hidden"),
                                QStringLiteral("abc") + QChar(0) + QStringLiteral("/../../etc")}) {
        // Inserting accepts the GUID and still returns a record. The refusal comes when a path is
        // asked for, and an empty path then leaves the image null.
        FrameImage* image = FrameImage::insertFrameImageWithGUID(guid, QStringLiteral("x"), context.get());
        EXPECT_TRUE(image->imagePath().isEmpty()) << guid.toStdString();
        EXPECT_TRUE(image->image().isNull());
    }
}

TEST_F(FrameRecordsTest, LookupsFindRecordsByGuidOrName)
{
    Frame* f = frame(QStringLiteral("Oak"));
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(context.get());
    EXPECT_EQ(Frame::frameWithGUID(f->guid(), context.get()), f);
    EXPECT_EQ(FrameSet::frameSetWithGUID(set->guid(), context.get()), set);
    EXPECT_EQ(FrameCollection::frameCollectionWithGUID(collection->guid(), context.get()), collection);
    // A failed lookup returns null and creates nothing.
    EXPECT_EQ(Frame::frameWithGUID(QStringLiteral("nope"), context.get()), nullptr);
    EXPECT_EQ(FrameType::frameTypeWithName(QStringLiteral("Moulding"), context.get())->name(), QStringLiteral("Moulding"));
    // Type names match exactly, case included, unlike the search in numberOfChildrenNamedLike().
    EXPECT_EQ(FrameType::frameTypeWithName(QStringLiteral("moulding"), context.get()), nullptr);
}

TEST_F(FrameRecordsTest, DeletingCascadesFromCollectionsAndClearsImageReferences)
{
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(context.get());
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    set->setFramecollection(collection);
    Frame* f = frame(QStringLiteral("Oak"), "Moulding");
    f->setFrameset(set);
    FrameImage* picture = imageFile(QStringLiteral("side.png"));
    FrameImage* icon = imageFile(QStringLiteral("icon.png"));
    // The icon is shared with a set outside the collection, so its use count should fall from 2 to
    // 1 when only this set goes.
    set->setIcon(icon);
    FrameSet* keptSet = FrameSet::insertInManagedObjectContext(context.get());
    keptSet->setIcon(icon);
    Frame* kept = frame(QStringLiteral("Pine"), "Moulding");
    kept->attributes().first()->setImageVal(picture);
    // Saving first puts the records in the store, so the second save has to remove them there and
    // not just drop pending inserts.
    ASSERT_TRUE(context->save());

    // The delete runs from the collection through its set and frame to the frame's attributes. The
    // records can still be asked for their state because the deletion has not been saved yet.
    context->deleteObject(collection);
    EXPECT_TRUE(set->isDeleted());
    EXPECT_TRUE(f->isDeleted());
    // Both frames are mouldings with five attributes each, so 10 drop to 5.
    EXPECT_EQ(count(QStringLiteral("FrameAttribute")), 5) << "only the kept frame's attributes remain";
    EXPECT_EQ(icon->timesUsed(), 1);

    // Images work the other way round: deleting one empties the references to it and leaves the
    // frame and set that used it in place.
    context->deleteObject(picture);
    context->deleteObject(icon);
    EXPECT_EQ(kept->attributes().first()->imageVal(), nullptr);
    EXPECT_EQ(keptSet->icon(), nullptr);
    ASSERT_TRUE(context->save());

    // Only the second context shows that the deletions reached the store: one frame and one set
    // are left, and no images.
    auto reopened = openLibrary();
    EXPECT_EQ(countObjectsOfEntityNamed(reopened.get(), QStringLiteral("Frame"), {}), 1u);
    EXPECT_EQ(countObjectsOfEntityNamed(reopened.get(), QStringLiteral("FrameSet"), {}), 1u);
    EXPECT_EQ(countObjectsOfEntityNamed(reopened.get(), QStringLiteral("FrameImage"), {}), 0u);
}

TEST_F(FrameRecordsTest, LibraryGraphSurvivesSaveAndReopen)
{
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(context.get());
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    set->setFramecollection(collection);
    Frame* mat = frame(QStringLiteral("Navy mat"), "Color Mat");
    mat->setFrameset(set);
    // QColor holds 16 bits per channel and compares them exactly. Red at 0.1 is about 6554 of
    // 65535, while a trip through 8 bits would give 25 or 26 times 257, that is 6425 or 6682, and
    // fail the comparison below.
    mat->attributes().first()->setColorVal(QColor::fromRgbF(0.1f, 0.2f, 0.45f, 1.0f));
    // The GUID carries the record's identity across, since a pointer from this context means
    // nothing in the reopened one.
    const QString guid = mat->guid();
    ASSERT_TRUE(context->save());

    auto reopened = openLibrary();
    Frame* again = Frame::frameWithGUID(guid, reopened.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), QStringLiteral("Navy mat"));
    EXPECT_EQ(again->frametype()->name(), QStringLiteral("Color Mat"));
    // Compared by GUID because each context has its own object for the collection.
    EXPECT_EQ(again->frameset()->framecollection()->guid(), collection->guid());
    EXPECT_EQ(again->valueForAttribute(QStringLiteral("Mat color")).value<QColor>(),
              QColor::fromRgbF(0.1f, 0.2f, 0.45f, 1.0f));
    EXPECT_EQ(again->lastUpdated(), DistantPast());
    EXPECT_TRUE(again->hasGraphics());
}

TEST_F(FrameRecordsTest, VerifyHasGraphicsNoticesMissingFiles)
{
    Frame* f = frame(QStringLiteral("Oak"), "Full frame");
    FrameImage* picture = imageFile(QStringLiteral("p.png"));
    f->attributes().last()->setImageVal(picture);
    // A full frame has two image attributes and at most one is filled here, so an attribute that
    // was never given a picture does not count as missing.
    f->verifyHasGraphics();
    EXPECT_TRUE(f->hasGraphics());
    QFile::remove(picture->imagePath());
    // The check is repeated because the file was removed behind the library's back, without any
    // change to a record.
    f->verifyHasGraphics();
    EXPECT_FALSE(f->hasGraphics());
}

TEST_F(FrameRecordsTest, BuildIconStoresTheIconTheFramesLayerDraws)
{
    // A moulding from its side picture, a mat from its colour.
    Frame* moulding = frame(QStringLiteral("Oak"), "Moulding");
    FrameImage* side = imageFile(QStringLiteral("side.png"));
    for (FrameAttribute* attribute : moulding->attributes())
        if (attribute->name() == QStringLiteral("Left Image"))
            attribute->setImageVal(side);
    Frame* mat = frame(QStringLiteral("Navy"), "Color Mat");
    mat->attributes().first()->setColorVal(QColor(20, 40, 110));
    for (Frame* f : {moulding, mat}) {
        SCOPED_TRACE(f->name().toStdString());
        f->buildIcon();
        const QImage icon = f->iconImage();
        ASSERT_EQ(icon.size(), QSize(92, 92));
        const auto layer = FrameLayerFromFrame(f);
        ASSERT_TRUE(layer);
        // Image equality takes the pixel format into account, so both sides are brought to one
        // format and only the pixels decide.
        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32),
                  layer->iconOfSize(QSizeF(92, 92)).convertToFormat(QImage::Format_ARGB32));
    }
    // A frame without a type has no layer to draw it.
    Frame* bare = frame(QStringLiteral("Bare"));
    // Having no layer is not an error: the call returns and the icon stays null.
    bare->buildIcon();
    EXPECT_TRUE(bare->iconImage().isNull());
}

TEST_F(FrameRecordsTest, EditorChangesUndoWhileUpdatesAndStampsStay)
{
    Frame* f = frame(QStringLiteral("Oak"), "Full frame");
    // Pending events are handled before the undo stack is cleared, so nothing from the setup is
    // still waiting to be recorded afterwards.
    QCoreApplication::processEvents();
    UndoManager* undo = context->undoManager();
    // Without this, an undo could reach back to the creation of the frame itself.
    undo->removeAllActions();

    f->setName(QStringLiteral("Walnut")); // an editor action
    f->setFrametype(type("Color Mat"));
    // Lets the two edits above settle as one undo step before the unrecorded changes begin. The
    // single undo() below has to take back both.
    QCoreApplication::processEvents();
    {
        // Registration is off until the closing brace. If these two changes were recorded, the
        // undo below could take them back instead of the editor's.
        UndoManager::RegistrationDisabled update(undo); // a library update and a browsing stamp
        f->setAdescription(QStringLiteral("from the server"));
        f->setIsFavoriteValue(true);
    }
    undo->undo();
    EXPECT_EQ(f->name(), QStringLiteral("Oak"));
    EXPECT_EQ(f->frametype(), type("Full frame"));
    EXPECT_EQ(attributeNames(f), (QStringList{QStringLiteral("Act as mask"), QStringLiteral("Landscape Image"),
                                              QStringLiteral("Portrait Image")}));
    EXPECT_EQ(f->adescription(), QStringLiteral("from the server"));
    EXPECT_TRUE(f->isFavoriteValue());
    // Undoing the type change has to remove the mat's attribute as well as restore the old three;
    // a leftover would make this 4.
    EXPECT_EQ(count(QStringLiteral("FrameAttribute")), 3);
}

/*
 * Exercises how frames, sets and collections are written to dictionaries and read back into a
 * store. The fixture gives each test its own folder, a type list with one attribute of each kind,
 * and a library opened over it. Tests build a frame under a set under a collection, take
 * asDictionary(), edit it or send it through XML, and feed it to fromDictionary(). Parents are
 * named by GUID, so a collection has to be in the store before its sets, and a set before its
 * frames. Refusals are checked by a null result, unchanged contents and the first captured log
 * line.
 */
#include "BundleResources.h"
#include "ColorArchive.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "PropertyList.h"
#include "QMBlocksAdditions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <limits>

namespace {

// Log lines written while the object lives.
class LogCapture {
public:
    // The captured lines are shared by all instances, so a second capture started while one is
    // alive would wipe what the first has gathered. Keep one alive at a time.
    LogCapture()
    {
        s_lines.clear();
        // The lambda captures nothing because Qt takes the handler as a plain function pointer.
        // That is also why the lines go to a static list and not to a member.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_lines.append(text);
        });
    }
    // Puts back the handler that was active before, also when a failed ASSERT leaves the test
    // early.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// A library store with a frame type carrying one attribute of every kind.
class FrameDictionariesTest : public testing::Test {
protected:
    // Members are initialised in declaration order, so folder must stay above graphics, which is
    // built from it. GoogleTest makes a new fixture for each test, so each one asks for its own
    // folder.
    QString folder = TestFiles::newFolder();
    QString graphics = folder + QStringLiteral("/Frames");
    std::unique_ptr<ManagedObjectContext> context;

    // The order matters: the type list is written, then the override points at its folder, and
    // only then is the library opened, because openLibrary() asks for the type names. If the
    // ASSERT fails, GoogleTest skips the test body, so tests may rely on context being set.
    void SetUp() override
    {
        QDir().mkpath(graphics);
        const QString resources = folder + QStringLiteral("/resources");
        QDir().mkpath(resources);
        QVariantMap types;
        // Each number is the attribute's kind and comes back under "attributeKinds" in a written
        // frame: Tint is 5 here and is expected as 5 there. The attribute names are the keys the
        // tests use, so renaming one here breaks their lookups.
        types.insert(QStringLiteral("Every Kind"),
                     QVariantMap{{QStringLiteral("Caption"), 0}, {QStringLiteral("Picture"), 1},
                                 {QStringLiteral("Count"), 2}, {QStringLiteral("Ratio"), 3},
                                 {QStringLiteral("Flag"), 4}, {QStringLiteral("Tint"), 5}});
        types.insert(QStringLiteral("Color Mat"), QVariantMap{{QStringLiteral("Mat color"), 5}});
        ASSERT_TRUE(PropertyList::toFile(types, resources + QStringLiteral("/FrameTypes"), PropertyList::Format::Xml));
        BundleResources::setDirectoryOverride(resources);
        context = openLibrary(folder + QStringLiteral("/one.db"));
    }
    // The override is set through a static call and would outlast the fixture, leaving later tests
    // with this folder. The context is still alive here and goes only when the fixture is
    // destroyed.
    void TearDown() override { BundleResources::setDirectoryOverride({}); }
    // A library keeping its pictures in the test's frame-graphics folder.
    std::unique_ptr<ManagedObjectContext> openLibrary(const QString& path) const
    {
        auto moc = std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
        moc->setFilesFolder(graphics);
        // Frame dictionaries carry just the name of their type, and reading one whose type is not
        // in the store is refused. Each library therefore gets a record for each known type before
        // any frame is read.
        for (const QString& name : FrameTypes::shared().typeNames())
            FrameType::insertInManagedObjectContext(moc.get())->setName(name);
        return moc;
    }
    FrameImage* imageRecord(ManagedObjectContext* moc, const QString& guid, const QString& name)
    {
        return FrameImage::insertFrameImageWithGUID(guid, name, moc);
    }
    // Gives null for a name the frame doesn't have. Callers use the result directly, so the name
    // must belong to the type already set on the frame.
    static FrameAttribute* attribute(Frame* frame, const QString& name)
    {
        for (FrameAttribute* a : frame->attributes())
            if (a->name() == name)
                return a;
        return nullptr;
    }
    // Collection, set and a frame of every kind of value.
    Frame* richFrame(ManagedObjectContext* moc)
    {
        FrameImage* picture = imageRecord(moc, QStringLiteral("PIC-1.png"), QStringLiteral("wood.png"));
        FrameCollection* collection = FrameCollection::insertInManagedObjectContext(moc);
        collection->setName(QStringLiteral("Classics"));
        collection->setGuid(QStringLiteral("COLL-1"));
        collection->setIcon(picture);
        FrameSet* set = FrameSet::insertInManagedObjectContext(moc);
        set->setName(QStringLiteral("Hardwoods"));
        set->setGuid(QStringLiteral("SET-1"));
        set->setFramecollection(collection);
        Frame* frame = Frame::insertInManagedObjectContext(moc);
        frame->setName(QStringLiteral("Oak"));
        frame->setGuid(QStringLiteral("FRAME-1"));
        frame->setAdescription(QStringLiteral("Golden oak"));
        frame->setUrl(QStringLiteral("http://example.invalid/oak"));
        frame->setAuthor(QStringLiteral("Studio"));
        frame->setCatalogRef(QStringLiteral("OAK-01"));
        // The type has to be set before the attribute() calls below: no attribute is inserted
        // here, they come with the type.
        frame->setFrametype(FrameType::frameTypeWithName(QStringLiteral("Every Kind"), moc));
        frame->setFrameset(set);
        attribute(frame, QStringLiteral("Caption"))->setStringVal(QStringLiteral("Hand finished"));
        attribute(frame, QStringLiteral("Picture"))->setImageVal(picture);
        attribute(frame, QStringLiteral("Count"))->setIntVal(7);
        // 0.25 is exact in binary, so going from float to text and back need not round it.
        attribute(frame, QStringLiteral("Ratio"))->setFloatVal(0.25f);
        attribute(frame, QStringLiteral("Flag"))->setBoolVal(true);
        attribute(frame, QStringLiteral("Tint"))->setColorVal(QColor(12, 34, 56, 200));
        return frame;
    }
    // Writes and reads back as an update file would travel.
    static QVariantMap throughXml(const QVariantMap& dictionary)
    {
        const auto data = PropertyList::toData(dictionary, PropertyList::Format::Xml);
        EXPECT_TRUE(data);
        const auto back = PropertyList::fromData(data.value_or(QByteArray()));
        EXPECT_TRUE(back);
        return back ? back->toMap() : QVariantMap();
    }
    qsizetype count(ManagedObjectContext* moc, const QString& entity)
    {
        // The signed result compares with plain int literals in EXPECT_EQ without a sign mismatch.
        return qsizetype(countObjectsOfEntityNamed(moc, entity, {}));
    }
};

} // namespace

TEST_F(FrameDictionariesTest, FrameWithEveryKindOfValueRoundTripsThroughAFreshStore)
{
    Frame* frame = richFrame(context.get());
    const QVariantMap written = frame->asDictionary();
    const QVariantMap values = written.value(QStringLiteral("attributes")).toMap();
    const QVariantMap kinds = written.value(QStringLiteral("attributeKinds")).toMap();
    // A picture travels as the GUID of its image record, and a colour as bytes, so neither needs a
    // property list type of its own.
    EXPECT_EQ(values.value(QStringLiteral("Picture")).toString(), QStringLiteral("PIC-1.png"));
    EXPECT_EQ(values.value(QStringLiteral("Tint")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(kinds.value(QStringLiteral("Tint")).toInt(), 5);
    EXPECT_EQ(kinds.size(), 6);
    EXPECT_EQ(written.value(QStringLiteral("framesetGUID")).toString(), QStringLiteral("SET-1"));
    EXPECT_EQ(written.value(QStringLiteral("frametype")).toString(), QStringLiteral("Every Kind"));

    // A fresh store reads collection, set, image record and frame in order.
    auto fresh = openLibrary(folder + QStringLiteral("/two.db"));
    // The frame's dictionary holds just the picture's GUID, so the image record is put into the
    // second store by hand, under the same GUID.
    imageRecord(fresh.get(), QStringLiteral("PIC-1.png"), QStringLiteral("wood.png"));
    auto* collection = FrameCollection::fromDictionary(
        throughXml(frame->frameset()->framecollection()->asDictionary()), fresh.get());
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->icon()->guid(), QStringLiteral("PIC-1.png"));
    ASSERT_TRUE(FrameSet::fromDictionary(throughXml(frame->frameset()->asDictionary()), fresh.get()));
    Frame* copy = Frame::fromDictionary(throughXml(written), fresh.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Oak"));
    EXPECT_EQ(copy->catalogRef(), QStringLiteral("OAK-01"));
    EXPECT_EQ(copy->frameset()->guid(), QStringLiteral("SET-1"));
    EXPECT_EQ(copy->valueForAttribute(QStringLiteral("Caption")).toString(), QStringLiteral("Hand finished"));
    EXPECT_EQ(copy->imageForAttribute(QStringLiteral("Picture"))->guid(), QStringLiteral("PIC-1.png"));
    EXPECT_EQ(copy->valueForAttribute(QStringLiteral("Count")).toInt(), 7);
    EXPECT_FLOAT_EQ(copy->valueForAttribute(QStringLiteral("Ratio")).toFloat(), 0.25f);
    EXPECT_TRUE(copy->valueForAttribute(QStringLiteral("Flag")).toBool());
    // Compares the channels as 16-bit values, alpha included: 200 becomes 200 * 257 = 51400.
    // QColor's own equality also looks at the colour spec, which is not of interest here.
    EXPECT_EQ(copy->valueForAttribute(QStringLiteral("Tint")).value<QColor>().rgba64(),
              QColor(12, 34, 56, 200).rgba64());
    // Covers the fields not checked one by one above, such as url and author. The copy was read
    // from XML while written never left memory, so this also shows that the trip changes no value.
    EXPECT_EQ(copy->asDictionary(), written);
}

TEST_F(FrameDictionariesTest, EmptyValuesAndMissingParentsLeaveKeysOut)
{
    Frame* frame = Frame::insertInManagedObjectContext(context.get());
    frame->setFrametype(FrameType::frameTypeWithName(QStringLiteral("Every Kind"), context.get()));
    const QVariantMap written = frame->asDictionary();
    // This holds for a missing key as well as for an empty map, since toMap() gives an empty map
    // for both. The kinds on the next line must be present even when no attribute has a value.
    EXPECT_TRUE(written.value(QStringLiteral("attributes")).toMap().isEmpty());
    EXPECT_TRUE(written.contains(QStringLiteral("attributeKinds")));
    EXPECT_FALSE(written.contains(QStringLiteral("framesetGUID")));
    Frame* loose = Frame::insertInManagedObjectContext(context.get());
    EXPECT_FALSE(loose->asDictionary().contains(QStringLiteral("frametype")));
    // An image record without a name writes nothing at all, although it has a GUID.
    EXPECT_TRUE(imageRecord(context.get(), QStringLiteral("X.png"), QString())->asDictionary().isEmpty());
}

TEST_F(FrameDictionariesTest, UpdatingAFrameKeepsItsMarksAndReplacesValues)
{
    Frame* frame = richFrame(context.get());
    frame->setIsFavoriteValue(true);
    const QDateTime used = frame->lastUsed();
    // The GUID stays FRAME-1, so reading the dictionary finds the stored frame and changes it in
    // place: the same pointer comes back and the count stays 1. A key left out clears its value,
    // as with url and Count, while the favourite mark and last use stay as they were.
    QVariantMap d = frame->asDictionary();
    d.insert(QStringLiteral("name"), QStringLiteral("Oak II"));
    d.remove(QStringLiteral("url"));
    // toMap() returns a copy, so the edited values must be inserted into d again to have any
    // effect.
    QVariantMap values = d.value(QStringLiteral("attributes")).toMap();
    values.remove(QStringLiteral("Count"));
    // The type has no attribute of this name. Such an entry must not make the whole update fail.
    values.insert(QStringLiteral("Unknown"), 3);
    d.insert(QStringLiteral("attributes"), values);
    Frame* updated = Frame::fromDictionary(d, context.get());
    EXPECT_EQ(updated, frame);
    EXPECT_EQ(frame->name(), QStringLiteral("Oak II"));
    EXPECT_TRUE(frame->url().isEmpty());
    EXPECT_TRUE(frame->isFavoriteValue());
    EXPECT_EQ(frame->lastUsed(), used);
    EXPECT_FALSE(frame->valueForAttribute(QStringLiteral("Count")).isValid());
    EXPECT_EQ(count(context.get(), QStringLiteral("Frame")), 1);
}

TEST_F(FrameDictionariesTest, SetWithoutIconKeepsItsIcon)
{
    Frame* frame = richFrame(context.get());
    FrameSet* set = frame->frameset();
    set->setIcon(FrameImage::frameImageWithGUID(QStringLiteral("PIC-1.png"), context.get()));
    QVariantMap d = set->asDictionary();
    // Unlike a frame's url, a missing icon key means "leave it alone": the set is renamed and
    // keeps its picture.
    d.remove(QStringLiteral("iconGUID"));
    d.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    EXPECT_EQ(FrameSet::fromDictionary(d, context.get()), set);
    EXPECT_EQ(set->name(), QStringLiteral("Renamed"));
    EXPECT_TRUE(set->icon());
    // A collection without a GUID is turned away, and the count below shows that none was created
    // on the way.
    EXPECT_FALSE(FrameCollection::fromDictionary({{QStringLiteral("name"), QStringLiteral("x")}}, context.get()));
    EXPECT_EQ(count(context.get(), QStringLiteral("FrameCollection")), 1);
}

TEST_F(FrameDictionariesTest, RefusedDictionariesStoreNothingAndSayWhy)
{
    Frame* frame = richFrame(context.get());
    const QVariantMap good = frame->asDictionary();
    const QVariantMap goodSet = frame->frameset()->asDictionary();
    // An invalid QVariant, written as {} in the tables below, removes the key; any other value
    // replaces it. The dictionary is taken by value, so the good one stays intact for the next
    // case.
    auto changed = [](QVariantMap d, const QString& key, const QVariant& value) {
        if (value.isValid())
            d.insert(key, value);
        else
            d.remove(key);
        return d;
    };
    // Swaps a single attribute value and keeps the others good, so a refusal can come only from
    // that value.
    auto withValue = [&](const QString& name, const QVariant& value) {
        QVariantMap values = good.value(QStringLiteral("attributes")).toMap();
        values.insert(name, value);
        return changed(good, QStringLiteral("attributes"), values);
    };
    // No stored frame has this GUID, so these cases go down the path for new frames. A half-built
    // frame left behind would raise the count to 2.
    QVariantMap otherFrame = changed(good, QStringLiteral("guid"), QStringLiteral("FRAME-2"));
    // The message is the start of the first expected log line, so more text may follow it.
    struct Case {
        const char* name;
        QVariantMap dictionary;
        QString message;
    };
    // Values are not converted to fit: the text "7" is no count and the number 1 is no flag. A
    // count must fit 32 bits: 1 << 40 is 1099511627776, above 2147483647, and -3000000000 lies
    // below -2147483648. 1 << 63 is one more than the largest qint64, so it must not slip through
    // by wrapping to a negative number. A ratio must be finite as a float too: 1e300 is a fine
    // double, but a float ends near 3.4e38.
    const Case cases[] = {
        {"no guid", changed(good, QStringLiteral("guid"), {}), QStringLiteral("ERROR: Frame doesn't have a GUID in dictionary")},
        {"no set", changed(otherFrame, QStringLiteral("framesetGUID"), {}), QStringLiteral("ERROR: Frame FRAME-2 doesn't have a framesetGUID")},
        {"unknown set", changed(otherFrame, QStringLiteral("framesetGUID"), QStringLiteral("NOPE")), QStringLiteral("Couldn't find frame set with GUID NOPE")},
        {"no type", changed(otherFrame, QStringLiteral("frametype"), {}), QStringLiteral("No frame type information for frame FRAME-2")},
        {"unknown type", changed(otherFrame, QStringLiteral("frametype"), QStringLiteral("Oval")), QStringLiteral("No frame type found with name Oval")},
        {"unsafe guid", changed(good, QStringLiteral("guid"), QStringLiteral("../etc")), QStringLiteral("ERROR: frame refused")},
        {"guid of wrong type", changed(good, QStringLiteral("guid"), 12), QStringLiteral("ERROR: frame refused")},
        {"name of wrong type", changed(good, QStringLiteral("name"), true), QStringLiteral("ERROR: frame refused")},
        {"attributes not a dictionary", changed(good, QStringLiteral("attributes"), QStringLiteral("x")), QStringLiteral("ERROR: frame refused")},
        {"count as text", withValue(QStringLiteral("Count"), QStringLiteral("7")), QStringLiteral("ERROR: frame refused")},
        {"flag as number", withValue(QStringLiteral("Flag"), 1), QStringLiteral("ERROR: frame refused")},
        {"unsafe image guid", withValue(QStringLiteral("Picture"), QStringLiteral("a/b.png")), QStringLiteral("ERROR: frame refused")},
        {"colour of another shape", withValue(QStringLiteral("Tint"), QByteArray("bplist00")), QStringLiteral("ERROR: frame refused")},
        {"colour as text", withValue(QStringLiteral("Tint"), QStringLiteral("red")), QStringLiteral("ERROR: frame refused")},
        {"count above 32 bits", withValue(QStringLiteral("Count"), qint64(1) << 40), QStringLiteral("ERROR: frame refused")},
        {"count below 32 bits", withValue(QStringLiteral("Count"), qint64(-3000000000)), QStringLiteral("ERROR: frame refused")},
        {"count as large unsigned", withValue(QStringLiteral("Count"), quint64(1) << 63), QStringLiteral("ERROR: frame refused")},
        {"ratio not a number", withValue(QStringLiteral("Ratio"), std::nan("")), QStringLiteral("ERROR: frame refused")},
        {"ratio infinite", withValue(QStringLiteral("Ratio"), -std::numeric_limits<double>::infinity()), QStringLiteral("ERROR: frame refused")},
        {"ratio beyond a float", withValue(QStringLiteral("Ratio"), 1e300), QStringLiteral("ERROR: frame refused")},
    };
    // Cases with the GUID FRAME-1 address the stored frame, so comparing with this copy shows that
    // a refused update changes nothing, not even the values read before the bad one.
    const QVariantMap before = frame->asDictionary();
    for (const Case& c : cases) {
        // Created inside the loop so that each case starts with no lines and first() belongs to
        // that case alone.
        LogCapture log;
        EXPECT_FALSE(Frame::fromDictionary(c.dictionary, context.get())) << c.name;
        ASSERT_FALSE(log.lines().isEmpty()) << c.name;
        EXPECT_TRUE(log.lines().first().startsWith(c.message)) << c.name << ": " << log.lines().first().toStdString();
        EXPECT_EQ(count(context.get(), QStringLiteral("Frame")), 1) << c.name;
        EXPECT_EQ(frame->asDictionary(), before) << c.name;
    }
    // Sets follow the same pattern, with the collection as the parent. The comparison is
    // case-sensitive, and the message spells frameCollectionGUID with a capital C while the key is
    // framecollectionGUID.
    const Case setCases[] = {
        {"set without guid", changed(goodSet, QStringLiteral("guid"), {}), QStringLiteral("ERROR: Set doesn't have a GUID in dictionary")},
        {"set without collection", changed(changed(goodSet, QStringLiteral("guid"), QStringLiteral("SET-2")), QStringLiteral("framecollectionGUID"), {}), QStringLiteral("ERROR: set SET-2 doesn't have a frameCollectionGUID")},
        {"set with unknown collection", changed(goodSet, QStringLiteral("framecollectionGUID"), QStringLiteral("NOPE")), QStringLiteral("Couldn't find frame collection with GUID NOPE")},
        {"set with unsafe icon", changed(goodSet, QStringLiteral("iconGUID"), QStringLiteral("..")), QStringLiteral("ERROR: set refused")},
    };
    for (const Case& c : setCases) {
        LogCapture log;
        EXPECT_FALSE(FrameSet::fromDictionary(c.dictionary, context.get())) << c.name;
        ASSERT_FALSE(log.lines().isEmpty()) << c.name;
        EXPECT_TRUE(log.lines().first().startsWith(c.message)) << c.name << ": " << log.lines().first().toStdString();
        EXPECT_EQ(count(context.get(), QStringLiteral("FrameSet")), 1) << c.name;
    }
}

TEST_F(FrameDictionariesTest, MatColourTravelsAsAColourArchive)
{
    FrameCollection* collection = FrameCollection::insertInManagedObjectContext(context.get());
    FrameSet* set = FrameSet::insertInManagedObjectContext(context.get());
    set->setFramecollection(collection);
    Frame* mat = Frame::insertInManagedObjectContext(context.get());
    mat->setFrametype(FrameType::frameTypeWithName(QStringLiteral("Color Mat"), context.get()));
    mat->setFrameset(set);
    // No alpha is given, so QColor takes 255, and the comparison below expects an opaque colour
    // back.
    attribute(mat, QStringLiteral("Mat color"))->setColorVal(QColor(20, 30, 80));
    const QVariantMap d = mat->asDictionary();
    // Decodes the written bytes directly instead of reading a frame back, so it pins the format
    // itself: a change made to both writing and reading would pass a round trip but fail here.
    const QByteArray archived = d.value(QStringLiteral("attributes")).toMap().value(QStringLiteral("Mat color")).toByteArray();
    EXPECT_EQ(ColorArchive::decode(archived)->rgba64(), QColor(20, 30, 80).rgba64());
    EXPECT_EQ(d.value(QStringLiteral("attributeKinds")).toMap().value(QStringLiteral("Mat color")).toInt(), 5);
}

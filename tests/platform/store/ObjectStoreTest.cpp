#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "SqliteDatabase.h"
#include "TestFiles.h"
#include "UndoManager.h"
#include "WorkerThreads.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>

#include <csignal>

namespace {

// A small model shaped like the frame library: shelf > box > item > part
// cascade; pictures are referred to by parts and boxes and nullified; labels
// are many-to-many.
class Rec : public ManagedObject {
public:
    // Raised by awakeFromFetch(). The identity test expects 1 after two fetches of the same
    // record, since the second fetch must hand out the object already made.
    int awakenedFromFetch = 0;

protected:
    // One class stands for every entity of the model, so the hook has to ask for the entity's
    // name. Items inserted without a name therefore read "New Item", which the sorting and
    // in-memory tests rely on.
    void awakeFromInsert() override
    {
        if (entity().name() == QLatin1String("Item"))
            setValueForKey(QStringLiteral("New Item"), QStringLiteral("name"));
    }
    void awakeFromFetch() override { ++awakenedFromFetch; }
};

// Built on the first call and shared afterwards, so stores and contexts refer to the same model
// object. Attributes and relationships are numbered separately, while to-one and to-many
// relationships share one numbering: for Box, 0 is shelf, 1 is items and 2 is icon. The tests pass
// these numbers straight to toOne(), toMany() and their setters, so renumbering here changes what
// they touch.
std::shared_ptr<const ObjectModel> testModel()
{
    static const auto model = [] {
        // Objects of every entity are made as Rec, which is what permits the static_cast to Rec in
        // the identity test.
        auto make = [] { return new Rec; };
        std::vector<EntityDescription> entities;
        entities.push_back(EntityDescription(QStringLiteral("Shelf"), make)
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .toMany(0, QStringLiteral("boxes"), QStringLiteral("Box"), QStringLiteral("shelf"),
                                       DeleteRule::Cascade));
        entities.push_back(EntityDescription(QStringLiteral("Box"), make)
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .toOne(0, QStringLiteral("shelf"), QStringLiteral("Shelf"), QStringLiteral("boxes"))
                               .toMany(1, QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("box"),
                                       DeleteRule::Cascade)
                               .toOne(2, QStringLiteral("icon"), QStringLiteral("Picture"), QStringLiteral("boxIcons")));
        // Item carries nine attributes of nine different types, so one saved record can prove the
        // round trip of each. Its parts cascade; its labels have no delete rule given, and neither
        // does its link to the box.
        entities.push_back(EntityDescription(QStringLiteral("Item"), make)
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .attribute(1, QStringLiteral("count"), AttributeType::Integer32)
                               .attribute(2, QStringLiteral("ratio"), AttributeType::Float)
                               .attribute(3, QStringLiteral("weight"), AttributeType::Double)
                               .attribute(4, QStringLiteral("flag"), AttributeType::Boolean)
                               .attribute(5, QStringLiteral("when"), AttributeType::Date)
                               .attribute(6, QStringLiteral("blob"), AttributeType::Binary)
                               .attribute(7, QStringLiteral("color"), AttributeType::Color)
                               .attribute(8, QStringLiteral("picture"), AttributeType::Image)
                               .toOne(0, QStringLiteral("box"), QStringLiteral("Box"), QStringLiteral("items"))
                               .toMany(1, QStringLiteral("parts"), QStringLiteral("Part"), QStringLiteral("item"),
                                       DeleteRule::Cascade)
                               .toMany(2, QStringLiteral("labels"), QStringLiteral("Label"), QStringLiteral("items")));
        entities.push_back(EntityDescription(QStringLiteral("Part"), make)
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .toOne(0, QStringLiteral("item"), QStringLiteral("Item"), QStringLiteral("parts"))
                               .toOne(1, QStringLiteral("picture"), QStringLiteral("Picture"), QStringLiteral("parts")));
        // Picture has a guid but no name attribute, so insert() must be called for it without a
        // name. Both of its relationships are the far ends of to-one links, and deleting a picture
        // has to clear those links instead of deleting their owners.
        entities.push_back(EntityDescription(QStringLiteral("Picture"), make)
                               .attribute(0, QStringLiteral("guid"), AttributeType::String)
                               .toMany(0, QStringLiteral("parts"), QStringLiteral("Part"), QStringLiteral("picture"))
                               .toMany(1, QStringLiteral("boxIcons"), QStringLiteral("Box"), QStringLiteral("icon")));
        // Both ends of this relationship are to-many and name each other as inverse, so a label
        // added from either side must show up on the other.
        entities.push_back(EntityDescription(QStringLiteral("Label"), make)
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .toMany(0, QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("labels")));
        return std::make_shared<const ObjectModel>(std::move(entities));
    }();
    return model;
}

QString nameOf(const ManagedObject* object)
{
    return object->valueForKey(QStringLiteral("name")).toString();
}

// A null name means "set nothing": an Item then keeps the name from its insert hook, and a
// Picture, which has no name, can be inserted too.
ManagedObject* insert(ManagedObjectContext& context, const char* entity, const QString& name = {})
{
    ManagedObject* object = context.insertNewObject(QString::fromLatin1(entity));
    if (!name.isNull())
        object->setValueForKey(name, QStringLiteral("name"));
    return object;
}

// Asks without sorting and with a limit of 0, which sets no limit. value() takes for granted that
// the fetch succeeded, so use this helper with a context whose store opened; tests of failing
// fetches call executeFetchRequest() themselves.
QList<ManagedObject*> fetchAll(const ManagedObjectContext& context, const char* entity, Predicate predicate = {})
{
    return context.executeFetchRequest({QString::fromLatin1(entity), std::move(predicate), {}, 0}).value();
}

// The journal bytes of an SQLite file's header: 1 for a rollback journal, 2
// for a write-ahead log (file format write and read versions).
std::pair<int, int> journalBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    // An SQLite header is 100 bytes long, with the write version at offset 18 and the read version
    // at 19. A missing or shorter file gives {0, 0}, which matches neither of the pairs the tests
    // expect.
    const QByteArray header = file.read(100);
    return header.size() == 100 ? std::pair<int, int>(header[18], header[19]) : std::pair<int, int>(0, 0);
}

// Hidden files are listed too, so that any journal or log left beside the store shows up. Sorting
// by name gives a list that can be compared as a whole.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// GoogleTest makes a new fixture object for each test, so path is set afresh each time, while
// repeated open() calls within one test reach the same file.
class ObjectStoreTest : public testing::Test {
protected:
    QString path = TestFiles::newFolder() + QStringLiteral("/store.db");

    // Each call builds a new store and a new context, so records fetched through the result come
    // from the file and not from an earlier context's memory. The local store handle ends with
    // this function; from then on the context keeps the store open, and destroying the context
    // closes it. A failed open is reported here, but a context is still returned.
    std::unique_ptr<ManagedObjectContext> open()
    {
        GMError error;
        auto store = ObjectStore::openSQLite(path, testModel(), &error);
        EXPECT_TRUE(store) << error.localizedDescription.toStdString();
        return std::make_unique<ManagedObjectContext>(testModel(), store);
    }
};

} // namespace

TEST_F(ObjectStoreTest, FetchesAndCountsSeeUnsavedInsertsChangesAndDeletions)
{
    auto context = open();
    ManagedObject* oak = insert(*context, "Item", QStringLiteral("Oak"));
    ManagedObject* pine = insert(*context, "Item", QStringLiteral("Pine"));
    EXPECT_EQ(fetchAll(*context, "Item").size(), 2);
    ASSERT_TRUE(context->save());

    // From here the file and the context disagree: the file holds Oak and Pine, the context has
    // Birch in place of Pine, Elm added and Oak deleted. Fetches have to show the context's view.
    pine->setValueForKey(QStringLiteral("Birch"), QStringLiteral("name"));
    ManagedObject* elm = insert(*context, "Item", QStringLiteral("Elm"));
    context->deleteObject(oak);

    const auto names = [&] {
        QStringList list;
        for (ManagedObject* o : fetchAll(*context, "Item"))
            list << nameOf(o);
        return list;
    }();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Birch"), QStringLiteral("Elm")}));
    // The predicate reads the live object, so the counts cannot come from the table alone. "Birch"
    // exists in memory only and must count 1; "Oak" is still in the file and must count 0.
    const auto byName = [](const QString& name) {
        return [name](const ManagedObject& o) { return nameOf(&o) == name; };
    };
    EXPECT_EQ(context->countForFetchRequest({QStringLiteral("Item"), byName(QStringLiteral("Birch")), {}, 0}), 1);
    EXPECT_EQ(context->countForFetchRequest({QStringLiteral("Item"), byName(QStringLiteral("Oak")), {}, 0}), 0);
    EXPECT_TRUE(oak->isDeleted());
    EXPECT_TRUE(pine->isUpdated());
    EXPECT_TRUE(elm->isInserted());
    EXPECT_EQ(nameOf(oak), QStringLiteral("Oak")) << "a deleted record stays readable";
}

TEST_F(ObjectStoreTest, IdentityMapGivesOneObjectPerRecord)
{
    auto context = open();
    ManagedObject* item = insert(*context, "Item", QStringLiteral("Oak"));
    EXPECT_EQ(fetchAll(*context, "Item").value(0), item);
    EXPECT_EQ(context->existingObject(item->objectID()), item);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(fetchAll(*context, "Item").value(0), item);

    // The first context is still open here. The two contexts hold separate objects for one record,
    // so the comparison below is between object IDs and not between pointers.
    auto reopened = open();
    ManagedObject* again = fetchAll(*reopened, "Item").value(0);
    EXPECT_EQ(fetchAll(*reopened, "Item").value(0), again);
    EXPECT_EQ(again->objectID(), item->objectID());
    EXPECT_EQ(static_cast<Rec*>(again)->awakenedFromFetch, 1);
}

TEST_F(ObjectStoreTest, SaveAndReopenGivesTheSameGraph)
{
    // The first day of year 1 lies far before 1970, so a date kept as a distance from that epoch
    // has to survive as a large negative number.
    const QDateTime when(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 40));
    {
        auto context = open();
        ManagedObject* shelf = insert(*context, "Shelf", QStringLiteral("Shelf"));
        ManagedObject* box = insert(*context, "Box", QStringLiteral("Box"));
        box->setValueForKey(QVariant::fromValue(shelf), QStringLiteral("shelf"));
        // The quotes, the semicolon and the non-ASCII letter come back unchanged only if the text
        // reaches SQLite as a value and is not pasted raw into a statement.
        ManagedObject* item = insert(*context, "Item", QStringLiteral("Ōak \"quoted\" '; DROP TABLE Item; --"));
        item->setValueForKey(QVariant::fromValue(box), QStringLiteral("box"));
        item->setValueForKey(-7, QStringLiteral("count"));
        item->setValueForKey(0.25f, QStringLiteral("ratio"));
        item->setValueForKey(1e-3, QStringLiteral("weight"));
        item->setValueForKey(true, QStringLiteral("flag"));
        item->setValueForKey(when, QStringLiteral("when"));
        // The length is given because the first byte is zero: taken as a C string, the blob would
        // be empty.
        item->setValueForKey(QByteArray("\0\1\2", 3), QStringLiteral("blob"));
        // QColor keeps 16 bits per component, and the comparison after reopening is exact. 0.1
        // becomes about 6554 of 65535; a store that kept eight bits would return 26 * 257 = 6682
        // and fail.
        item->setValueForKey(QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.5f), QStringLiteral("color"));
        item->setValueForKey(picture, QStringLiteral("picture"));
        ManagedObject* pic = insert(*context, "Picture");
        pic->setValueForKey(QStringLiteral("G1.png"), QStringLiteral("guid"));
        ManagedObject* part = insert(*context, "Part", QStringLiteral("Part"));
        part->setValueForKey(QVariant::fromValue(item), QStringLiteral("item"));
        part->setValueForKey(QVariant::fromValue(pic), QStringLiteral("picture"));
        // The same picture is now used by a part and as the box's icon, so both of its inverse
        // relationships have something to restore.
        box->setValueForKey(QVariant::fromValue(pic), QStringLiteral("icon"));
        ManagedObject* red = insert(*context, "Label", QStringLiteral("red"));
        ManagedObject* blue = insert(*context, "Label", QStringLiteral("blue"));
        item->addToMany(2, red);
        item->addToMany(2, blue);
        ASSERT_TRUE(context->save());
    }
    auto context = open();
    ASSERT_EQ(fetchAll(*context, "Item").size(), 1);
    ManagedObject* item = fetchAll(*context, "Item").first();
    EXPECT_EQ(nameOf(item), QStringLiteral("Ōak \"quoted\" '; DROP TABLE Item; --"));
    EXPECT_EQ(item->valueForKey(QStringLiteral("count")), QVariant(-7));
    EXPECT_EQ(item->valueForKey(QStringLiteral("ratio")).toFloat(), 0.25f);
    EXPECT_EQ(item->valueForKey(QStringLiteral("weight")).toDouble(), 1e-3);
    EXPECT_EQ(item->valueForKey(QStringLiteral("flag")), QVariant(true));
    EXPECT_EQ(item->valueForKey(QStringLiteral("when")).toDateTime(), when);
    EXPECT_EQ(item->valueForKey(QStringLiteral("blob")).toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(item->valueForKey(QStringLiteral("color")).value<QColor>(), QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.5f));
    // A stored picture is handed out as its bytes until it is first read.
    const int pictureIndex = item->entity().attributeIndex(QStringLiteral("picture"));
    QImage fromBytes;
    // This must come before the picture is read through valueForKey() below, because that read
    // decodes the image and gives up the stored bytes. Swapping the two checks would leave nothing
    // to load here.
    ASSERT_TRUE(fromBytes.loadFromData(item->undecodedImageData(pictureIndex)));
    // A decoder chooses its own pixel format, and images of different formats may compare unequal,
    // so the result is brought to the format of the original first.
    EXPECT_EQ(fromBytes.convertToFormat(QImage::Format_ARGB32), picture);
    EXPECT_EQ(item->valueForKey(QStringLiteral("picture")).value<QImage>().convertToFormat(QImage::Format_ARGB32),
              picture);
    EXPECT_TRUE(item->undecodedImageData(pictureIndex).isEmpty());
    EXPECT_EQ(item->valueForKeyPath(QStringLiteral("box.shelf.name")), QVariant(QStringLiteral("Shelf")));
    ManagedObject* part = item->toMany(1).value(0);
    ASSERT_TRUE(part);
    ManagedObject* pic = part->toOne(1);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->toMany(1), QList<ManagedObject*>{item->toOne(0)});
    QStringList labels;
    for (ManagedObject* label : item->toMany(2)) {
        labels << nameOf(label);
        EXPECT_EQ(label->toMany(0), QList<ManagedObject*>{item});
    }
    // The model promises no order for labels, so the names are sorted before they are compared.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("blue"), QStringLiteral("red")}));
    // Decoding the picture and following relationships in both directions must not mark a record
    // as changed; otherwise merely looking at a library would call for a save.
    EXPECT_FALSE(context->hasChanges());
}

// Nothing is saved in this test: both ends of a relationship have to agree in memory as soon as
// either one is changed.
TEST_F(ObjectStoreTest, InversesFollowEveryChange)
{
    auto context = open();
    ManagedObject* first = insert(*context, "Box", QStringLiteral("first"));
    ManagedObject* second = insert(*context, "Box", QStringLiteral("second"));
    ManagedObject* item = insert(*context, "Item", QStringLiteral("item"));
    // Set from the to-many end, read from the to-one end. The next steps go the other way: setting
    // the to-one end must also remove the item from the box that held it, since an item has one
    // box at a time.
    first->addToMany(1, item);
    EXPECT_EQ(item->toOne(0), first);
    item->setToOne(0, second); // moving the item takes it out of the first box
    EXPECT_TRUE(first->toMany(1).isEmpty());
    EXPECT_EQ(second->toMany(1), QList<ManagedObject*>{item});
    second->removeFromMany(1, item);
    EXPECT_EQ(item->toOne(0), nullptr);

    ManagedObject* label = insert(*context, "Label", QStringLiteral("l"));
    label->addToMany(0, item);
    EXPECT_EQ(item->toMany(2), QList<ManagedObject*>{label});
    item->removeFromMany(2, label);
    EXPECT_TRUE(label->toMany(0).isEmpty());
}

TEST_F(ObjectStoreTest, DeletingCascadesDownAndNullifiesPictureReferences)
{
    auto context = open();
    ManagedObject* shelf = insert(*context, "Shelf", QStringLiteral("s"));
    ManagedObject* box = insert(*context, "Box", QStringLiteral("b"));
    shelf->addToMany(0, box);
    ManagedObject* item = insert(*context, "Item", QStringLiteral("i"));
    box->addToMany(1, item);
    ManagedObject* part = insert(*context, "Part", QStringLiteral("p"));
    item->addToMany(1, part);
    ManagedObject* pic = insert(*context, "Picture");
    part->setToOne(1, pic);
    box->setToOne(2, pic);
    // This part belongs to no item, so the cascade from the shelf cannot reach it. It shares the
    // picture, which shows whether the cascade clears just the links of the deleted records.
    ManagedObject* otherPart = insert(*context, "Part", QStringLiteral("other"));
    otherPart->setToOne(1, pic);
    ASSERT_TRUE(context->save());

    context->deleteObject(shelf);
    for (ManagedObject* o : {shelf, box, item, part})
        EXPECT_TRUE(o->isDeleted()) << nameOf(o).toStdString();
    EXPECT_FALSE(pic->isDeleted());
    // Two parts showed the picture. The one under the shelf went with the cascade, so a single
    // link is left, and the icon link went with the box.
    EXPECT_EQ(pic->toMany(0), QList<ManagedObject*>{otherPart});
    EXPECT_TRUE(pic->toMany(1).isEmpty());

    context->deleteObject(pic); // nullifies the parts that show it
    EXPECT_FALSE(otherPart->isDeleted());
    EXPECT_EQ(otherPart->toOne(1), nullptr);
    ASSERT_TRUE(context->save());

    // The file must agree with memory: of two parts the unattached one remains, now without a
    // picture, and the item and the picture are gone.
    auto reopened = open();
    EXPECT_TRUE(fetchAll(*reopened, "Item").isEmpty());
    EXPECT_TRUE(fetchAll(*reopened, "Picture").isEmpty());
    ASSERT_EQ(fetchAll(*reopened, "Part").size(), 1);
    EXPECT_EQ(fetchAll(*reopened, "Part").first()->toOne(1), nullptr);
}

TEST_F(ObjectStoreTest, FailedSaveKeepsEveryChangeForTheNextSave)
{
    {
        auto context = open();
        insert(*context, "Item", QStringLiteral("kept"));
        ASSERT_TRUE(context->save());
    }
    auto context = open();
    ManagedObject* kept = fetchAll(*context, "Item").first();
    kept->setValueForKey(QStringLiteral("renamed"), QStringLiteral("name"));
    insert(*context, "Item", QStringLiteral("new"));

    // A store file marked read-only, then a database locked by another writer.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    GMError error;
    // The context holds one changed and one new record. A refused save must leave both pending,
    // which hasChanges() confirms here and the successful save at the end proves.
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    EXPECT_TRUE(context->hasChanges());
    // Write permission is given back before the second attempt, so that the next failure comes
    // from the lock alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    {
        QString message;
        auto other = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite, &message);
        ASSERT_TRUE(other);
        // An exclusive transaction on a second connection keeps other writers out until the
        // ROLLBACK below. The failed save must not leave the context in a state that stops the
        // next one.
        ASSERT_TRUE(other->exec(QStringLiteral("BEGIN EXCLUSIVE")));
        EXPECT_FALSE(context->save(&error));
        EXPECT_TRUE(context->hasChanges());
        other->exec(QStringLiteral("ROLLBACK"));
    }

    // Neither change was repeated after the two failures, so this save has to carry both the
    // rename and the insertion made before them.
    ASSERT_TRUE(context->save(&error)) << error.localizedRecoverySuggestion.toStdString();
    EXPECT_FALSE(context->hasChanges());
    auto reopened = open();
    QStringList names;
    for (ManagedObject* o : fetchAll(*reopened, "Item"))
        names << nameOf(o);
    EXPECT_EQ(names, (QStringList{QStringLiteral("renamed"), QStringLiteral("new")}));
}

TEST_F(ObjectStoreTest, SaveIntoATableThatVanishedFailsWithoutCrashing)
{
    {
        auto context = open();
        insert(*context, "Label", QStringLiteral("gone"));
        ASSERT_TRUE(context->save());
    }
    auto context = open();
    // The record is fetched and marked deleted while its table still exists; the table is dropped
    // afterwards. The save then meets a statement that cannot be prepared, and it must report an
    // error and keep the deletion pending.
    context->deleteObject(fetchAll(*context, "Label").first());
    {
        QString message;
        auto other = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite, &message);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->exec(QStringLiteral("DROP TABLE \"Label\"")));
    }
    GMError error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    EXPECT_TRUE(context->hasChanges());
}

TEST(SqliteDatabaseStatements, StatementThatFailedToPrepareFailsWhenRun)
{
    QString message;
    auto db = SqliteDatabase::open(TestFiles::newFolder() + QStringLiteral("/plain.db"),
                                   SqliteDatabase::Mode::ReadWriteCreate, &message);
    ASSERT_TRUE(db);
    // SQLite resolves table names when it prepares a statement, so the missing table shows here
    // and not at the first step. The returned object must still take calls: binding does no harm,
    // step() yields no row, and failed() marks this as an error.
    auto statement = db->prepare(QStringLiteral("DELETE FROM \"Missing\" WHERE \"id\" = ?1"));
    EXPECT_FALSE(statement.isValid());
    EXPECT_FALSE(db->lastError().isEmpty());
    statement.bindInt64(1, 7);
    EXPECT_FALSE(statement.step());
    EXPECT_TRUE(statement.failed());
    EXPECT_FALSE(statement.execute());
}

TEST_F(ObjectStoreTest, ChangeSignalComesOncePerEventLoopPass)
{
    auto context = open();
    // Inserted and saved before the signal is connected. It must not turn up among the inserted
    // records later, only among the updated ones.
    ManagedObject* kept = insert(*context, "Item", QStringLiteral("kept"));
    ASSERT_TRUE(context->save());
    QList<ManagedObjectContext::Changes> signals_;
    QObject::connect(context.get(), &ManagedObjectContext::objectsDidChange,
                     [&](const ManagedObjectContext::Changes& changes) { signals_.append(changes); });
    ManagedObject* added = insert(*context, "Item", QStringLiteral("a"));
    kept->setValueForKey(QStringLiteral("b"), QStringLiteral("name"));
    kept->setValueForKey(QStringLiteral("c"), QStringLiteral("name"));
    // Created and deleted within one pass, so the two cancel out: the record may appear neither as
    // inserted nor as deleted.
    ManagedObject* transient = insert(*context, "Item", QStringLiteral("gone"));
    context->deleteObject(transient);
    EXPECT_TRUE(signals_.isEmpty());
    // Changes are gathered until the event loop runs. Five steps were made since the connection,
    // yet one signal arrives, and the two renames of one record give a single entry in its set.
    QCoreApplication::processEvents();
    ASSERT_EQ(signals_.size(), 1);
    EXPECT_EQ(signals_[0].inserted, QSet<ManagedObject*>{added});
    EXPECT_EQ(signals_[0].updated, QSet<ManagedObject*>{kept});
    EXPECT_TRUE(signals_[0].deleted.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(signals_.size(), 1);
}

TEST_F(ObjectStoreTest, UndoRevertsOneUserActionAndRedoRepeatsIt)
{
    auto context = open();
    UndoManager* undo = context->undoManager();
    ManagedObject* box = insert(*context, "Box", QStringLiteral("box"));
    ManagedObject* item = insert(*context, "Item", QStringLiteral("Oak"));
    box->addToMany(1, item);
    // The undo manager closes its group when the event loop runs. Without this pass the insertions
    // would fall into the same action as the rename and deletion below, and one undo would take
    // back everything.
    QCoreApplication::processEvents(); // ends the first action
    ASSERT_TRUE(context->save());

    // One action: rename, move out of the box, delete.
    item->setValueForKey(QStringLiteral("Pine"), QStringLiteral("name"));
    context->deleteObject(item);
    // The name goes to the group still open, so it has to be set before the event loop closes that
    // group.
    undo->setActionName(QStringLiteral("Delete"));
    QCoreApplication::processEvents();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete"));

    // One undo has to take back the whole group: the deletion, the lost link to the box and the
    // rename, so the name is "Oak" again and not "Pine".
    undo->undo();
    EXPECT_FALSE(item->isDeleted());
    EXPECT_EQ(nameOf(item), QStringLiteral("Oak"));
    EXPECT_EQ(item->toOne(0), box);
    EXPECT_EQ(box->toMany(1), QList<ManagedObject*>{item});
    EXPECT_TRUE(undo->canRedo());

    undo->redo();
    EXPECT_TRUE(item->isDeleted());
    EXPECT_TRUE(box->toMany(1).isEmpty());
    ASSERT_TRUE(context->save());

    undo->undo(); // the deletion was saved; undoing it brings the record back
    // The row was deleted from the file by the save before, so this save has to write the record
    // anew, together with its link to the box, which the reopened store then checks.
    ASSERT_TRUE(context->save());
    auto reopened = open();
    ASSERT_EQ(fetchAll(*reopened, "Item").size(), 1);
    EXPECT_EQ(nameOf(fetchAll(*reopened, "Item").first()), QStringLiteral("Oak"));
    EXPECT_EQ(fetchAll(*reopened, "Item").first()->valueForKeyPath(QStringLiteral("box.name")),
              QVariant(QStringLiteral("box")));
}

TEST_F(ObjectStoreTest, ChangesOutsideRegistrationAndCustomStepsAreHonoured)
{
    auto context = open();
    UndoManager* undo = context->undoManager();
    ManagedObject* item = insert(*context, "Item", QStringLiteral("Oak"));
    QCoreApplication::processEvents();
    // Clears the action left by the insertion, so that canUndo() at the end speaks for the group
    // below alone.
    undo->removeAllActions();

    int customRuns = 0;
    undo->beginUndoGrouping();
    item->setValueForKey(QStringLiteral("Edited"), QStringLiteral("name"));
    // Joins the group opened above, so a single undo() runs it once along with the revert of the
    // name.
    undo->registerUndo([&] { ++customRuns; });
    undo->endUndoGrouping();
    {
        // Registration is off for the lifetime of this guard and comes back when the block ends.
        // The change to count is made but not recorded, which is why undo() leaves 42 in place.
        UndoManager::RegistrationDisabled quiet(undo);
        item->setValueForKey(42, QStringLiteral("count"));
        EXPECT_FALSE(undo->isUndoRegistrationEnabled());
    }
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    undo->undo();
    EXPECT_EQ(nameOf(item), QStringLiteral("Oak"));
    EXPECT_EQ(customRuns, 1);
    EXPECT_EQ(item->valueForKey(QStringLiteral("count")), QVariant(42)) << "a stamp outside registration stays";
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ObjectStoreTest, SortsLimitsAndSingleObjectFetches)
{
    auto context = open();
    const QList<QPair<QString, int>> rows{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 2}, {QStringLiteral("c"), 1}};
    for (const auto& [name, count] : rows)
        insert(*context, "Item", name)->setValueForKey(count, QStringLiteral("count"));
    insert(*context, "Item"); // no count: first ascending, so last descending
    // The second field of a descriptor is true for ascending order. Count descending puts "a" and
    // "b" (2) before "c" (1), name ascending settles the tie between the first two, and the item
    // without a count comes last.
    FetchRequest request{QStringLiteral("Item"), {},
                         {SortDescriptor{QStringLiteral("count"), false, {}}, SortDescriptor{QStringLiteral("name"), true, {}}},
                         0};
    QStringList names;
    const QList<ManagedObject*> sorted = context->executeFetchRequest(request).value();
    for (ManagedObject* o : sorted)
        names << nameOf(o);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("New Item")}));
    // The limit has to apply after sorting: "b" was inserted first, yet the one record returned
    // must be "a".
    request.fetchLimit = 1;
    EXPECT_EQ(nameOf(context->executeFetchRequest(request).value().value(0)), QStringLiteral("a"));
}

TEST(ObjectStoreFailures, StoreThatCannotOpenGivesErrorsNotCrashes)
{
    const QString path = TestFiles::newFolder() + QStringLiteral("/broken.db");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes do not start with the header SQLite looks for, so the file exists and can be
    // read but is no database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    GMError error;
    auto store = ObjectStore::openSQLite(path, testModel(), &error);
    EXPECT_FALSE(store);
    EXPECT_FALSE(error.localizedDescription.isEmpty());

    // A context without a store can still be built. Fetching, counting and saving must then each
    // return a failure, and storeError() must hold a value.
    ManagedObjectContext context(testModel(), nullptr);
    EXPECT_FALSE(context.executeFetchRequest({QStringLiteral("Item"), {}, {}, 0}, &error));
    EXPECT_FALSE(context.countForFetchRequest({QStringLiteral("Item"), {}, {}, 0}, &error));
    EXPECT_FALSE(context.save(&error));
    EXPECT_TRUE(context.storeError().has_value());
}

TEST(ObjectStoreMetadata, TypedValuesLiveInTheStoreFileAndInMemory)
{
    const QString path = TestFiles::newFolder() + QStringLiteral("/meta.db");
    // The values test that types are kept and not only text: a date with milliseconds on a leap
    // day, a string that merely looks like a yes, a 64-bit integer and a bool.
    const QVariantMap values{{QStringLiteral("lastUpdateDate"),
                              QDateTime(QDate(2024, 2, 29), QTime(12, 30, 1, 250), QTimeZone::utc())},
                             {QStringLiteral("vantorUpdated"), QStringLiteral("YES")},
                             {QStringLiteral("count"), qint64(7)},
                             {QStringLiteral("flag"), true}};
    {
        auto store = ObjectStore::openSQLite(path, testModel());
        ASSERT_TRUE(store);
        EXPECT_EQ(store->metadata().value(), QVariantMap());
        ASSERT_TRUE(store->setMetadata(values));
        EXPECT_EQ(store->metadata().value(), values);
        GMError error;
        // A color is not among the types metadata can hold. The call must fail as a whole, leaving
        // the four earlier values as they were.
        EXPECT_FALSE(store->setMetadata({{QStringLiteral("bad"), QVariant::fromValue(QColor(Qt::red))}}, &error));
        EXPECT_EQ(store->metadata().value(), values);
    }
    auto reopened = ObjectStore::openSQLite(path, testModel());
    EXPECT_EQ(reopened->metadata().value(), values);

    auto memory = ObjectStore::inMemory(testModel());
    ASSERT_TRUE(memory->setMetadata(values));
    EXPECT_EQ(memory->metadata().value(), values);
}

TEST(ObjectStoreInMemory, BehavesLikeAFileStoreButKeepsNothing)
{
    auto store = ObjectStore::inMemory(testModel());
    ManagedObjectContext context(testModel(), store);
    ManagedObject* item = context.insertNewObject(QStringLiteral("Item"));
    EXPECT_EQ(nameOf(item), QStringLiteral("New Item")) << "insert hook ran";
    EXPECT_EQ(context.executeFetchRequest({QStringLiteral("Item"), {}, {}, 0}).value().size(), 1);
    EXPECT_TRUE(context.save());
    EXPECT_FALSE(context.hasChanges());
    // A second in-memory store is separate from the first, so the item saved above must not be
    // found through it.
    ManagedObjectContext fresh(testModel(), ObjectStore::inMemory(testModel()));
    EXPECT_TRUE(fresh.executeFetchRequest({QStringLiteral("Item"), {}, {}, 0}).value().isEmpty());
}

TEST_F(ObjectStoreTest, OlderFileGainsTheColumnsAddedSince)
{
    {
        QString message;
        auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWriteCreate, &message);
        ASSERT_TRUE(db);
        // An older store: the metadata table, fewer columns, no application id yet.
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE \"GMStoreMetadata\" (key TEXT PRIMARY KEY, type INTEGER NOT NULL, value)")));
        ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT)")));
        // The explicit id of 4 matters below: the next inserted item must get 5, so numbering
        // continues from the highest row and does not start at 1.
        ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO \"Item\" (\"id\", \"name\") VALUES (4, 'old')")));
    }
    auto context = open();
    {
        QString message;
        auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadOnly, &message);
        auto id = db->prepare(QStringLiteral("PRAGMA application_id"));
        ASSERT_TRUE(id.step());
        EXPECT_EQ(id.columnInt64(0), 0x474D4B53) << "the store is marked as ours once opened";
    }
    ManagedObject* old = fetchAll(*context, "Item").value(0);
    ASSERT_TRUE(old);
    EXPECT_EQ(nameOf(old), QStringLiteral("old"));
    // A column added to an existing table has no value for old rows. It must read as an invalid
    // QVariant, which differs from a stored 0.
    EXPECT_FALSE(old->valueForKey(QStringLiteral("count")).isValid());
    old->setValueForKey(3, QStringLiteral("count"));
    ManagedObject* added = insert(*context, "Item", QStringLiteral("new"));
    EXPECT_EQ(added->objectID().rowId, 5) << "new rows follow the existing ones";
    ASSERT_TRUE(context->save());
    auto reopened = open();
    // Reading 3 back through a new context shows that the added column is in the file itself.
    EXPECT_EQ(fetchAll(*reopened, "Item").value(0)->valueForKey(QStringLiteral("count")), QVariant(3));
}

TEST(ObjectStoreRecognition, DatabasesThatAreNotOurStoresAreRefusedAndLeftUntouched)
{
    // Each case is a recipe for a database file and the verdict expected when the store is opened
    // with the test model.
    struct Case {
        const char* name;
        QStringList sql; // run on a new database file
        bool opens;
    };
    const QString metadata =
        QStringLiteral("CREATE TABLE \"GMStoreMetadata\" (key TEXT PRIMARY KEY, type INTEGER NOT NULL, value)");
    // Most refused cases start with the metadata table, so its presence alone cannot be what makes
    // a file acceptable; each then departs from the model in one way. The repeating keys rest on
    // SQLite's column affinity: in a TEXT column without a primary key, '1' and the integer 1 are
    // both stored as '1', so two rows share an id. The two accepted cases show the limits: a file
    // with no tables, and one that merely lacks some tables and columns.
    const Case cases[] = {
        {"unrelated database",
         {QStringLiteral("CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)"),
          QStringLiteral("INSERT INTO users (name) VALUES ('ann')")}, false},
        {"another application's database",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT)"),
          QStringLiteral("PRAGMA application_id = 1234")}, false},
        {"a store of another model",
         {metadata, QStringLiteral("CREATE TABLE \"Variation\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT)")}, false},
        {"text keys that repeat",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" TEXT, \"name\" TEXT)"),
          QStringLiteral("INSERT INTO \"Item\" VALUES ('1', 'a'), (1, 'b'), (1.0, 'c')")}, false},
        {"a column of another type",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER PRIMARY KEY, \"name\" BLOB)")}, false},
        {"a key of two columns",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER, \"name\" TEXT, PRIMARY KEY (\"id\", \"name\"))")}, false},
        {"an extra table",
         {metadata, QStringLiteral("CREATE TABLE notes (body TEXT)")}, false},
        {"a trigger",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT)"),
          QStringLiteral("CREATE TRIGGER t AFTER INSERT ON \"Item\" BEGIN DELETE FROM \"Item\"; END")}, false},
        {"no tables yet", {QStringLiteral("PRAGMA user_version = 3")}, true},
        {"an older store of ours",
         {metadata, QStringLiteral("CREATE TABLE \"Item\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT)")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestFiles::newFolder();
        const QString path = folder + QStringLiteral("/store.db");
        {
            QString message;
            auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWriteCreate, &message);
            ASSERT_TRUE(db) << message.toStdString();
            for (const QString& sql : c.sql)
                ASSERT_TRUE(db->exec(sql)) << sql.toStdString() << ": " << db->lastError().toStdString();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Taken after the block above has closed its connection, so that these are the settled
        // contents of the file and the later comparison sees just what openSQLite() did.
        const QByteArray before = file.readAll();
        file.close();

        GMError error;
        auto store = ObjectStore::openSQLite(path, testModel(), &error);
        EXPECT_EQ(bool(store), c.opens) << error.localizedRecoverySuggestion.toStdString();
        // An accepted file may be changed on opening, for instance to gain columns, so the
        // comparison of bytes applies to refused files only.
        if (c.opens)
            continue;
        EXPECT_FALSE(error.localizedDescription.isEmpty());
        EXPECT_FALSE(error.localizedRecoverySuggestion.isEmpty());
        store.reset();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        // Refusal must not leave a journal or a log beside the file either, which opening a
        // database for writing could create.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("store.db")});
    }

    // An empty file becomes a store.
    const QString empty = TestFiles::newFolder() + QStringLiteral("/empty.db");
    // SQLite takes a file of zero bytes as a new, empty database, unlike the file of 4096 letters
    // in the failure test, which has to be refused.
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    EXPECT_TRUE(ObjectStore::openSQLite(empty, testModel()));
}

TEST_F(ObjectStoreTest, AWritableStoreLogsAheadAndIsOneFileOnceClosed)
{
    const QString folder = QFileInfo(path).path();
    {
        auto context = open();
        insert(*context, "Item", QStringLiteral("logged"));
        ASSERT_TRUE(context->save());
        QString message;
        // Write-ahead logging is recorded in the database file, so a separate connection reports
        // the mode as well. Declared after the context, it is closed before it; the store's
        // writable connection is then the last one and can move the log into the file.
        auto other = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadOnly, &message);
        ASSERT_TRUE(other);
        auto mode = other->prepare(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.columnText(0), QStringLiteral("wal"));
    }
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("store.db")}) << "the log is moved into the file at close";
    EXPECT_EQ(journalBytes(path), std::make_pair(2, 2));

    // Made one file for shipping: a rollback journal again, the records kept.
    GMError error;
    ASSERT_TRUE(ObjectStore::writeAsSingleFile(path, &error)) << error.localizedRecoverySuggestion.toStdString();
    EXPECT_EQ(journalBytes(path), std::make_pair(1, 1));
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("store.db")});
    // The context from open() is a temporary that lives to the end of this statement, long enough
    // for nameOf() to copy the name. This opening also switches the file back to a log, which the
    // next line checks.
    EXPECT_EQ(nameOf(fetchAll(*open(), "Item").value(0)), QStringLiteral("logged"));
    EXPECT_EQ(journalBytes(path), std::make_pair(2, 2)) << "opened for writing, it logs ahead again";

    // Converting a file that does not exist has to fail without creating it, although SQLite can
    // create a database on opening.
    EXPECT_FALSE(ObjectStore::writeAsSingleFile(folder + QStringLiteral("/missing.db"), &error));
    EXPECT_FALSE(error.localizedRecoverySuggestion.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing.db")));
}

TEST_F(ObjectStoreTest, AStoreThatForbidsWritingIsReadWithoutFilesBesideIt)
{
    const QString folder = QFileInfo(path).path();
    // Both kinds of file go through the same steps, because a database in write-ahead mode
    // normally needs a log and a shared-memory file beside it even for reading, while one with a
    // rollback journal does not.
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "one file with a rollback journal" : "a store that logs ahead");
        // The two rounds share one path, so the store of the first must go before the second
        // starts. In the first round there is nothing to remove and the result is ignored.
        QFile::remove(path);
        {
            auto context = open();
            insert(*context, "Item", QStringLiteral("kept"));
            ASSERT_TRUE(context->save());
        }
        if (single)
            ASSERT_TRUE(ObjectStore::writeAsSingleFile(path));
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        {
            auto context = open();
            ASSERT_EQ(fetchAll(*context, "Item").size(), 1);
            EXPECT_EQ(nameOf(fetchAll(*context, "Item").first()), QStringLiteral("kept"));
            // Checked while the context is still open, when a log or shared-memory file would be
            // visible.
            EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("store.db")});
            insert(*context, "Item", QStringLiteral("refused"));
            GMError error;
            EXPECT_FALSE(context->save(&error));
            EXPECT_TRUE(context->hasChanges());

            // Writable again: the same context saves, in a log of its own.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
            ASSERT_TRUE(context->save(&error)) << error.localizedRecoverySuggestion.toStdString();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The context has been destroyed by now, so the saved record must have moved from the log
        // into the main file, and its bytes have to differ from those taken earlier.
        EXPECT_NE(file.readAll(), before);
        EXPECT_EQ(fetchAll(*open(), "Item").size(), 2);
        EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("store.db")});
    }
}

TEST_F(ObjectStoreTest, TheLogIsCopiedIntoTheFileByAWorkerAndStaysSmall)
{
    // Saves of about half a megabyte each: twelve megabytes in all, about three
    // times what the log may hold before a checkpoint is started.
    const QString log = path + QStringLiteral("-wal");
    {
        auto context = open();
        QList<ManagedObject*> items;
        for (int i = 0; i < 120; ++i)
            items << insert(*context, "Item", QStringLiteral("item %1").arg(i));
        for (int round = 0; round < 24; ++round) {
            for (ManagedObject* item : items) {
                // Each round rewrites all 120 blobs of 4096 bytes, 491,520 bytes in all, with one
                // letter per round: 'a' for round 0 up to 'x' for round 23.
                item->setValueForKey(QByteArray(4096, char('a' + round)), QStringLiteral("blob"));
                item->setValueForKey(round, QStringLiteral("count"));
            }
            ASSERT_TRUE(context->save());
            // The main thread goes on at once; here the worker is given its time.
            WorkerThreads::pool(WorkerThreads::Kind::Background)->waitForDone();
            // The bound is 6,291,456 bytes, while the blobs of 24 rounds come to 11,796,480. A log
            // that was never copied and reused would pass the bound about halfway through.
            EXPECT_LT(QFileInfo(log).size(), 6 * 1024 * 1024) << "round " << round;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(log));
    auto reopened = open();
    const QList<ManagedObject*> items = fetchAll(*reopened, "Item");
    ASSERT_EQ(items.size(), 120);
    for (ManagedObject* item : items) {
        ASSERT_EQ(item->valueForKey(QStringLiteral("count")).toInt(), 23);
        // Compared inside ASSERT_TRUE so that a failure does not print two blobs of 4096 bytes
        // each.
        ASSERT_TRUE(item->valueForKey(QStringLiteral("blob")).toByteArray() == QByteArray(4096, char('a' + 23)));
    }
}

// ---- A save killed in the middle ----

namespace {

// With 4096 bytes of blob each, one save writes at least 1,228,800 bytes, which takes long enough
// for a kill to land inside it.
constexpr int kKillItems = 300;

// Every item shows the round it was saved in: its count, its name and a
// picture-sized blob, so a save is large enough to be caught in the middle.
void stampRound(ManagedObjectContext& context, int round)
{
    // The letter repeats every 26 rounds, so round 27 gives 'b' just as round 1 does. The count
    // and the name tell such rounds apart.
    const QByteArray blob(4096, char('a' + round % 26));
    for (ManagedObject* item : fetchAll(context, "Item")) {
        item->setValueForKey(round, QStringLiteral("count"));
        item->setValueForKey(QStringLiteral("round %1").arg(round), QStringLiteral("name"));
        item->setValueForKey(blob, QStringLiteral("blob"));
    }
    // One label is added per round and none is removed, so the number of labels gives a second
    // record of how many rounds were saved. Updates and insertion go into the same save and must
    // survive or vanish together.
    insert(context, "Label", QStringLiteral("round %1").arg(round));
}

} // namespace

// Run in a child process: saves round after round into the store until killed.
TEST(ObjectStoreKillHelper, SaveRoundAfterRound)
{
    // The parent test sets this variable for its child. In an ordinary run it is absent and the
    // test is skipped; without that the endless loop below would hang the whole run.
    const QString path = qEnvironmentVariable("GILDMARK_STORE_KILL_PATH");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of ObjectStoreKill.KilledSaveLeavesTheOldOrTheNewState";
    ManagedObjectContext context(testModel(), ObjectStore::openSQLite(path, testModel()));
    // Continues from the round found in the store, so each new child goes on where the killed one
    // stopped. An empty store starts from 0, and the first save is then round 1.
    int round = fetchAll(context, "Item").value(0) ? fetchAll(context, "Item").first()->valueForKey(QStringLiteral("count")).toInt() : 0;
    for (;;) {
        stampRound(context, ++round);
        // A failed save returns from the test and so ends the child. The parent notices that it no
        // longer runs and fails on too few saves instead of waiting on.
        ASSERT_TRUE(context.save());
        // Printed after save() has returned, so a reported round is one the store has promised to
        // keep. The flush is needed because output into a pipe is buffered and would be lost with
        // the kill.
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

TEST(ObjectStoreKill, KilledSaveLeavesTheOldOrTheNewState)
{
    const QString folder = TestFiles::newFolder();
    const QString path = folder + QStringLiteral("/store.db");
    {
        ManagedObjectContext context(testModel(), ObjectStore::openSQLite(path, testModel()));
        for (int i = 0; i < kKillItems; ++i)
            insert(context, "Item");
        // Round 0 gives the store a complete state before the first child starts. It also adds the
        // first label, which is why round + 1 labels are expected later.
        stampRound(context, 0);
        ASSERT_TRUE(context.save());
    }
    int lastSeen = 0;
    // Kills at different moments after a save was reported: in the next save,
    // between saves, during a checkpoint of the log.
    for (int delayUs : {0, 700, 1500, 3000, 6000, 200, 2200}) {
        SCOPED_TRACE(delayUs);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GILDMARK_STORE_KILL_PATH"), path);
        child.setProcessEnvironment(environment);
        // Starts this same program, limited by the filter to the helper test, which finds the
        // store through the environment set above.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ObjectStoreKillHelper.SaveRoundAfterRound")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // A few saves first, so the log has grown and been checkpointed.
        int saves = 0;
        QByteArray output;
        // Ends after four reported saves, or when the child stops by itself. Output arrives in
        // pieces, so it is collected and counted anew each time instead of counting within a
        // single read.
        while (saves < 4 && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            output += child.readAllStandardOutput();
            saves = int(output.count("saved "));
        }
        ASSERT_GE(saves, 4) << output.toStdString();
        QThread::usleep(delayUs);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        // The child may have reported more saves between the last read and the kill. Those lines
        // are still in the pipe; without them lastReported would be too low and the comparison
        // below could fail for a sound store.
        output += child.readAllStandardOutput();
        const QList<QByteArray> reported = output.trimmed().split('\n');
        // A line reads "saved 12"; skipping its first six characters leaves "12".
        const int lastReported = reported.last().mid(6).toInt();

        // The store opens whole, with every item from one and the same save.
        {
            QString message;
            // Opened as a plain database first, so that SQLite replays what the log holds and
            // checks its own structure before the object layer reads any records.
            auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite, &message);
            ASSERT_TRUE(db) << message.toStdString();
            auto check = db->prepare(QStringLiteral("PRAGMA integrity_check"));
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.columnText(0).toStdString(), "ok");
        }
        ManagedObjectContext context(testModel(), ObjectStore::openSQLite(path, testModel()));
        const QList<ManagedObject*> items = fetchAll(context, "Item");
        ASSERT_EQ(items.size(), kKillItems);
        // The first item sets the round that every other must match. One save stamps all 300, so
        // two different rounds in the file would mean that a save was applied in part.
        const int round = items.first()->valueForKey(QStringLiteral("count")).toInt();
        for (ManagedObject* item : items) {
            ASSERT_EQ(item->valueForKey(QStringLiteral("count")).toInt(), round);
            ASSERT_EQ(nameOf(item).toStdString(), QStringLiteral("round %1").arg(round).toStdString());
            ASSERT_TRUE(item->valueForKey(QStringLiteral("blob")).toByteArray() == QByteArray(4096, char('a' + round % 26)))
                << "round " << round;
        }
        // Rounds count from 0: after round 5 there must be six labels. A label without its items'
        // stamps, or the reverse, breaks this equality.
        EXPECT_EQ(fetchAll(context, "Label").size(), round + 1);
        // Every reported save is kept; at most the one under way is lost.
        EXPECT_TRUE(round == lastReported || round == lastReported + 1) << round << " after " << lastReported;
        // Each child reports at least four saves before it is killed, so the round must have grown
        // since the previous pass; a standstill would mean that saved work was lost.
        EXPECT_GT(round, lastSeen);
        lastSeen = round;
    }
}

// The whole road of a library change: edit a library, export the changes with
// the admin tool, publish the tree with the library server, update a fresh
// library from it, and find every record as it was.
#include "LibraryUpdateFixture.h"

#include "GMAdminController.h"
#include "LibraryFixture.h"
#include "LibraryUpdateProtocol.h"
#include "ScriptedAlertPresenter.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

namespace Protocol = LibraryUpdateProtocol;

// Works with two libraries: `source`, which the test edits and the admin controller exports, and
// the fixture's own library behind `moc`, which only an update run fills. The published tree is
// the only road between them, so whatever the export or the update drops shows up as a difference
// in expectSameLibrary().
class AdminExportRoundTripTest : public LibraryUpdateFixture {
protected:
    void SetUp() override
    {
        LibraryUpdateFixture::SetUp();
        // The controller reads the source library but keeps its since date in the settings of the
        // updated application's context, so that context must exist first.
        admin = std::make_unique<GMAdminController>(source.moc(), scriptedAlerts(), context->settings());
        // The lambda reads the member at each call, so assigning `clock` later moves the
        // controller's time.
        admin->setClock([this] { return clock; });
    }
    void TearDown() override
    {
        // The controller was given the context's settings, so it goes before the base class takes
        // its own objects down.
        admin.reset();
        LibraryUpdateFixture::TearDown();
    }

    // The publisher's part: export every collection changed since the last
    // export into the standard catalogue, and the pictures beside it.
    void exportAndPublish()
    {
        // Opening the window anew brings up the since date stored by the export before; the path
        // and the selection are set after it.
        admin->exportDatabaseUpdates();
        admin->pathTextField()->setText(published->folder(false));
        admin->selectAllNonZeroCountCollections();
        const auto result = admin->startExport();
        ASSERT_TRUE(result.succeeded()) << result.failures.join('\n').toStdString();
        const QDir pictures(source.graphics);
        for (const QString& name : pictures.entryList(QDir::Files)) {
            const QString target = QDir(published->root()).filePath(Protocol::kGraphicsFolder + '/' + name);
            // QFile::copy() does not overwrite, so a picture left by the first export must go
            // before the second one copies it again. On the first round there is nothing to remove
            // and the result is ignored.
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(pictures.filePath(name), target));
        }
    }

    // Sorted by GUID, so that the lists of two libraries can be compared index by index. The cast
    // holds because the fetch asks for Record's own entity. A failed fetch counts as an empty
    // list.
    template <class Record>
    static QList<Record*> byGuid(ManagedObjectContext* moc)
    {
        QList<Record*> list;
        const auto found = fetchObjectsOfEntityNamed(moc, Record::entityName(),
                                                     {SortDescriptor{QStringLiteral("guid"), true, {}}}, {});
        for (ManagedObject* object : found.value_or(QList<ManagedObject*>()))
            list.append(static_cast<Record*>(object));
        return list;
    }

    // Every collection, set, frame and picture of the source is in the
    // updated library with the same dictionary form and the same bytes.
    void expectSameLibrary()
    {
        // A generic lambda, as the three record types share only the names asDictionary() and
        // guid(). The size check comes first to keep the index valid in both lists; when it fails
        // it leaves the lambda, and the next kind is still compared.
        const auto compare = [](const auto& mine, const auto& theirs, const char* what) {
            ASSERT_EQ(mine.size(), theirs.size()) << what;
            for (qsizetype i = 0; i < mine.size(); ++i)
                EXPECT_EQ(mine[i]->asDictionary(), theirs[i]->asDictionary()) << what << " " << mine[i]->guid().toStdString();
        };
        compare(byGuid<FrameCollection>(source.moc()), byGuid<FrameCollection>(moc), "collection");
        compare(byGuid<FrameSet>(source.moc()), byGuid<FrameSet>(moc), "set");
        compare(byGuid<Frame>(source.moc()), byGuid<Frame>(moc), "frame");
        const auto images = byGuid<FrameImage>(source.moc());
        const auto copies = byGuid<FrameImage>(moc);
        ASSERT_EQ(images.size(), copies.size());
        for (qsizetype i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i]->guid(), copies[i]->guid());
            EXPECT_EQ(images[i]->filename(), copies[i]->filename());
            // The picture files are named by GUID in both graphics folders; the display name lives
            // only in the record.
            QFile a(QDir(source.graphics).filePath(images[i]->guid()));
            QFile b(QDir(app->framesGraphicsFolder()).filePath(copies[i]->guid()));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly));
            ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << copies[i]->guid().toStdString();
            EXPECT_EQ(a.readAll(), b.readAll());
        }
    }

    // Declared before `admin`, so it is destroyed after the controller that uses its context.
    LibraryFixture source{QStringLiteral("source")};
    std::unique_ptr<GMAdminController> admin;
    // An hour back, so the stamps of both exports, the second starting a minute after the first,
    // still lie before the real time.
    QDateTime clock = QDateTime::currentDateTimeUtc().addSecs(-3600);
};

} // namespace

// Two rounds of export and update. The first must carry a full library with icons, corners, flags
// and colours; the second must carry only the edits, and the update must fetch no more than those.
TEST_F(AdminExportRoundTripTest, AnUpdatedLibraryHoldsEveryRecordTheAdminExported)
{
    // The library as the publisher made it, an hour ago.
    const QDateTime made = clock.addSecs(-60);
    FrameImage* side = source.image(QStringLiteral("A0000000-0000-0000-0000-000000000001.png"), QStringLiteral("oak side.png"), QSize(60, 12));
    FrameImage* corner = source.image(QStringLiteral("A0000000-0000-0000-0000-000000000002.PNG"), QStringLiteral("corner.PNG"), QSize(20, 20));
    FrameImage* oval = source.image(QStringLiteral("A0000000-0000-0000-0000-000000000003.png"), QStringLiteral("oval.png"), QSize(40, 30));
    FrameCollection* wood = source.collection(QStringLiteral("Hardwood"), QStringLiteral("C0000000-0000-0000-0000-000000000001"), made);
    wood->setIcon(oval);
    wood->setUrl(QStringLiteral("https://frames.example.com/hardwood"));
    FrameSet* classic = source.set(wood, QStringLiteral("Classic"), QStringLiteral("50000000-0000-0000-0000-000000000001"), made);
    classic->setIcon(side);
    source.frame(classic, QStringLiteral("Oak"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000001"), made, side);
    Frame* blocks = source.frame(classic, QStringLiteral("Blocks"), QStringLiteral("Moulding with corners"),
                                 QStringLiteral("F0000000-0000-0000-0000-000000000002"), made, side);
    // Gives the corners a picture other than the sides, so that a mix-up between the attributes
    // would show in the comparison.
    for (FrameAttribute* attribute : blocks->attributes())
        if (attribute->name().endsWith(QStringLiteral("corner")))
            attribute->setImageVal(corner);
    Frame* vignette = source.frame(classic, QStringLiteral("Vignette"), QStringLiteral("Full frame"),
                                   QStringLiteral("F0000000-0000-0000-0000-000000000003"), made, oval);
    // Sets each flag of the frame to true, so the comparison also covers flag values.
    for (FrameAttribute* attribute : vignette->attributes())
        if (attribute->kindValue() == FrameAttribute::KindFlag)
            attribute->setBoolValValue(true);
    FrameCollection* mats = source.collection(QStringLiteral("Mats"), QStringLiteral("C0000000-0000-0000-0000-000000000002"), made);
    FrameSet* colours = source.set(mats, QStringLiteral("Colours"), QStringLiteral("50000000-0000-0000-0000-000000000002"), made);
    source.frame(colours, QStringLiteral("Burgundy"), QStringLiteral("Color Mat"), QStringLiteral("F0000000-0000-0000-0000-000000000004"), made);

    exportAndPublish();
    runUpdate();
    EXPECT_EQ(engine->lastRunProblemCount(), 0) << logLines().join('\n').toStdString();
    expectSameLibrary();
    Frame* mat = Frame::frameWithGUID(QStringLiteral("F0000000-0000-0000-0000-000000000004"), moc);
    ASSERT_TRUE(mat);
    // Nothing above sets this colour; it is what source.frame() gives a Color Mat. Checking the
    // value itself catches a colour that is missing from the dictionary form on both sides.
    EXPECT_EQ(mat->valueForAttribute(QStringLiteral("Mat color")).value<QColor>(), QColor(110, 30, 44));

    // Edits half a minute later: a renamed frame, a new mat colour, a new frame in a new set.
    const QDateTime edited = clock.addSecs(30);
    Frame* oak = Frame::frameWithGUID(QStringLiteral("F0000000-0000-0000-0000-000000000001"), source.moc());
    oak->setName(QStringLiteral("Golden Oak"));
    // The export picks records by this date. With the first export at T, the edit is dated T+30 s,
    // later than the stored since date T and earlier than the second export at T+60 s.
    oak->setLastModified(edited);
    Frame* burgundy = Frame::frameWithGUID(QStringLiteral("F0000000-0000-0000-0000-000000000004"), source.moc());
    for (FrameAttribute* attribute : burgundy->attributes())
        attribute->setColorVal(QColor(90, 20, 36));
    burgundy->setLastModified(edited);
    FrameImage* ash = source.image(QStringLiteral("A0000000-0000-0000-0000-000000000004.png"), QStringLiteral("ash.png"), QSize(50, 10));
    FrameSet* pale = source.set(wood, QStringLiteral("Pale"), QStringLiteral("50000000-0000-0000-0000-000000000003"), edited);
    source.frame(pale, QStringLiteral("Ash"), QStringLiteral("Moulding"), QStringLiteral("F0000000-0000-0000-0000-000000000005"), edited, ash);
    // The request list keeps growing over both runs, so its length here marks where the second run
    // begins.
    const int requestsBefore = int(requests().size());

    // The first export stamped eight records, T to T+7 s; starting at T+60 s puts the second one's
    // stamps after them.
    clock = clock.addSecs(60);
    exportAndPublish();
    runUpdate();
    EXPECT_EQ(engine->lastRunProblemCount(), 0) << logLines().join('\n').toStdString();
    expectSameLibrary();
    // The second run asked only for what the second export published.
    const QStringList later = requests().mid(requestsBefore);
    int recordFetches = 0;
    // The slashes on both sides matter: a path under FrameImages does not contain "/Frames/", so
    // picture records are not counted.
    for (const QString& path : later)
        if (path.contains(QStringLiteral("/Frames/")) || path.contains(QStringLiteral("/Sets/"))
            || path.contains(QStringLiteral("/Collections/")))
            ++recordFetches;
    EXPECT_EQ(recordFetches, 4) << later.join('\n').toStdString(); // the new set, two edited frames, the new frame
}

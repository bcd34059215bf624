// Library update runs against the library server, from a fresh library.
#include "LibraryUpdateFixture.h"

#include "AppStores.h"
#include "ColorArchive.h"
#include "DistantPast.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FramesModel.h"
#include "LibraryUpdateProtocol.h"
#include "LoopbackHTTPServer.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "PropertyList.h"
#include "ScriptedAlertPresenter.h"
#include "TestFiles.h"
#include "UndoManager.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace Protocol = LibraryUpdateProtocol;
using Kind = Protocol::RecordKind;

namespace {

// What is asked for when no date is stored: the first second of year 1, in the same form as the
// stamps in record names. The log writes the same moment as 0001-01-01 00:00:00 +0000.
const QString kDistantPast = QStringLiteral("00010101-000000");

// Adds a small library of known counts and stamps to the fixture, with short look-ups by GUID. The
// look-ups go through moc at the moment of the call, so a test that replaces the application must
// set moc again first.
class LibraryUpdateEngineTest : public LibraryUpdateFixture {
protected:
    // Standard: one collection, one set, a moulding (four images) and a mat.
    // Vantor: one collection, one set, one mat.
    void publishTwoCatalogues()
    {
        // The stamps matter to the tests. The newest of all is the standard mat's,
        // 20130104-000000, and each Vantor record is a year older than its standard counterpart,
        // so one date for both catalogues is told apart from one for each.
        published->publish(false, Kind::Collection, "20130101-000000", PublishedLibrary::collection("C-1", "Woods"));
        published->publish(false, Kind::Set, "20130102-000000", PublishedLibrary::set("S-1", "Oaks", "C-1"));
        // The red part is 40 times the index, so the four files differ and a test can rebuild one
        // to compare bytes: IMG-1 is (40, 90, 30) and IMG-2 is (80, 90, 30). Index 0 is the left
        // side, 1 the top and 2 the right.
        for (int i = 0; i < 4; ++i)
            published->publishImage(QStringLiteral("IMG-%1.png").arg(i), PublishedLibrary::png(QColor(40 * i, 90, 30)),
                                    QStringLiteral("side %1.png").arg(i));
        published->publish(false, Kind::Frame, "20130103-000000",
                           PublishedLibrary::moulding("F-1", "Golden Oak", "S-1",
                                                      {"IMG-0.png", "IMG-1.png", "IMG-2.png", "IMG-3.png"}));
        published->publish(false, Kind::Frame, "20130104-000000",
                           PublishedLibrary::mat("F-2", "Navy", "S-1", QColor(34, 46, 82)));
        published->publish(true, Kind::Collection, "20120101-000000", PublishedLibrary::collection("VC-1", "Vantor"));
        published->publish(true, Kind::Set, "20120102-000000", PublishedLibrary::set("VS-1", "Vantor set", "VC-1"));
        published->publish(true, Kind::Frame, "20120103-000000",
                           PublishedLibrary::mat("VF-1", "Vantor mat", "VS-1", QColor(200, 10, 10)));
    }

    Frame* frame(const QString& guid) { return Frame::frameWithGUID(guid, moc); }
    FrameImage* image(const QString& guid) { return FrameImage::frameImageWithGUID(guid, moc); }
    QString graphics(const QString& guid) const { return QDir(supportFolder).filePath("Frames/" + guid); }
    // The pending-update counts asked from a thread of their own, as the
    // application asks them, while this thread serves the server.
    std::optional<QStringList> checkFromAThread(GMError* error)
    {
        // Plain, not atomic: the worker writes it before it sets done, and it is read only after
        // wait() has joined the thread.
        std::optional<QStringList> counts;
        std::atomic<bool> done{false};
        std::unique_ptr<QThread> thread(QThread::create([&]() {
            counts = controller->checkUpdates(error);
            done = true;
        }));
        thread->start();
        // Keeps this thread's event loop turning while the worker asks. Calling wait() straight
        // away would block the server that has to answer, and the two threads would wait for each
        // other.
        EXPECT_TRUE(QTest::qWaitFor([&done]() { return done.load(); }, 30000));
        thread->wait();
        return counts;
    }
    int alertsTitled(const QString& title) const
    {
        // The comparison adds 1 or 0, so alerts with other titles don't count and a test can ask
        // about one kind at a time.
        int count = 0;
        for (const auto& alert : scriptedAlerts().alerts)
            count += alert.title == title;
        return count;
    }
};

} // namespace

// Two runs in a row: the first fills an empty library, the second shows what the first one
// remembered. The checks between them cover requests, stored records, files, undo state and log.
TEST_F(LibraryUpdateEngineTest, FirstRunFetchesEverythingSinceTheDistantPastAndRemembersTheNewestStamp)
{
    publishTwoCatalogues();
    runUpdate();

    // value(0) gives an empty string when nothing was requested, so the check fails with a message
    // instead of reading past the end of the list.
    EXPECT_EQ(requests().value(0), QStringLiteral("/check_version/3.0"));
    const QStringList lists{"/collections_since/", "/sets_since/", "/frames_since/", "/vantor_collections_since/",
                            "/vantor_sets_since/", "/vantor_frames_since/"};
    // Comparing with a list of one entry checks two things: the date that was asked for and that
    // each list was fetched a single time.
    for (const QString& list : lists)
        EXPECT_EQ(requestsStartingWith(list), QStringList{list + kDistantPast});
    EXPECT_EQ(requestsStartingWith("/standard_library_url").size(), 1);
    EXPECT_EQ(requestsStartingWith("/graphics/").size(), 8); // four records, four images

    // The newest stamp of both catalogues is F-2's, and it is stored although the Vantor records,
    // fetched last, end at 20120103-000000.
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130104-000000"));
    EXPECT_EQ(metadata(Protocol::kVantorUpdatedKey), QVariant(QStringLiteral("YES")));
    EXPECT_EQ(records<FrameCollection>().size(), 2);
    EXPECT_EQ(records<FrameSet>().size(), 2);
    EXPECT_EQ(records<Frame>().size(), 3);

    Frame* oak = frame("F-1");
    ASSERT_TRUE(oak);
    EXPECT_EQ(oak->lastUpdated(), utc("20130103-000000"));
    // The modification date is the published stamp as well, not the time at which the update
    // stored the record.
    EXPECT_EQ(oak->lastModified(), utc("20130103-000000"));
    EXPECT_EQ(oak->frameset()->guid(), QStringLiteral("S-1"));
    EXPECT_EQ(oak->iconImage().size(), QSize(92, 92));
    ASSERT_TRUE(oak->imageForAttribute("Top Image"));
    EXPECT_EQ(oak->imageForAttribute("Top Image")->guid(), QStringLiteral("IMG-1.png"));
    EXPECT_EQ(image("IMG-1.png")->filename(), QStringLiteral("side 1.png"));
    // IMG-1 was made from (40 * 1, 90, 30), so encoding the same colour again gives the bytes that
    // were served, and the stored file must equal them.
    QFile stored(graphics("IMG-1.png"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), PublishedLibrary::png(QColor(40, 90, 30)));
    EXPECT_EQ(frame("VF-1")->valueForAttribute("Mat color").value<QColor>(), QColor(200, 10, 10));
    // The temporary names start with a dot, so without the Hidden flag the listing would be empty
    // whether or not a partial download was left.
    EXPECT_TRUE(QDir(supportFolder + "/Frames").entryList({".download*"}, QDir::Files | QDir::Hidden).isEmpty());

    // Library updates are not the user's edits, and they reach the disk with the date.
    EXPECT_FALSE(moc->undoManager()->canUndo());
    EXPECT_FALSE(moc->hasChanges());
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update"));
    EXPECT_TRUE(controller->progressText().isEmpty());
    const QStringList log = logLines();
    EXPECT_EQ(log.first(), QStringLiteral("Starting library update"));
    EXPECT_TRUE(log.contains("Fetching standard library updates since 0001-01-01 00:00:00 +0000"));
    EXPECT_TRUE(log.contains("Updated collection Woods"));
    EXPECT_TRUE(log.contains("Updated Set Oaks"));
    EXPECT_TRUE(log.contains("Updated Frame Golden Oak"));
    EXPECT_TRUE(log.contains("Number of Vantor frames to update: 1"));
    EXPECT_EQ(log.last(), QStringLiteral("Finished library update"));
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());

    // The next run asks since the stored stamp, for both catalogues, and
    // fetches no image again.
    server->http().clearRequestLog();
    // The request log was emptied first, because it would otherwise still hold the first run's
    // requests. Vantor is now asked since 20130104-000000, later than any of its own records: one
    // stored date serves both catalogues.
    runUpdate();
    EXPECT_EQ(requestsStartingWith("/frames_since/"), QStringList{"/frames_since/20130104-000000"});
    EXPECT_EQ(requestsStartingWith("/vantor_frames_since/"), QStringList{"/vantor_frames_since/20130104-000000"});
    EXPECT_TRUE(requestsStartingWith("/graphics/").isEmpty());
    EXPECT_EQ(records<Frame>().size(), 3);
}

// Drives an engine that no window listens to, with the settings a window would give it, and
// gathers its reports through signals. The fixture's own window is there as the witness that
// nothing reached it.
TEST_F(LibraryUpdateEngineTest, AnEngineWithoutAWindowReportsThroughItsSignals)
{
    publishTwoCatalogues();
    LibraryUpdateEngine alone(scriptedAlerts(), &app->context().stores());
    alone.setMoc(moc);
    alone.setServiceURL(server->serviceURL());
    // Takes over the limits of the fixture's engine, so this run works under the same bounds as
    // the runs in the other tests.
    alone.setLimits(engine->limits());
    alone.setApplicationVersion(QStringLiteral("3.0"));
    QStringList lines;
    QStringList statuses;
    int progressReports = 0;
    std::optional<int> ended;
    // The context object of the connections. Declared after the variables that the lambdas refer
    // to, it is destroyed before them and ends the connections, so no late signal can write to a
    // variable that is gone.
    QObject listener;
    QObject::connect(&alone, &LibraryUpdateEngine::logLine, &listener, [&](const QString& l) { lines.append(l); });
    QObject::connect(&alone, &LibraryUpdateEngine::statusChanged, &listener,
                     [&](const QString& s) { statuses.append(s); });
    QObject::connect(&alone, &LibraryUpdateEngine::progressChanged, &listener, [&](int, int) { ++progressReports; });
    QObject::connect(&alone, &LibraryUpdateEngine::runEnded, &listener, [&](int problems) { ended = problems; });
    alone.startUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ended.has_value(); }, 30000));
    QCoreApplication::processEvents(); // reports queued before the end
    EXPECT_EQ(*ended, 0);
    EXPECT_TRUE(frame("F-1"));
    EXPECT_TRUE(lines.contains("Updated Frame Golden Oak"));
    EXPECT_TRUE(statuses.contains("Updating standard frames"));
    EXPECT_GT(progressReports, 0);
    EXPECT_TRUE(logLines().isEmpty()); // the fixture's window heard nothing
}

// Two stored values decide two dates. The standard lists use the stored date or the distant past;
// the Vantor lists use the stored date only if the Vantor flag is set too.
TEST_F(LibraryUpdateEngineTest, SinceDatesFollowTheMetadata)
{
    struct Case {
        const char* name;
        QVariant lastUpdate;
        QVariant vantorUpdated;
        QString standardSince;
        QString vantorSince;
    };
    // The second row has the flag without a date and must still start from the distant past. The
    // third has a date without the flag: standard starts at the date, Vantor from the beginning.
    const Case cases[] = {
        {"no metadata", {}, {}, kDistantPast, kDistantPast},
        {"Vantor updated, never a date", {}, QStringLiteral("YES"), kDistantPast, kDistantPast},
        {"a date, Vantor never updated", utc("20140203-040506"), {}, "20140203-040506", kDistantPast},
        {"both", utc("20140203-040506"), QStringLiteral("YES"), "20140203-040506", "20140203-040506"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set anew for each case, because a run that completes writes them itself
        // and would hand its result to the next case.
        app->setValue(c.lastUpdate, Protocol::kLastUpdateDateKey);
        app->setValue(c.vantorUpdated, Protocol::kVantorUpdatedKey);
        server->http().clearRequestLog();
        runUpdate();
        EXPECT_EQ(requestsStartingWith("/sets_since/"), QStringList{"/sets_since/" + c.standardSince});
        EXPECT_EQ(requestsStartingWith("/vantor_sets_since/"), QStringList{"/vantor_sets_since/" + c.vantorSince});
        EXPECT_EQ(metadata(Protocol::kVantorUpdatedKey), QVariant(QStringLiteral("YES")));
    }
    // With no record at all, the date stored is the distant past.
    app->setValue(QVariant(), Protocol::kLastUpdateDateKey);
    // Nothing was published in this test, so there is no stamp to take over. The run still
    // completes and stores a date, which the next run can use like any other.
    runUpdate();
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), DistantPast());
}

// The frame needs its set and the set needs its collection, so the requests go from child to
// parent while the records are stored from parent to child. The test checks both orders.
TEST_F(LibraryUpdateEngineTest, MissingParentsAreFetchedByIdBeforeTheirChildren)
{
    // Collection and set are older than the since date: only the frame is listed.
    published->publish(false, Kind::Collection, "20130101-000000", PublishedLibrary::collection("C-1", "Woods"));
    published->publish(false, Kind::Set, "20130102-000000", PublishedLibrary::set("S-1", "Oaks", "C-1"));
    published->publish(false, Kind::Frame, "20130703-000000", PublishedLibrary::mat("F-1", "Navy", "S-1", Qt::blue));
    // 1 June lies between the set (2 January) and the frame (3 July), so the lists name the frame
    // alone. The Vantor flag keeps the other catalogue on the same date.
    app->setValue(utc("20130601-000000"), Protocol::kLastUpdateDateKey);
    app->setValue(QStringLiteral("YES"), Protocol::kVantorUpdatedKey);
    runUpdate();

    const QStringList asked = requests();
    const qsizetype setById = asked.indexOf("/set_with_id/S-1");
    const qsizetype collectionById = asked.indexOf("/collection_with_id/C-1");
    // indexOf gives -1 for a request that wasn't made. With the set's position known to be 0 or
    // more, the next check proves that the collection was asked for and that it came later.
    ASSERT_GE(setById, 0);
    ASSERT_GT(collectionById, setById);
    const QStringList log = logLines();
    const qsizetype collection = log.indexOf("Updated collection Woods");
    const qsizetype set = log.indexOf("Updated Set Oaks");
    const qsizetype framed = log.indexOf("Updated Frame Navy");
    EXPECT_TRUE(log.contains("Warning: Set with ID S-1 is not in the library. Trying to download it."));
    EXPECT_TRUE(log.contains("Warning: Collection with ID C-1 is not in the library. Trying to download it."));
    // One check against -1 is enough: if the collection's line is there, the two comparisons below
    // can hold only if the other lines are there too, in rising order.
    ASSERT_GE(collection, 0);
    EXPECT_LT(collection, set);
    EXPECT_LT(set, framed);
    EXPECT_EQ(frame("F-1")->frameset()->framecollection()->guid(), QStringLiteral("C-1"));
    // The outer fetch's bar is back, full.
    EXPECT_EQ(controller->progressIndicator()->maximum(), 1);
    EXPECT_EQ(controller->progressIndicator()->value(), 1);
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130703-000000"));
}

// A single missing picture has to cost its own frame and nothing else. The first run shows what is
// left out and which date is kept; the second, with the server well again, shows that this date
// brings the frame back.
TEST_F(LibraryUpdateEngineTest, AFailedImageKeepsItsFrameOutAndTheDateBeforeIt)
{
    publishTwoCatalogues();
    // The 404 is set for the picture file alone. The image's record, under /graphics/FrameImages/,
    // is still served.
    HTTPServer::Fault missing;
    missing.status = 404;
    server->http().setFault("/graphics/IMG-0.png", missing);
    controller->window();
    QList<QPair<int, int>> progress; // (value, maximum) as the bar shows them
    // The maximum is read when the value changes, since the same bar serves fetches of different
    // lengths. The pairs (1, 2) and (2, 2) below are the two standard frames.
    QObject::connect(controller->progressIndicator(), &QProgressBar::valueChanged,
                     [&progress, this](int value) { progress.append({value, controller->progressIndicator()->maximum()}); });
    runUpdate();

    // Every image is still asked for; the frame is not stored, the run goes on.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(requestsStartingWith(QStringLiteral("/graphics/IMG-%1.png").arg(i)).size(), 1);
    EXPECT_FALSE(frame("F-1"));
    EXPECT_TRUE(frame("F-2"));
    EXPECT_TRUE(frame("VF-1"));
    EXPECT_FALSE(QFileInfo::exists(graphics("IMG-0.png")));
    EXPECT_TRUE(logLines().contains("ERROR: Couldn't load graphics data IMG-0.png"));
    // The frame that failed still counts a step of the frames' bar.
    EXPECT_TRUE(progress.contains(qMakePair(1, 2)));
    EXPECT_TRUE(progress.contains(qMakePair(2, 2)));
    EXPECT_EQ(alertsTitled("Update Error"), 1);
    EXPECT_TRUE(controller->statusText().startsWith("Finished library update;")) << controller->statusText().toStdString();
    // The stored date stays before the frame that failed, so it is listed again.
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130102-235959"));

    server->http().clearFaults();
    server->http().clearRequestLog();
    runUpdate();
    // F-2 is listed again as well, which does no harm. The two graphics requests counted below are
    // the record and the file of IMG-0; the other three images arrived in the first run.
    EXPECT_EQ(requestsStartingWith("/frames_since/"), QStringList{"/frames_since/20130102-235959"});
    ASSERT_TRUE(frame("F-1"));
    EXPECT_EQ(frame("F-1")->imageForAttribute("Left Image")->guid(), QStringLiteral("IMG-0.png"));
    // Images already there are not asked for again.
    EXPECT_EQ(requestsStartingWith("/graphics/").size(), 2);
    // With nothing left to come again, the date moves on to the newest stamp, as it would have
    // done in a first run without failures.
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130104-000000"));
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update"));
}

// The address refuses connections, so every request of the run fails. The run still goes through
// to its end and puts what went wrong into one alert, with the details in the log.
TEST_F(LibraryUpdateEngineTest, AServerOutOfReachShowsOneAlertAndFetchesAgainNextTime)
{
    app->setValue(utc("20130101-000000"), Protocol::kLastUpdateDateKey);
    controller->setServiceURL(LoopbackHTTPServer::refusingURL());
    runUpdate();
    EXPECT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts[0].title, QStringLiteral("Update Error"));
    EXPECT_TRUE(controller->statusText().startsWith("Finished library update;"));
    // At least ten failed requests stand against the single alert above: a failure adds a line to
    // the log, not another alert to click away.
    EXPECT_GE(logLines().filter("ERROR: while downloading from url").size(), 10);
    // The stored date is unchanged and the Vantor flag isn't set, so the next run asks for the
    // same records and for the whole Vantor catalogue.
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130101-000000"));
    EXPECT_FALSE(metadata(Protocol::kVantorUpdatedKey).isValid());
}

// Cancels while a request hangs on the server. The standard collections and sets are in by then
// and the Vantor lists haven't been reached, which gives both sides something to check.
TEST_F(LibraryUpdateEngineTest, CancelDuringASlowRequestEndsAtOnceAndWritesNoDate)
{
    publishTwoCatalogues();
    HTTPServer::Fault slow;
    // Twenty seconds against the one second allowed below: the run can end in time only if the
    // cancel breaks off the request instead of waiting for its answer.
    slow.delayMs = 20000;
    server->http().setFault("/frames_since/*", slow);
    controller->startUpdating();
    // Waits until the slow request has reached the server. Cancelling earlier would test a run
    // that hasn't come to the frames yet.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !requestsStartingWith("/frames_since/").isEmpty(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    controller->cancelButtonPressed();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !controller->isUpdating(); }, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    // Gives reports that are still queued a moment to arrive, so the status and the last log line
    // below are the final ones.
    QTest::qWait(20);
    EXPECT_EQ(controller->statusText(), QStringLiteral("Cancelled library update"));
    EXPECT_EQ(logLines().last(), QStringLiteral("Cancelled library update"));
    // Neither value may be written by a cancelled run: a date would make the next run pass over
    // the records that this one didn't get to.
    EXPECT_FALSE(metadata(Protocol::kLastUpdateDateKey).isValid());
    EXPECT_FALSE(metadata(Protocol::kVantorUpdatedKey).isValid());
    EXPECT_EQ(records<FrameCollection>().size(), 1); // what was stored before stays
    EXPECT_TRUE(requestsStartingWith("/vantor_collections_since").isEmpty());
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
    EXPECT_FALSE(controller->cancelButton()->isEnabled());
}

// Holds a run at its last record and looks at the database file from outside. Records that are
// merely in the memory of the running library don't count.
TEST_F(LibraryUpdateEngineTest, StoredRecordsReachTheDiskAsTheRunGoes)
{
    // Ends up with the file name of the last collection published, 20130121-000000 with C-11,
    // since publish returns the name and each turn overwrites it. The stamps run from the 10th to
    // the 21st.
    QString slowName;
    for (int i = 0; i < 12; ++i)
        slowName = published->publish(false, Kind::Collection, QStringLiteral("201301%1-000000").arg(i + 10),
                                      PublishedLibrary::collection(QStringLiteral("C-%1").arg(i), "Woods"));
    HTTPServer::Fault slow;
    slow.delayMs = 20000;
    // With the twelfth record held back, up to eleven can be stored while the run is still going.
    server->http().setFault("/standard/Collections/" + slowName.toUtf8(), slow);
    controller->startUpdating();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !requestsStartingWith("/standard/Collections/" + slowName).isEmpty(); },
                                10000));
    // Read by a second connection to the file, as the next start would.
    ManagedObjectContext onDisk(FramesModel(), ObjectStore::openSQLite(QDir(supportFolder).filePath("GMLibrary.db"),
                                                                        FramesModel()));
    const auto saved = fetchObjectsOfEntityNamed(&onDisk, FrameCollection::entityName(), {});
    ASSERT_TRUE(saved);
    // Eight of the eleven possible, not all of them: records are saved in batches, so the last few
    // may still be waiting for their save.
    EXPECT_GE(saved->size(), 8);
    // Ends the run here, since the held request would otherwise keep it going for twenty seconds
    // after the check is done.
    controller->cancelButtonPressed();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !controller->isUpdating(); }, 5000));
}

// One run for each pair of versions and each answer to the alert. It covers how the versions are
// compared, what the alert says, whether the run goes on and whether the software updater is
// called.
TEST_F(LibraryUpdateEngineTest, NewerVersionsAreFoundByNumberAndTheAnswerDecidesTheRun)
{
    struct Case {
        const char* name;
        const char* installed;
        const char* answered; // null: the version request fails
        int choice;           // the button pressed, when asked
        bool asked;
        bool completes;
    };
    // As text, 3.10 sorts before 3.9, so the first two rows fail if the versions are compared as
    // strings. In the third, 3.1.1 is newer than 3.1 because it has a further part. The choices
    // count the buttons from 0: update, continue, stop.
    const Case cases[] = {
        {"3.9 against 3.10", "3.9", "3.10", 1, true, true},
        {"3.10 against 3.9", "3.10", "3.9", 1, false, true},
        {"3.1 against 3.1.1, continue", "3.1", "3.1.1", 1, true, true},
        {"same version", "3.1", "3.1", 1, false, true},
        {"failed version request", "3.1", nullptr, 1, false, true},
        {"stop updating", "3.1", "3.2", 2, true, false},
        {"I'll update", "3.1", "3.2", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts are counted by title below, so those of the case before must be gone.
        scriptedAlerts().reset();
        // With the date erased, a valid date after the run means that this run completed, which is
        // how the completes column is checked.
        app->setValue(QVariant(), Protocol::kLastUpdateDateKey);
        server->http().clearFaults();
        HTTPServer::Fault answer;
        if (c.answered)
            answer.body = QByteArray(c.answered);
        else
            answer.status = 500;
        server->http().setFault("/check_version/*", answer);
        engine->setApplicationVersion(QString::fromLatin1(c.installed));
        int updaterCalls = 0;
        engine->setSoftwareUpdateAction([&updaterCalls] { ++updaterCalls; }, 0.05);
        // An answer is prepared even for the cases that expect no question; the count of alerts
        // shows whether it was needed.
        scriptedAlerts().scriptAnswer(c.choice);
        controller->showWindow();
        runUpdate();
        EXPECT_EQ(alertsTitled("Newer Gildmark is available"), c.asked ? 1 : 0);
        if (c.asked) {
            const QString message = scriptedAlerts().alerts.first().message;
            EXPECT_TRUE(message.startsWith(QStringLiteral("A newer version of Gildmark (%1) is available.\nYour version is %2.")
                                               .arg(c.answered, c.installed)));
            EXPECT_EQ(scriptedAlerts().alerts.first().buttons,
                      QStringList({"I'll update Gildmark", "Continue with updating library", "Stop updating library"}));
        }
        // A failed version request is reported like other errors, but it doesn't stop the library
        // update: that row has completes set to true.
        EXPECT_EQ(alertsTitled("Update Error"), c.answered ? 0 : 1);
        EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).isValid(), c.completes);
        EXPECT_EQ(controller->statusText(),
                  c.completes ? QStringLiteral("Finished library update") : QStringLiteral("Cancelled library update"));
        // Both ways of not going on close the window, and the run ends before the first list is
        // requested.
        if (!c.completes) {
            EXPECT_FALSE(controller->window()->isVisible());
            EXPECT_EQ(requestsStartingWith("/collections_since/").size(), 0);
        }
        // The updater is called some time after the answer, so the count is read after a pause.
        // Without it, the cases that expect no call would pass before a wrong call had a chance to
        // come.
        QTest::qWait(120);
        EXPECT_EQ(updaterCalls, c.choice == 0 && c.asked ? 1 : 0);
        // Empties the log for the next case, because the check that no list was requested must not
        // see the lists of a case that completed.
        server->http().clearRequestLog();
    }
}

// The check gives two counts, standard and Vantor. One request is enough if both catalogues share
// a date; while Vantor has not been updated, a second request goes back to the distant past for
// its count.
TEST_F(LibraryUpdateEngineTest, PendingCountsAskOnceOrTwiceByTheMetadata)
{
    publishTwoCatalogues();
    GMError error;
    // Never updated: the standard count since the distant past, then the Vantor
    // count again since the distant past.
    EXPECT_EQ(checkFromAThread(&error), QStringList({"4", "3"}));
    EXPECT_EQ(requests(), QStringList({"/count_updates/" + kDistantPast, "/count_updates/" + kDistantPast}));

    // The date equals the stamp of set S-1. The count is 2, the two frames, so a record counts
    // only if it is later than the date. The Vantor count stays 3 because it comes from the second
    // request.
    app->setValue(utc("20130102-000000"), Protocol::kLastUpdateDateKey);
    server->http().clearRequestLog();
    EXPECT_EQ(checkFromAThread(&error), QStringList({"2", "3"}));
    EXPECT_EQ(requests(), QStringList({"/count_updates/20130102-000000", "/count_updates/" + kDistantPast}));

    // With the flag set, the one answer serves for both counts. The Vantor records are all from
    // 2012, so none is newer than the stored date and the count is 0.
    app->setValue(QStringLiteral("YES"), Protocol::kVantorUpdatedKey);
    server->http().clearRequestLog();
    EXPECT_EQ(checkFromAThread(&error), QStringList({"2", "0"}));
    EXPECT_EQ(requests(), QStringList({"/count_updates/20130102-000000"}));

    struct Case { HTTPServer::Fault fault; };
    HTTPServer::Fault oneField;
    // One number where two are needed: an answer that arrived well but can't be used must fail
    // like the 503 does.
    oneField.body = QByteArray("12");
    HTTPServer::Fault failing;
    failing.status = 503;
    for (const HTTPServer::Fault& fault : {oneField, failing}) {
        server->http().setFault("/count_updates/*", fault);
        // Starts with an empty error, so the description checked below comes from this call and
        // not from the one before.
        error = GMError{};
        EXPECT_FALSE(checkFromAThread(&error).has_value());
        EXPECT_FALSE(error.localizedDescription.isEmpty());
    }
    // The check reports nothing itself.
    EXPECT_TRUE(scriptedAlerts().alerts.isEmpty());
}

// Publishes many kinds of bad input next to the sound library and runs one update over all of it.
// The sound records must arrive, the bad ones must leave no record, file or request behind, and
// the run must come to its end.
TEST_F(LibraryUpdateEngineTest, HostileAnswersAreRefusedAndTheRunGoesOn)
{
    publishTwoCatalogues();
    // Where "../outside.png" would land: images are kept in the Frames folder of the support
    // folder, so one step up from there is the support folder itself.
    const QString outside = QDir(supportFolder).filePath("outside.png");
    // Image GUIDs that would leave the graphics folder or the graphics base.
    published->publish(false, Kind::Frame, "20130105-000000",
                       PublishedLibrary::moulding("F-EVIL", "Traversal", "S-1",
                                                  {"../outside.png", "//elsewhere.test/x.png", "a/b.png", ".."}));
    published->publish(false, Kind::Collection, "20130105-000000",
                       PublishedLibrary::collection("C-EVIL", "Bad icon", "../../icon.png"));
    // Values of the wrong type.
    QVariantMap wrongName = PublishedLibrary::collection("C-NUM", "x");
    // The key is present but holds a number. The record must be refused, not stored with a name
    // converted from 42.
    wrongName.insert("name", qint64(42));
    published->publish(false, Kind::Collection, "20130105-000001", wrongName);
    QVariantMap wrongAttributes = PublishedLibrary::mat("F-TYPES", "Wrong types", "S-1", Qt::red);
    wrongAttributes.insert("attributes", QStringLiteral("not a dictionary"));
    published->publish(false, Kind::Frame, "20130105-000002", wrongAttributes);
    QVariantMap wrongColour = PublishedLibrary::mat("F-COLOUR", "Wrong colour", "S-1", Qt::red);
    // The dictionary is there this time and the value inside it has the wrong type, so the check
    // has to reach the single attribute.
    wrongColour.insert("attributes", QVariantMap{{"Mat color", QStringLiteral("red")}});
    published->publish(false, Kind::Frame, "20130105-000003", wrongColour);
    // Not property lists, and names that are not record names.
    published->publishRaw(false, Kind::Set, "20130105-000004-S-GARBAGE", "<plist><dict><key>guid");
    published->publishRaw(false, Kind::Collection, "20130105-000005-C-GARBAGE", "\xff\xfe\x00 binary");
    // A stamp far in the future, which would stop every later update.
    published->publish(false, Kind::Collection, "99991231-235959", PublishedLibrary::collection("C-FUTURE", "Future"));
    // An image whose bytes are no picture.
    published->publishImage("IMG-TEXT.png", "this is not a picture", "text.png");
    // Three of the four sides are good pictures. The frame must still stay out, because one of its
    // images can't be used.
    published->publish(false, Kind::Frame, "20130105-000006",
                       PublishedLibrary::moulding("F-TEXT", "Text image", "S-1",
                                                  {"IMG-TEXT.png", "IMG-1.png", "IMG-2.png", "IMG-3.png"}));
    // A list naming a file outside the catalogue.
    HTTPServer::Fault badList;
    // The first line isn't a record name at all. The last has a proper stamp, but what follows it
    // is "..", which would lead out of the folder if it were joined to a path.
    badList.body = QByteArray("../../secret\n20130102-000000-S-1\n20130101-000000-..\n");
    server->http().setFault("/vantor_sets_since/*", badList);
    // A record that never ends, and one that moves to another scheme.
    HTTPServer::Fault endless;
    endless.endless = true;
    published->publish(false, Kind::Set, "20130105-000007", PublishedLibrary::set("S-ENDLESS", "Endless", "C-1"));
    // The body goes on without end, so the request can finish only by being cut off at the limit
    // for records. The log check at the end looks for that reason.
    server->http().setFault("/standard/Sets/20130105-000007-S-ENDLESS", endless);
    HTTPServer::Fault moved;
    moved.status = 302;
    // The server answers with a redirect to a local file. Following it would read from this
    // computer's disk instead of from the service.
    moved.headers = {{"Location", "file:///etc/passwd"}};
    published->publish(false, Kind::Set, "20130105-000008", PublishedLibrary::set("S-MOVED", "Moved", "C-1"));
    server->http().setFault("/standard/Sets/20130105-000008-S-MOVED", moved);
    runUpdate();

    // Everything sound arrived.
    EXPECT_TRUE(frame("F-1"));
    EXPECT_TRUE(frame("F-2"));
    EXPECT_TRUE(frame("VF-1"));
    // Nothing hostile did.
    for (const char* guid : {"F-EVIL", "F-TYPES", "F-COLOUR", "F-TEXT"})
        EXPECT_FALSE(frame(QString::fromLatin1(guid))) << guid;
    for (const char* guid : {"C-EVIL", "C-NUM", "C-FUTURE", "C-GARBAGE"})
        EXPECT_FALSE(FrameCollection::frameCollectionWithGUID(QString::fromLatin1(guid), moc)) << guid;
    EXPECT_FALSE(FrameSet::frameSetWithGUID("S-ENDLESS", moc));
    EXPECT_FALSE(FrameSet::frameSetWithGUID("S-MOVED", moc));
    // The path worked out at the start: no picture was written beside the graphics folder.
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(graphics("IMG-TEXT.png")));
    EXPECT_FALSE(image("IMG-TEXT.png"));
    // The bad names must be refused before they become addresses, so neither a step upwards nor
    // the other host shows up in what the server was asked.
    for (const QString& path : requests()) {
        EXPECT_FALSE(path.contains("..")) << path.toStdString();
        EXPECT_FALSE(path.contains("elsewhere")) << path.toStdString();
    }
    // The date never passes the stamps that are to come again, and is not in the future.
    EXPECT_LE(metadata(Protocol::kLastUpdateDateKey).toDateTime(), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(controller->statusText().startsWith("Finished library update;"));
    EXPECT_LE(alertsTitled("Update Error"), 1);
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains("ERROR: refused the record 99991231-235959-C-FUTURE: it is dated in the future"));
    EXPECT_TRUE(log.contains("ERROR: refused the record name \"../../secret\""));
    EXPECT_TRUE(log.contains("ERROR: graphics IMG-TEXT.png is not a picture; refused"));
    // The endless record was cut at its limit, and the log says which.
    const QStringList endlessLines = log.filter("20130105-000007-S-ENDLESS").filter("Not updated");
    ASSERT_EQ(endlessLines.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(endlessLines[0].contains("over its limit of 1 MB")) << endlessLines[0].toStdString();
}

// The service names the address its images come from, and here it names a local folder. That
// address is refused, and the run goes on without images.
TEST_F(LibraryUpdateEngineTest, BaseAddressesOtherThanHttpAreRefused)
{
    publishTwoCatalogues();
    HTTPServer::Fault local;
    local.body = QByteArray("file:///etc/");
    server->http().setFault("/graphics_base_url", local);
    runUpdate();
    EXPECT_TRUE(logLines().contains("ERROR: refused the base address \"file:///etc/\": only http and https addresses are used"));
    EXPECT_FALSE(frame("F-1")); // its images had nowhere to come from
    EXPECT_TRUE(frame("F-2"));  // a mat needs none
    // There is no second guess either: the images aren't asked for in the graphics folder of the
    // library server itself.
    EXPECT_TRUE(requestsStartingWith("/graphics/").isEmpty());
    EXPECT_EQ(alertsTitled("Update Error"), 1);
}

TEST_F(LibraryUpdateEngineTest, AGraphicsBaseOnAnotherHostServesOnlyImagesByTheirNames)
{
    // The service may keep its images elsewhere; what is asked there is only
    // ever "FrameImages/<GUID>" and "<GUID>" below the base it named.
    publishTwoCatalogues();
    // A second server on the same root plays the other host. It keeps its own list of requests, so
    // what went where can be told apart.
    LibraryServer images(LibraryServer::configurationForRoot(published->root()));
    ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
    HTTPServer::Fault elsewhere;
    // The slash at the end matters. Resolving a relative name against an address without it
    // replaces the last part, and "graphics" would drop out of the path.
    elsewhere.body = images.serviceURL().resolved(QUrl("graphics/")).toEncoded();
    server->http().setFault("/graphics_base_url", elsewhere);
    // Read as a relative address, a name that begins with two slashes changes the host. IMG-1.png
    // is a good name among the bad ones, so the frame is refused for its other images.
    published->publish(false, Kind::Frame, "20130105-000000",
                       PublishedLibrary::moulding("F-EVIL", "Traversal", "S-1",
                                                  {"../graphics/IMG-0.png", "//127.0.0.1/x.png", "IMG-1.png", ".."}));
    runUpdate();
    EXPECT_TRUE(frame("F-1"));
    EXPECT_FALSE(frame("F-EVIL"));
    EXPECT_TRUE(requestsStartingWith("/graphics/").isEmpty());
    const QList<QByteArray> asked = images.http().requestedPaths();
    // Two requests, record and file, for each of F-1's four images. F-EVIL adds none: its bad
    // names aren't asked for, and IMG-1.png is fetched once for both frames.
    EXPECT_EQ(asked.size(), 8);
    for (const QByteArray& path : asked)
        EXPECT_TRUE(path.startsWith("/graphics/") && !path.contains("..")) << path.constData();
}

TEST_F(LibraryUpdateEngineTest, AnImageOverTheSizeLimitFailsItsFrame)
{
    publishTwoCatalogues();
    // Changes a copy of the limits in use, so that the picture size is the one bound that differs.
    LibraryUpdateEngine::Limits limits = engine->limits();
    limits.imageBytes = 64 * 1024;
    engine->setLimits(limits);
    HTTPServer::Fault huge;
    // 8 MB against a limit of 64 KB, 128 times as much, while the small pictures of the other
    // sides stay well below it.
    huge.streamBytes = 8 * 1024 * 1024;
    server->http().setFault("/graphics/IMG-3.png", huge);
    runUpdate();
    EXPECT_FALSE(frame("F-1"));
    // The download was cut off on its way, and no part of it may remain under the image's name: a
    // later run could take the file for a complete one.
    EXPECT_FALSE(QFileInfo::exists(graphics("IMG-3.png")));
    EXPECT_TRUE(frame("F-2"));
    EXPECT_TRUE(logLines().contains("ERROR: Couldn't load graphics data IMG-3.png"));
}

TEST_F(LibraryUpdateEngineTest, AnImageFileWithoutItsRecordGetsTheRecordWithoutADownload)
{
    publishTwoCatalogues();
    // Puts the file in place before the run, with the bytes the server has for IMG-2, whose red
    // part is 40 * 2 = 80. No record goes with it.
    QFile existing(graphics("IMG-2.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(PublishedLibrary::png(QColor(80, 90, 30)));
    existing.close();
    runUpdate();
    // The record is still fetched from the server; the picture, already on disk, is not.
    EXPECT_EQ(requestsStartingWith("/graphics/FrameImages/IMG-2.png").size(), 1);
    EXPECT_TRUE(requestsStartingWith("/graphics/IMG-2.png").isEmpty());
    ASSERT_TRUE(image("IMG-2.png"));
    // Compares pointers: the frame refers to the record that the look-up finds, not to a second
    // one for the same image.
    EXPECT_EQ(frame("F-1")->imageForAttribute("Right Image"), image("IMG-2.png"));
}

TEST_F(LibraryUpdateEngineTest, QuittingDuringARunEndsItWithoutWritingTheDate)
{
    publishTwoCatalogues();
    HTTPServer::Fault slow;
    slow.delayMs = 20000;
    server->http().setFault("/sets_since/*", slow);
    controller->startUpdating();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !requestsStartingWith("/sets_since/").isEmpty(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    // Returns within two seconds although the request would take twenty, and the engine has
    // stopped by the time the call is back; the checks that follow don't wait for anything.
    controller->stopForQuit();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(metadata(Protocol::kLastUpdateDateKey).isValid());
    // The window and the library can go at once.
    controller.reset();
    app.reset();
}

TEST_F(LibraryUpdateEngineTest, QuittingDuringARunServesNoEventsOfTheMainThread)
{
    // Stopping a run for quitting must not run the main thread's event loop
    // inside the call (a nested loop would deliver the program's other events
    // in the middle of quitting): an event queued before it is still waiting
    // when it returns, at whatever step the run was.
    for (const char* step : {"/sets_since/*", "/graphics/IMG-2.png", "/standard/Frames/*"}) {
        SCOPED_TRACE(step);
        // Publishing again is needed for the first step alone and repeats the same records
        // afterwards. The three steps stop a run in a list, in a picture and in a record.
        publishTwoCatalogues();
        HTTPServer::Fault slow;
        slow.delayMs = 20000;
        server->http().clearFaults();
        server->http().setFault(QByteArray(step), slow);
        // A new controller with a new engine for each step, so nothing of the run that was stopped
        // carries over. The fixture's engine pointer isn't renewed here, which is why the engine
        // is asked for through the controller.
        controller.reset();
        controller = std::make_unique<LibraryUpdateWindowController>(scriptedAlerts(), &app->context().stores(),
                                                                     app->context().settings());
        controller->setMoc(moc);
        controller->setServiceURL(server->serviceURL());
        controller->updateEngine()->setApplicationVersion(QStringLiteral("3.0"));
        // Must come before the start: the wait below looks for a matching request and would be
        // satisfied by one from an earlier step.
        server->http().clearRequestLog();
        controller->startUpdating();
        const QString prefix = QString::fromLatin1(step).chopped(1);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return !requestsStartingWith(prefix).isEmpty(); }, 10000));
        bool served = false;
        QObject context;
        // Queued for this thread, so it runs when the event loop next turns. It serves as the
        // probe: if served is true after stopForQuit, the call ran events inside itself.
        QMetaObject::invokeMethod(&context, [&served]() { served = true; }, Qt::QueuedConnection);
        controller->stopForQuit();
        EXPECT_FALSE(served);
        EXPECT_FALSE(controller->updateEngine()->isRunning());
        // Shows that the event had been waiting all along. Without this step, an event that was
        // lost would pass for one that was held back.
        QCoreApplication::processEvents();
        EXPECT_TRUE(served);
    }
}

TEST_F(LibraryUpdateEngineTest, QuittingWhileTheRunWaitsForAnAlertCancelsItWithoutHanging)
{
    publishTwoCatalogues();
    // The version alert holds the run until it is answered; quitting while
    // it is up must neither hang nor leave the run going.
    server->http().setFault("/check_version/*", HTTPServer::Fault{.body = QByteArray("9.0")});
    // Runs a hook at the moment an alert comes up and then goes on as the scripted presenter does.
    // The using declaration keeps the other forms of show visible, which the override would hide.
    struct QuittingPresenter : ScriptedAlertPresenter {
        std::function<void()> onAlert;
        using ScriptedAlertPresenter::show;
        void show(const Alert& alert, Answer answered) override
        {
            // The hook is taken out before it is called, so it runs once, even if a further alert
            // comes up while it is at work.
            if (onAlert)
                std::exchange(onAlert, nullptr)();
            // The answer is given after the hook has stopped the run. It says "continue", so the
            // test also shows that a late answer doesn't set the run going again.
            ScriptedAlertPresenter::show(alert, std::move(answered));
        }
    };
    auto presenter = std::make_shared<QuittingPresenter>();
    bool stopped = false;
    presenter->onAlert = [&]() {
        controller->stopForQuit();
        stopped = true;
    };
    presenter->scriptAnswer(1); // continue
    makeController(*presenter);
    controller->startUpdating();
    // Waits for both conditions: the run could not yet be over when the hook returns, and a run
    // that ended before the alert would not have tested anything.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return stopped && !controller->isUpdating(); }, 10000));
    QTest::qWait(20);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(controller->statusText(), QStringLiteral("Cancelled library update"));
    EXPECT_TRUE(requestsStartingWith("/collections_since/").isEmpty());
    EXPECT_FALSE(metadata(Protocol::kLastUpdateDateKey).isValid());
    // The presenter is a local variable of this test and the controller holds a reference to it,
    // so the controller has to go first, before the test body ends. The application goes after the
    // controller that uses its settings.
    controller.reset();
    app.reset();
}

// Nine threads, this one included, ask a new controller for its engine at about the same time.
// They must get the same object, whichever of them caused it to be made.
TEST_F(LibraryUpdateEngineTest, OneEngineWhenThreadsAskAtOnce)
{
    LibraryUpdateWindowController fresh(scriptedAlerts(), nullptr, app->context().settings());
    // One slot for each thread, empty at the start. A thread that got no engine leaves a null
    // behind, which the comparison at the end would show.
    std::atomic<LibraryUpdateEngine*> seen[8] = {};
    QList<QThread*> threads;
    for (int i = 0; i < 8; ++i)
        threads.append(QThread::create([&fresh, &seen, i]() { seen[i] = fresh.updateEngine(); }));
    for (QThread* thread : threads)
        thread->start();
    // Asked while the others may still be running, so the main thread takes part in the race
    // instead of finding the engine ready.
    LibraryUpdateEngine* mine = fresh.updateEngine();
    for (QThread* thread : threads) {
        // A QThread must not be deleted while it runs, so each is waited for first. After that its
        // slot is final and can be compared.
        thread->wait();
        delete thread;
    }
    for (const auto& engine : seen)
        EXPECT_EQ(engine.load(), mine);
    EXPECT_EQ(mine->thread(), QThread::currentThread()); // it lives on the main thread
}

// Eleven records, each wrong in one way, and one log line expected for each, with the record's
// name and the reason. The reason matters because it comes from different places, the record
// readers among them.
TEST_F(LibraryUpdateEngineTest, EveryItemNotUpdatedIsLoggedWithItsReason)
{
    publishTwoCatalogues();
    // Each record is refused for its own reason; the record readers' reasons
    // among them must reach the window's log, not only the program's output.
    auto publishAs = [this](Kind kind, const QString& name, const QVariantMap& record) {
        published->publishRaw(false, kind, name, *PropertyList::toData(record, PropertyList::Format::Xml));
    };
    // Both helpers take the map by value and return the changed copy, so the shared mat below
    // stays as it is and calls can be nested.
    auto without = [](QVariantMap record, const QString& key) {
        record.remove(key);
        return record;
    };
    auto with = [](QVariantMap record, const QString& key, const QVariant& value) {
        record.insert(key, value);
        return record;
    };
    const QVariantMap mat = PublishedLibrary::mat("F-X", "Mat", "S-1", Qt::red);
    struct Case {
        Kind kind;
        QString name;
        QVariantMap record;
        QString reason;
    };
    // The last column is looked for inside the log line, so a part of the message is enough. A
    // case added here is counted by itself through std::size.
    const Case cases[] = {
        {Kind::Collection, "20130105-000001-C-NUM", with(PublishedLibrary::collection("C-NUM", "x"), "name", 42),
         "ERROR: collection refused, value of key name is not a string"},
        {Kind::Collection, "20130105-000002-C-NOGUID", without(PublishedLibrary::collection("C-NOGUID", "x"), "guid"),
         "ERROR: Collection doesn't have a GUID"},
        {Kind::Set, "20130105-000003-S-NOGUID", without(PublishedLibrary::set("S-NOGUID", "x", "C-1"), "guid"),
         "ERROR: Set doesn't have a GUID"},
        {Kind::Set, "20130105-000004-S-NAME", with(PublishedLibrary::set("S-NAME", "x", "C-1"), "adescription", true),
         "ERROR: set refused, value of key adescription is not a string"},
        {Kind::Frame, "20130105-000005-F-NOGUID", without(mat, "guid"), "ERROR: Frame doesn't have a GUID"},
        {Kind::Frame, "20130105-000006-F-OVAL", with(with(mat, "guid", "F-OVAL"), "frametype", "Oval"),
         "No frame type found with name Oval"},
        {Kind::Frame, "20130105-000007-F-NOTYPE", without(with(mat, "guid", "F-NOTYPE"), "frametype"),
         "No frame type information for frame F-NOTYPE"},
        {Kind::Frame, "20130105-000008-F-RED", with(with(mat, "guid", "F-RED"), "attributes", QVariantMap{{"Mat color", "red"}}),
         "ERROR: frame refused, attribute Mat color has a value of the wrong type"},
        {Kind::Frame, "20130105-000009-F-NOSET", without(with(mat, "guid", "F-NOSET"), "framesetGUID"), "it has no set GUID"},
        {Kind::Frame, "99991231-235959-F-FUTURE", with(mat, "guid", "F-FUTURE"), "it is dated in the future"},
    };
    for (const Case& c : cases)
        publishAs(c.kind, c.name, c.record);
    published->publishRaw(false, Kind::Collection, "20130105-000010-C-GARBAGE", "\xff\xfe\x00 binary");
    runUpdate();

    // The ten cases and the garbage record, which is published as raw bytes because it can't be
    // written as a property list.
    const int expected = int(std::size(cases)) + 1;
    EXPECT_EQ(controller->statusText(),
              QStringLiteral("Finished library update; %1 items could not be updated").arg(expected));
    QStringList notUpdated;
    for (const QString& line : logLines())
        if (line.startsWith("Not updated: "))
            notUpdated.append(line);
    EXPECT_EQ(notUpdated.size(), expected) << notUpdated.join('\n').toStdString();
    // The space before the name and the colon after it tie the match to the item that the line is
    // about, not to a name mentioned in the reason.
    auto lineFor = [&notUpdated](const QString& name) {
        QStringList found;
        for (const QString& line : notUpdated)
            if (line.contains(" " + name + ": "))
                found.append(line);
        return found;
    };
    for (const Case& c : cases) {
        const QStringList lines = lineFor(c.name);
        // One line for each item: none would leave the user without a reason, and two would no
        // longer fit the number in the status text.
        ASSERT_EQ(lines.size(), 1) << c.name.toStdString();
        EXPECT_TRUE(lines.first().contains(c.reason)) << lines.first().toStdString();
    }
    EXPECT_EQ(lineFor("20130105-000010-C-GARBAGE").size(), 1);
    // The sound records still arrived.
    EXPECT_TRUE(frame("F-1"));
    EXPECT_TRUE(frame("VF-1"));
}

TEST_F(LibraryUpdateEngineTest, AnItemThatFailedIsNotAskedForAgainInTheSameRun)
{
    // A collection whose record is too large and an image that the server
    // refuses, each named by three records: each is asked for once.
    published->publish(false, Kind::Collection, "20130101-000000", PublishedLibrary::collection("C-1", "Woods"));
    // One second after C-1, so it is the earliest item that fails. The date kept at the end is the
    // second before it, 20130101-000000.
    const QString hugeName =
        published->publish(false, Kind::Collection, "20130101-000001", PublishedLibrary::collection("C-HUGE", "Huge"));
    published->publish(false, Kind::Set, "20130102-000000", PublishedLibrary::set("S-1", "Oaks", "C-1"));
    for (int i = 0; i < 3; ++i)
        published->publish(false, Kind::Set, QStringLiteral("20130102-00000%1").arg(i + 1),
                           PublishedLibrary::set(QStringLiteral("S-H%1").arg(i), "Under huge", "C-HUGE"));
    for (const char* guid : {"IMG-0.png", "IMG-1.png", "IMG-2.png", "IMG-BAD.png"})
        published->publishImage(QString::fromLatin1(guid), PublishedLibrary::png(Qt::darkGreen));
    for (int i = 0; i < 3; ++i)
        published->publish(false, Kind::Frame, QStringLiteral("20130103-00000%1").arg(i),
                           PublishedLibrary::moulding(QStringLiteral("F-%1").arg(i), "Oak", "S-1",
                                                      {"IMG-BAD.png", "IMG-0.png", "IMG-1.png", "IMG-2.png"}));
    HTTPServer::Fault huge;
    huge.streamBytes = 8 * 1024 * 1024;
    server->http().setFault("/standard/Collections/" + hugeName.toUtf8(), huge);
    HTTPServer::Fault refused;
    refused.status = 503;
    server->http().setFault("/graphics/IMG-BAD.png", refused);
    runUpdate();

    // The three sets need C-HUGE as well. As it has already failed in this run, they are refused
    // without another try, neither by its name nor by its id.
    EXPECT_EQ(requestsStartingWith("/standard/Collections/" + hugeName).size(), 1);
    EXPECT_TRUE(requestsStartingWith("/collection_with_id/C-HUGE").isEmpty());
    EXPECT_EQ(requestsStartingWith("/graphics/IMG-BAD.png").size(), 1);
    // The image's record is asked for once too, although three frames name the image. IMG-0, which
    // arrived, is likewise fetched a single time for all three.
    EXPECT_EQ(requestsStartingWith("/graphics/FrameImages/IMG-BAD.png").size(), 1);
    EXPECT_EQ(requestsStartingWith("/graphics/IMG-0.png").size(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(FrameSet::frameSetWithGUID(QStringLiteral("S-H%1").arg(i), moc));
        EXPECT_FALSE(frame(QStringLiteral("F-%1").arg(i)));
    }
    // Seven items, seven lines, each with the reason of what it lacked.
    EXPECT_EQ(controller->statusText(), QStringLiteral("Finished library update; 7 items could not be updated"));
    QStringList notUpdated;
    for (const QString& line : logLines())
        if (line.startsWith("Not updated: "))
            notUpdated.append(line);
    ASSERT_EQ(notUpdated.size(), 7) << notUpdated.join('\n').toStdString();
    // Four lines carry this reason: the collection itself and the three sets under it, which pass
    // on why their parent is missing. The other three of the seven are the frames.
    EXPECT_EQ(notUpdated.filter("The server's answer is too large (over its limit of 1 MB).").size(), 4) << notUpdated.join('\n').toStdString();
    EXPECT_EQ(notUpdated.filter("its image IMG-BAD.png did not arrive").size(), 3) << notUpdated.join('\n').toStdString();
    // The date stays before the first item that is to come again.
    EXPECT_EQ(metadata(Protocol::kLastUpdateDateKey).toDateTime(), utc("20130101-000000"));
    EXPECT_EQ(alertsTitled("Update Error"), 1);
}

// Covers the four ways a frame is drawn here: sides, a mask, full pictures and a plain mat. The
// icons from the update are compared with those that the stored records draw on this thread.
TEST_F(LibraryUpdateEngineTest, FrameIconsAreDrawnOffTheMainThreadAsTheRecordWouldDrawThem)
{
    published->publish(false, Kind::Collection, "20130101-000000", PublishedLibrary::collection("C-1", "Woods"));
    published->publish(false, Kind::Set, "20130102-000000", PublishedLibrary::set("S-1", "Oaks", "C-1"));
    // Every seventh column is darker, so an icon that is scaled, turned or placed in another way
    // differs in its pixels. A plain colour would hide that.
    auto picture = [](const QSize& size, const QColor& color) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        for (int x = 0; x < size.width(); x += 7)
            for (int y = 0; y < size.height(); ++y)
                image.setPixelColor(x, y, color.darker(160));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QStringList sides{"IMG-L.png", "IMG-T.png", "IMG-R.png", "IMG-B.png"};
    // Even positions, left and right, are tall (60 by 300); odd ones, top and bottom, are wide
    // (300 by 60). The red part grows by 30 with each side, from 120 to 210, so two sides that
    // change places show.
    for (int i = 0; i < 4; ++i)
        published->publishImage(sides[i], picture(i % 2 ? QSize(300, 60) : QSize(60, 300), QColor(120 + 30 * i, 80, 40)));
    published->publishImage("IMG-P.png", picture(QSize(240, 320), QColor(30, 60, 90)));
    published->publishImage("IMG-W.png", picture(QSize(320, 240), QColor(90, 60, 30)));
    published->publish(false, Kind::Frame, "20130103-000000", PublishedLibrary::moulding("F-M", "Moulding", "S-1", sides));
    QVariantMap masking = PublishedLibrary::moulding("F-MASK", "Mask", "S-1", {"IMG-L.png"});
    // toMap gives a copy, so the flag is added to that copy and the whole map is then put back
    // into the record.
    QVariantMap values = masking.value("attributes").toMap();
    values.insert("Act as mask", true);
    masking.insert("attributes", values);
    published->publish(false, Kind::Frame, "20130103-000001", masking);
    published->publish(false, Kind::Frame, "20130103-000002",
                       {{"guid", "F-FULL"}, {"name", "Full"}, {"framesetGUID", "S-1"}, {"frametype", "Full frame"},
                        {"attributes", QVariantMap{{"Portrait Image", "IMG-P.png"}, {"Landscape Image", "IMG-W.png"}}},
                        {"attributeKinds", QVariantMap{{"Portrait Image", qint64(1)}, {"Landscape Image", qint64(1)}}}});
    published->publish(false, Kind::Frame, "20130103-000003", PublishedLibrary::mat("F-MAT", "Mat", "S-1", QColor(20, 120, 60)));

    runUpdate();

    // The main thread draws no frame icon while the update runs: each record
    // holds the PNG the pool task drew and encoded, as the update stored it;
    // an icon drawn on the main thread (Frame::buildIcon) is stored as a
    // picture instead.
    for (const char* guid : {"F-M", "F-MASK", "F-FULL", "F-MAT"}) {
        SCOPED_TRACE(guid);
        Frame* stored = frame(QString::fromLatin1(guid));
        ASSERT_TRUE(stored);
        // Read in a loop of its own, ahead of the one below: buildIcon replaces the stored icon,
        // and the bytes the update left would no longer be there to check.
        const QByteArray png = stored->undecodedImageData(Frame::AttrIconImage);
        EXPECT_TRUE(png.startsWith("\x89PNG")) << "drawn off the main thread and kept as its PNG";
    }

    // Each stored icon is the one the stored record draws.
    for (const char* guid : {"F-M", "F-MASK", "F-FULL", "F-MAT"}) {
        SCOPED_TRACE(guid);
        Frame* stored = frame(QString::fromLatin1(guid));
        ASSERT_TRUE(stored);
        // Kept before buildIcon runs. A QImage holds on to its own pixels, so this one still shows
        // the update's icon after the record has a new one.
        const QImage icon = stored->iconImage();
        ASSERT_EQ(icon.size(), QSize(92, 92));
        stored->buildIcon();
        // QImage compares formats as well as pixels. One icon comes from a PNG and the other from
        // a painter, so both are brought to one format first.
        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), stored->iconImage().convertToFormat(QImage::Format_ARGB32));
    }
}

// Run in a child process: one library update into the given support folder
// from a library server on the given root, until it ends or is killed.
TEST(LibraryUpdateKillHelper, UpdateUntilKilled)
{
    // The two variables are set by AKilledUpdateLeavesNoImageWithoutItsRecord for its child. In an
    // ordinary run of all tests they are empty, and the test is skipped.
    const QString supportFolder = qEnvironmentVariable("GILDMARK_UPDATE_KILL_SUPPORT");
    const QString root = qEnvironmentVariable("GILDMARK_UPDATE_KILL_ROOT");
    if (supportFolder.isEmpty() || root.isEmpty())
        GTEST_SKIP() << "runs only as the child of LibraryUpdateEngineTest.AKilledUpdateLeavesNoImageWithoutItsRecord";
    // The application comes first and the controller last, so they are taken down in the reverse
    // order if the update ends by itself: the controller uses the stores and settings of the
    // application.
    AppDelegate app(supportFolder, scriptedAlertsPointer());
    LibraryServer server(LibraryServer::configurationForRoot(root));
    ASSERT_TRUE(server.listen());
    LibraryUpdateWindowController controller(app.context().alerts(), &app.context().stores(), app.context().settings());
    controller.setMoc(app.managedObjectContext());
    controller.setServiceURL(server.serviceURL());
    controller.updateEngine()->setApplicationVersion(QStringLiteral("3.0"));
    // Made before the run starts, so the signal can't be missed. The result of the wait isn't
    // checked, since the parent judges by what it finds on disk.
    QSignalSpy ended(&controller, &LibraryUpdateWindowController::updateFinished);
    controller.startUpdating();
    ended.wait(60000);
}

// Each round makes a new library, lets a child process update it, kills the child at a given
// number of images and then runs an update here that brings nothing new. After that, images and
// records must match again.
TEST_F(LibraryUpdateEngineTest, AKilledUpdateLeavesNoImageWithoutItsRecord)
{
    // Forty frames of four images each: saves come every few records, so a
    // kill mostly finds images on disk whose records are not.
    published->publish(false, Kind::Collection, "20130101-000000", PublishedLibrary::collection("C-1", "Woods"));
    published->publish(false, Kind::Set, "20130102-000000", PublishedLibrary::set("S-1", "Oaks", "C-1"));
    // 160 images in all, well above the largest number at which a child is killed, 90, so the
    // child still has work left at that point.
    for (int f = 0; f < 40; ++f) {
        QStringList sides;
        for (int s = 0; s < 4; ++s) {
            sides.append(QStringLiteral("IMG-%1-%2.png").arg(f).arg(s));
            published->publishImage(sides.last(), PublishedLibrary::png(QColor(f * 6, 40 * s, 90), QSize(64, 256)));
        }
        // The number is padded to six digits, so frame 7 gets 20130103-000007 and frame 39 gets
        // 20130103-000039: stamps of one length that sort in the order of the frames.
        published->publish(false, Kind::Frame, QStringLiteral("20130103-%1").arg(f, 6, 10, QLatin1Char('0')),
                           PublishedLibrary::moulding(QStringLiteral("F-%1").arg(f), "Oak", "S-1", sides));
    }
    QString graphicsFolder;
    // Refers to the folder variable instead of copying it, so the same lambda follows each round
    // to its new folder. Hidden files, such as the temporary downloads, aren't listed.
    auto imageFiles = [&graphicsFolder]() { return QDir(graphicsFolder).entryList(QDir::Files); };
    // The next run's server has nothing new: what it finds is only what the
    // killed one left.
    PublishedLibrary nothingNew(TestFiles::newFolder(QStringLiteral("empty")));
    LibraryServer quiet(LibraryServer::configurationForRoot(nothingNew.root()));
    ASSERT_TRUE(quiet.listen());

    // Counts the rounds in which the kill left an image without a record. If that never happened,
    // the later checks would pass without anything having been cleared.
    int killsWithImagesLeftBehind = 0;
    for (int killAfterImages : {2, 37, 90}) {
        SCOPED_TRACE(killAfterImages);
        // A fresh library, owned by the child while it runs.
        controller.reset();
        // This process lets go of its own application before the child starts, with the controller
        // taken down first because it uses the application's stores.
        app.reset();
        supportFolder = TestFiles::newFolder(QStringLiteral("support"));
        // Creates the empty database for the child. The store that is returned isn't kept; it is
        // dropped at the end of the statement.
        ASSERT_TRUE(ObjectStore::openSQLite(QDir(supportFolder).filePath(QStringLiteral("GMLibrary.db")), FramesModel()));
        ASSERT_TRUE(QDir(supportFolder).mkpath(QStringLiteral("Frames")));
        graphicsFolder = QDir(supportFolder).filePath("Frames");
        QProcess child;
        // Starts from this process's environment and adds to it, because the child is the same
        // program and needs the same surroundings to start.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GILDMARK_UPDATE_KILL_SUPPORT"), supportFolder);
        environment.insert(QStringLiteral("GILDMARK_UPDATE_KILL_ROOT"), published->root());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibraryUpdateKillHelper.UpdateUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        // Looks every 200 microseconds, so that the kill comes close to the chosen number of
        // images. The loop also ends if the child stops by itself or after thirty seconds, so it
        // can't hang.
        while (imageFiles().size() < killAfterImages && child.state() == QProcess::Running && clock.elapsed() < 30000)
            QThread::usleep(200);
        ::kill(pid_t(child.processId()), SIGKILL);
        // Waits until the child is gone before its folder is opened here, so that two processes
        // don't work on one library.
        child.waitForFinished(10000);

        app = std::make_unique<AppDelegate>(supportFolder, scriptedAlertsPointer());
        // The old context went with the old application. The look-ups by GUID use moc, so it must
        // be set before withoutRecord is called.
        moc = app->managedObjectContext();
        auto withoutRecord = [this, &imageFiles]() {
            QStringList found;
            for (const QString& name : imageFiles())
                if (!image(name))
                    found.append(name);
            return found;
        };
        // Taken before the update below, which is meant to remove just these files; afterwards
        // there would be nothing left to count.
        killsWithImagesLeftBehind += !withoutRecord().isEmpty();

        controller = std::make_unique<LibraryUpdateWindowController>(app->context().alerts(), &app->context().stores(),
                                                                     app->context().settings());
        controller->setMoc(moc);
        controller->setServiceURL(quiet.serviceURL());
        controller->setResizeAnimationDuration(0);
        // The fixture's pointer still refers to the engine of the controller that was reset above,
        // so it is renewed before it is used.
        engine = controller->updateEngine();
        engine->setApplicationVersion(QStringLiteral("3.0"));
        // The server behind this run has an empty library. Whatever changes in the folder is
        // therefore the clearing up after the killed run, not a new download that fills the gaps.
        runUpdate();
        EXPECT_EQ(withoutRecord(), QStringList());
        EXPECT_EQ(QDir(graphicsFolder).entryList({".download*"}, QDir::Files | QDir::Hidden), QStringList());
        // No record lost its file either.
        const QList<ManagedObject*> images = fetchObjectsOfEntityNamed(moc, FrameImage::entityName(), {}).value();
        for (ManagedObject* object : images)
            EXPECT_TRUE(QFileInfo::exists(static_cast<FrameImage*>(object)->imagePath()))
                << static_cast<FrameImage*>(object)->guid().toStdString();
    }
    // The kills did leave images behind for the next run to clear.
    EXPECT_GT(killsWithImagesLeftBehind, 0);
}

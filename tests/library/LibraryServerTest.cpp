// The library server answers every path of the protocol from a published
// tree, and nothing outside it.
#include "LibraryServer.h"

#include "LibraryUpdateProtocol.h"
#include "PropertyList.h"
#include "StarterLibrary.h"
#include "TestFiles.h"
#include "URLLoading.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

namespace Protocol = LibraryUpdateProtocol;

namespace {

void writeRecord(const QString& path, const QVariantMap& record)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(PropertyList::toFile(record, path, PropertyList::Format::Xml));
}

class LibraryServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = TestFiles::newFolder();
        const QDir dir(root);
        // Standard: two collections published at different times, one set twice.
        writeRecord(dir.filePath("standard/Collections/20130101-000000-C1"), {{"guid", "C1"}});
        writeRecord(dir.filePath("standard/Collections/20140101-000000-C2"), {{"guid", "C2"}});
        writeRecord(dir.filePath("standard/Sets/20130101-000000-S1"), {{"guid", "S1"}});
        writeRecord(dir.filePath("standard/Sets/20150101-000000-S1"), {{"guid", "S1"}, {"name", "newer"}});
        writeRecord(dir.filePath("standard/Frames/20150101-000001-F1"), {{"guid", "F1"}});
        writeRecord(dir.filePath("standard/FrameImages/IMG-1.PNG"), {{"filename", "one.png"}});
        writeRecord(dir.filePath("vantor/Collections/20120101-000000-V1"), {{"guid", "V1"}});
        writeRecord(dir.filePath("vantor/FrameImages/IMG-2.jpg"), {{"filename", "two.jpg"}});
        QDir().mkpath(dir.filePath("graphics"));
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(dir.filePath("graphics/IMG-1.PNG"), "PNG"));
        // Files that are not records, and one outside the tree.
        QFile::copy(dir.filePath("standard/Collections/20130101-000000-C1"), dir.filePath("standard/Collections/notes.txt"));
        QFile secret(dir.filePath("secret.txt"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        QFile::link(dir.filePath("secret.txt"), dir.filePath("graphics/LINK-1.png"));

        server = std::make_unique<LibraryServer>(LibraryServer::configurationForRoot(root));
        ASSERT_TRUE(server->listen());
    }

    URLResult get(const QString& path)
    {
        return URLLoading::sendSynchronousRequest(QNetworkRequest(server->http().url(path)));
    }
    QByteArray body(const QString& path)
    {
        const URLResult result = get(path);
        EXPECT_FALSE(result.error.has_value()) << path.toStdString();
        EXPECT_EQ(result.response.statusCode, 200) << path.toStdString();
        return result.data;
    }
    int status(const QString& path) { return get(path).response.statusCode; }

    QString root;
    std::unique_ptr<LibraryServer> server;
};

} // namespace

TEST_F(LibraryServerTest, AnswersEveryProtocolPath)
{
    const QByteArray base = server->serviceURL().toEncoded();
    EXPECT_EQ(body("/standard_library_url"), base + "standard/");
    EXPECT_EQ(body("/graphics_base_url"), base + "graphics/");
    EXPECT_EQ(body("/vantor_library_url"), base + "vantor/");
    EXPECT_EQ(body("/check_version/3.0"), QByteArray("3.0"));

    struct Case { const char* path; const char* answer; };
    const Case cases[] = {
        {"/collections_since/00010101-000000", "20130101-000000-C1\n20140101-000000-C2"},
        {"/collections_since/20130101-000000", "20140101-000000-C2"}, // strictly later
        {"/collections_since/20140101-000000", ""},
        {"/sets_since/00010101-000000", "20130101-000000-S1\n20150101-000000-S1"},
        {"/frames_since/20150101-000000", "20150101-000001-F1"},
        {"/vantor_collections_since/00010101-000000", "20120101-000000-V1"},
        {"/vantor_sets_since/00010101-000000", ""},
        {"/collection_with_id/C2", "20140101-000000-C2"},
        {"/set_with_id/S1", "20150101-000000-S1"}, // the newest
        {"/vantor_collection_with_id/V1", "20120101-000000-V1"},
        {"/count_updates/00010101-000000", "5 1"},
        {"/count_updates/20140101-000000", "2 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(body(QString::fromLatin1(c.path)), QByteArray(c.answer));
    }
    const auto record = PropertyList::fromData(body("/standard/Sets/20150101-000000-S1"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toMap().value("name").toString(), QStringLiteral("newer"));
    EXPECT_EQ(PropertyList::fromData(body("/graphics/FrameImages/IMG-2.jpg"))->toMap().value("filename"),
              QStringLiteral("two.jpg"));
    QImage image;
    EXPECT_TRUE(image.loadFromData(body("/graphics/IMG-1.PNG")));
    EXPECT_EQ(image.size(), QSize(4, 4));
}

TEST_F(LibraryServerTest, RefusesWhatIsNotInTheTree)
{
    struct Case { const char* path; int status; };
    const Case cases[] = {
        {"/collections_since/yesterday", 400},
        {"/collection_with_id/..%2F..%2Fsecret.txt", 400},
        {"/frame_with_id/F1", 404},
        {"/standard/Collections/notes.txt", 404},
        {"/standard/Collections/..%2F..%2Fsecret.txt", 404},
        {"/standard/../secret.txt", 404},
        {"/graphics/..%2Fsecret.txt", 404},
        {"/graphics/LINK-1.png", 404}, // a link out of the folder
        {"/graphics/FrameImages/..%2F..%2Fsecret.txt", 404},
        {"/graphics/MISSING.png", 404},
        {"/secret.txt", 404},
        {"/nothing/here/at/all", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const URLResult result = get(QString::fromLatin1(c.path));
        EXPECT_EQ(result.response.statusCode, c.status);
        EXPECT_FALSE(result.data.contains("secret"));
    }
    // Only reads are answered.
    QNetworkRequest post(server->http().url(QStringLiteral("/count_updates/00010101-000000")));
    EXPECT_EQ(URLLoading::sendSynchronousRequest(post, "POST", "x").response.statusCode, 405);
}

TEST_F(LibraryServerTest, ServesTheStarterLibrarysUpdateTreeAndLogsEveryRequest)
{
    // The tree the starter library writes is a catalogue folder as served.
    StarterLibrary::CollectionEntry collection{QStringLiteral("Served"), QStringLiteral("d"), {}};
    StarterLibrary::SetEntry set{QStringLiteral("Set"), QStringLiteral("d"), {}};
    set.frames.append({QStringLiteral("Mat"), QStringLiteral("Color Mat"), QString(), QStringLiteral("M-1"), {},
                       QColor(10, 20, 30)});
    collection.sets.append(set);
    const QString published = TestFiles::newFolder();
    ASSERT_EQ(StarterLibrary::writeUpdateTree({collection}, QDir(published).filePath("standard"),
                                              QDir(published).filePath("graphics")),
              QString());
    LibraryServer starter(LibraryServer::configurationForRoot(published));
    ASSERT_TRUE(starter.listen());
    auto fetch = [&starter](const QString& path) {
        return URLLoading::sendSynchronousRequest(QNetworkRequest(starter.http().url(path))).data;
    };
    const QStringList frames = Protocol::parseList(QString::fromUtf8(fetch("/frames_since/00010101-000000")));
    ASSERT_EQ(frames.size(), 1);
    const auto frame = PropertyList::fromData(fetch("/standard/Frames/" + frames[0]));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->toMap().value("name").toString(), QStringLiteral("Mat"));
    EXPECT_EQ(fetch("/count_updates/00010101-000000"), QByteArray("3 0"));
    EXPECT_EQ(starter.http().requestedPaths(),
              QList<QByteArray>({"/frames_since/00010101-000000", "/standard/Frames/" + frames[0].toUtf8(),
                                 "/count_updates/00010101-000000"}));
}

// The protocol's names, stamps and answers, as both the client and the server
// read them.
#include "DistantPast.h"
#include "LibraryUpdateProtocol.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace Protocol = LibraryUpdateProtocol;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    // The zone is given explicitly because QDateTime otherwise takes its parts as local time, and
    // the expected values would then shift with each TZ that TimeZoneScope sets.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Sets TZ for the life of the object.
class TimeZoneScope {
public:
    // Both members read the environment before the body overwrites TZ. The separate flag is needed
    // because qgetenv alone does not reliably tell an unset variable from an empty one.
    explicit TimeZoneScope(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the new TZ; changing the variable alone need not affect
        // later local time conversions.
        tzset();
    }
    ~TimeZoneScope()
    {
        // A variable that was unset is removed again, not left behind as an empty string, since an
        // empty TZ is still a setting. TZ belongs to the whole process, so later tests would see
        // whatever stays here.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(LibraryUpdateProtocol, StampsAreUtcWhateverTheLocalZone)
{
    // The zones lie on both sides of UTC, one with a half-hour offset. Kiritimati, 14 hours ahead,
    // also changes the date: 14:03:09 on 7 May is 04:03:09 on 8 May there, so a stamp made from
    // local fields would read 20130508-040309.
    for (const char* zone : {"UTC", "Europe/Paris", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        TimeZoneScope scope(zone);
        // Must come after the scope object, so that the conversion uses the zone under test.
        const QDateTime local = utc(2013, 5, 7, 14, 3, 9).toLocalTime();
        EXPECT_EQ(Protocol::stampForDate(local), QStringLiteral("20130507-140309"));
        EXPECT_EQ(Protocol::dateFromFilename(QStringLiteral("20130507-140309-ABC")), utc(2013, 5, 7, 14, 3, 9));
    }
    // Year 1 has to be padded to four digits to keep the stamp at 15 characters. The next line
    // checks that the same stamp reads back as DistantPast.
    EXPECT_EQ(Protocol::stampForDate(DistantPast()), QStringLiteral("00010101-000000"));
    EXPECT_EQ(Protocol::dateFromStamp(QStringLiteral("00010101-000000")), DistantPast());
}

TEST(LibraryUpdateProtocol, FileNameDatesAreReadStrictly)
{
    struct Case { const char* name; bool valid; };
    // A readable name starts with eight date digits, one character of any kind, and six time
    // digits. Whatever follows those 15 characters does not matter here, but the digits must form
    // a real date and time.
    const Case cases[] = {
        {"20130507-140309-8F6C2F2E-1D1B-4B55-9E4B-3C1D2F0A9B11", true},
        {"20130507X140309-GUID", true},   // character 8 is not read
        {"20130507-140309", true},        // the stamp alone
        {"20130507-14030", false},        // 14 characters
        {"2013O507-140309-GUID", false},  // a letter O for a zero
        {"20131307-140309-GUID", false},  // month 13
        {"20130230-140309-GUID", false},  // 30 February
        {"20130507-250309-GUID", false},  // hour 25
        {"20130507-140360-GUID", false},  // second 60
        {"00000101-000000-GUID", false},  // year 0
        {"+2013057-140309-GUID", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the presence of a date is compared; the value read is checked in the time zone test
        // above.
        EXPECT_EQ(Protocol::dateFromFilename(QString::fromLatin1(c.name)).has_value(), c.valid);
    }
    EXPECT_EQ(Protocol::filenameWithDate(utc(2013, 5, 7, 14, 3, 9), QStringLiteral("ABC-1")),
              QStringLiteral("20130507-140309-ABC-1"));
}

TEST(LibraryUpdateProtocol, RecordNamesThatMayBecomePathsAndAddresses)
{
    struct Case { const char* name; bool valid; };
    // Stricter than reading the date: the X at character 8 passes dateFromFilename but is refused
    // here, and something must follow the second hyphen. A slash would add path segments, while ?
    // or # would end the path in an address.
    const Case cases[] = {
        {"20130507-140309-8F6C2F2E-1D1B-4B55-9E4B-3C1D2F0A9B11", true},
        {"20130507-140309-A", true},
        {"20130507-140309-", false},
        {"20130507-140309-../../etc/passwd", false},
        {"20130507-140309-a/b", false},
        {"20130507-140309-//elsewhere/x", false},
        {"20130507-140309-x?y", false},
        {"20130507-140309-x#y", false},
        {"20130507-140309-x\r", false},
        {"20130507X140309-A", false}, // a file name we hand out has its hyphen
        {"20130507-140309XA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Protocol::isValidRecordFileName(QString::fromLatin1(c.name)), c.valid);
    }
}

TEST(LibraryUpdateProtocol, ListAndCountAnswers)
{
    // Empty lines yield no entry, and only the line feed separates. A carriage return therefore
    // stays on the name, and isValidRecordFileName refuses a name ending in one.
    EXPECT_EQ(Protocol::parseList(QStringLiteral("a\n\nb\n")), QStringList({"a", "b"}));
    EXPECT_EQ(Protocol::parseList(QString()), QStringList());
    EXPECT_EQ(Protocol::parseList(QStringLiteral("a\r\nb")), QStringList({"a\r", "b"}));
    EXPECT_EQ(Protocol::formatList({"a", "b"}), QByteArray("a\nb"));

    struct Case { const char* body; std::optional<QStringList> counts; };
    // An answer of two zeros is a valid result, distinct from nullopt for a body that cannot be
    // read. The counts stay text, and stray signs, spaces or carriage returns void the whole
    // answer.
    const Case cases[] = {
        {"12 0", QStringList{"12", "0"}}, {"0 0", QStringList{"0", "0"}}, {"12", std::nullopt},
        {"", std::nullopt},               {"12 x", std::nullopt},         {"0\r 0", std::nullopt},
        {"-1 0", std::nullopt},           {" 12 0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Protocol::parseCounts(QString::fromLatin1(c.body)), c.counts);
    }
}

TEST(LibraryUpdateProtocol, RequestPathsAndTheirResolution)
{
    const QUrl service(QStringLiteral("http://127.0.0.1:8642/service/"));
    // The request path begins with a slash, so it replaces the whole path of the base: /service/
    // does not appear in the result.
    EXPECT_EQ(Protocol::resolve(service, Protocol::countUpdatesPath(QStringLiteral("00010101-000000"))),
              QUrl(QStringLiteral("http://127.0.0.1:8642/count_updates/00010101-000000")));
    // List paths use the plural of the record kind and single-record paths the singular. Vantor
    // adds a prefix, Standard none.
    EXPECT_EQ(Protocol::listPath(Protocol::Catalogue::Standard, Protocol::RecordKind::Collection, "S"),
              QStringLiteral("/collections_since/S"));
    EXPECT_EQ(Protocol::listPath(Protocol::Catalogue::Vantor, Protocol::RecordKind::Frame, "S"),
              QStringLiteral("/vantor_frames_since/S"));
    EXPECT_EQ(Protocol::recordWithIdPath(Protocol::Catalogue::Vantor, Protocol::RecordKind::Set, "G"),
              QStringLiteral("/vantor_set_with_id/G"));
    EXPECT_EQ(Protocol::recordWithIdPath(Protocol::Catalogue::Standard, Protocol::RecordKind::Collection, "G"),
              QStringLiteral("/collection_with_id/G"));
    // The slash is encoded too, so the version remains one path segment; é becomes its two UTF-8
    // bytes, C3 and A9.
    EXPECT_EQ(Protocol::checkVersionPath(QStringLiteral("3.0 beta/é")), QStringLiteral("/check_version/3.0%20beta%2F%C3%A9"));

    const QString name = QStringLiteral("20130507-140309-ABC");
    // Record paths have no leading slash, unlike the request paths above, so they resolve beneath
    // the directory of the base.
    EXPECT_EQ(Protocol::resolve(QUrl(QStringLiteral("http://h/lib/std/")),
                                Protocol::recordPath(Protocol::RecordKind::Collection, name)),
              QUrl(QStringLiteral("http://h/lib/std/Collections/20130507-140309-ABC")));
    // Without the closing "/", the last segment is replaced: one level up.
    EXPECT_EQ(Protocol::resolve(QUrl(QStringLiteral("http://h/lib/std")),
                                Protocol::recordPath(Protocol::RecordKind::Collection, name)),
              QUrl(QStringLiteral("http://h/lib/Collections/20130507-140309-ABC")));
    const QUrl graphics(QStringLiteral("http://h/gfx/"));
    EXPECT_EQ(Protocol::resolve(graphics, Protocol::frameImageRecordPath(QStringLiteral("AB-CD.PNG"))),
              QUrl(QStringLiteral("http://h/gfx/FrameImages/AB-CD.PNG")));
    EXPECT_EQ(Protocol::resolve(graphics, Protocol::imagePath(QStringLiteral("AB-CD.PNG"))),
              QUrl(QStringLiteral("http://h/gfx/AB-CD.PNG")));
}

TEST(LibraryUpdateProtocol, BaseAddressesAreHttpOrHttpsOnly)
{
    const QUrl plain(QStringLiteral("http://127.0.0.1:8642/"));
    const QUrl secure(QStringLiteral("https://library.test/"));
    struct Case { const char* body; bool secureService; bool accepted; };
    // The outcome depends on the pair of schemes, not on the host, which may differ from the
    // service's. An http service may name an https base, but not the reverse. A bare path is
    // refused, not resolved against the service.
    const Case cases[] = {
        {"http://127.0.0.1:8642/standard/", false, true},
        {"https://cdn.test/gfx/", false, true},
        {"http://other.test/gfx/", false, true},
        {"https://cdn.test/gfx/", true, true},
        {"http://cdn.test/gfx/", true, false}, // no step down from https
        {"file:///home/", false, false},
        {"ftp://127.0.0.1/", false, false},
        {"/standard/", false, false},
        {"javascript:alert(1)", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Protocol::parseBaseURL(QString::fromLatin1(c.body), c.secureService ? secure : plain).has_value(),
                  c.accepted);
    }
}

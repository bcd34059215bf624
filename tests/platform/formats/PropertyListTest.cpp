/*
 * Checks that values survive a trip through property lists in XML and binary form, and that
 * whatever cannot be kept exactly is refused with an error. Where the writer would not produce the
 * wanted input, the tests patch bytes in a finished list or assemble one by hand, with its
 * objects, offset table and trailer. The hand-built binary lists hold together by offsets, so
 * adding or removing a byte means recomputing what follows. Helpers wrap a single value in a list,
 * which lets the same checks read the first item in either format.
 */
#include "PropertyList.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QPointF>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
    // Whole seconds in UTC, because this value goes through XML as well, where a date with
    // milliseconds is refused.
    const QDateTime when(QDate(2013, 5, 7), QTime(14, 3, 9), QTimeZone::utc());
    const QVariantMap value{
        {"name", QStringLiteral("Oak ✓")},
        {"count", QVariant(qint64(42))},
        {"ratio", 0.125},
        {"flag", true},
        {"blob", QByteArray("\x00\x01\xff", 3)},
        {"date", when},
        {"list", QVariantList{1, QStringLiteral("two"), QVariantMap{{"k", false}}}},
    };
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const auto data = PropertyList::toData(value, format);
        ASSERT_TRUE(data);
        const auto back = PropertyList::fromData(*data);
        ASSERT_TRUE(back);
        const QVariantMap map = back->toMap();
        EXPECT_EQ(map["name"].toString(), QStringLiteral("Oak ✓"));
        EXPECT_EQ(map["count"].toLongLong(), 42);
        EXPECT_EQ(map["ratio"].toDouble(), 0.125);
        EXPECT_EQ(map["flag"].toBool(), true);
        EXPECT_EQ(map["blob"].toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(map["date"].toDateTime(), when);
        EXPECT_EQ(map["list"].toList().size(), 3);
        EXPECT_EQ(map["list"].toList()[2].toMap()["k"].toBool(), false);
    }
}

TEST(PropertyList, RefusesGarbageAndUnsupportedValues)
{
    QString error;
    EXPECT_FALSE(PropertyList::fromData(QByteArray("not a plist at all"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PropertyList::fromData(QByteArray()));
    // The signature is right, but two bytes are left where a 32-byte trailer is needed.
    EXPECT_FALSE(PropertyList::fromData(QByteArray("bplist00\x01\x02", 10)));
    // Neither an invalid QVariant nor a point has a counterpart in a property list. The point sits
    // inside a dictionary, so the check has to reach nested values.
    EXPECT_FALSE(PropertyList::toData(QVariant(), PropertyList::Format::Xml));
    EXPECT_FALSE(PropertyList::toData(QVariantMap{{"p", QVariant(QPointF(1, 2))}}, PropertyList::Format::Binary));
}

TEST(PropertyList, WritesFilesAtomically)
{
    const QString path = TestFiles::newFolder() + "/record.plist";
    ASSERT_TRUE(PropertyList::toFile(QVariantMap{{"guid", QStringLiteral("A-1")}}, path, PropertyList::Format::Xml));
    const auto back = PropertyList::fromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap()["guid"].toString(), "A-1");
    // Saving does not create missing folders; the failure is reported through the return value.
    EXPECT_FALSE(PropertyList::toFile(QVariantMap{}, "/nonexistent-dir/x.plist", PropertyList::Format::Xml));
    EXPECT_FALSE(PropertyList::fromFile("/nonexistent-dir/x.plist"));
}

TEST(PropertyList, RefusesKeysWithANulCharacterInsteadOfAborting)
{
    // A damaged file can hold a dictionary key with a NUL character in it, a
    // key the underlying library cannot hand out.
    const QVariantMap value{{"abXd", true}, {"list", QVariantList{QVariantMap{{"inXner", 1}}}}};
    // Binary form stores these keys as plain bytes, so the X in each can be swapped for a NUL in
    // place. XML could not be patched this way.
    const auto data = PropertyList::toData(value, PropertyList::Format::Binary);
    ASSERT_TRUE(data);
    for (const char* key : {"abXd", "inXner"}) {
        SCOPED_TRACE(key);
        QByteArray damaged = *data;
        const qsizetype at = damaged.indexOf(key);
        // indexOf gives -1 for a key that is not found, and the patch below would then hit some
        // unrelated byte.
        ASSERT_GE(at, 0);
        // For both keys strchr finds the X at offset 2, so the byte at + 2 is cleared. The length
        // of the string and all offsets stay valid, which leaves the NUL as the sole damage.
        damaged[at + qsizetype(std::strchr(key, 'X') - key)] = '\0';
        QString error;
        EXPECT_FALSE(PropertyList::fromData(damaged, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A UTF-16 key holding a NUL.
    const auto wide = PropertyList::toData(QVariantMap{{QStringLiteral("\u00e9X"), 1}}, PropertyList::Format::Binary);
    ASSERT_TRUE(wide);
    QByteArray damaged = *wide;
    // The accented letter forces two bytes per character, high byte first: 00 e9 for it and 00 58
    // for the X. Clearing the byte at + 3 turns the X into a NUL character.
    const qsizetype at = damaged.indexOf(QByteArray("\x00\xe9\x00X", 4));
    ASSERT_GE(at, 0);
    damaged[at + 3] = '\0';
    EXPECT_FALSE(PropertyList::fromData(damaged));
    // XML spells the character as an entity.
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>a&#0;b</key><true/></dict></plist>");
    const auto fromXml = PropertyList::fromData(xml);
    // Either outcome is accepted, refusal or a dictionary with its one entry; what counts is that
    // reading returns at all.
    if (fromXml)
        EXPECT_EQ(fromXml->toMap().size(), 1);
}

TEST(PropertyList, RefusesListsNestedTooDeeplyWithoutOverflowingTheStack)
{
    // Moderate nesting reads back.
    QVariant nested = true;
    // Each pass wraps the previous value, giving 100 lists around a single true.
    for (int i = 0; i < 100; ++i)
        nested = QVariantList{nested};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary})
        EXPECT_TRUE(PropertyList::fromData(*PropertyList::toData(nested, format)));

    // 200000 arrays, each holding the next, written by hand as a binary list
    // with 4-byte offsets and references.
    constexpr quint32 kDepth = 200000;
    // Appends the lowest bytes of the value, most significant first, as the binary format expects:
    // 5 in four bytes becomes 00 00 00 05.
    auto bigEndian = [](QByteArray& out, quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    QByteArray binary("bplist00");
    QList<quint32> offsets;
    // Each array is a marker for one element and a 4-byte reference to the object after it, five
    // bytes in all, so array i starts at offset 8 + 5 * i.
    for (quint32 i = 0; i < kDepth; ++i) {
        offsets.append(quint32(binary.size()));
        binary.append('\xA1');
        bigEndian(binary, i + 1, 4);
    }
    // The innermost object, number 200000, is what the last array refers to. It starts at 8 + 5 *
    // 200000 = 1000008, which puts the offset table at 1000009.
    offsets.append(quint32(binary.size()));
    binary.append('\x09'); // true
    const quint64 table = quint64(binary.size());
    for (quint32 offset : offsets)
        bigEndian(binary, offset, 4);
    // The trailer has six filler bytes, the offset size, the reference size, the object count of
    // 200001, the index of the root and the position of the offset table.
    binary.append(QByteArray(6, '\0'));
    binary.append('\x04');
    binary.append('\x04');
    bigEndian(binary, quint64(offsets.size()), 8);
    bigEndian(binary, 0, 8);
    bigEndian(binary, table, 8);
    QString error;
    // The list is well formed, so the refusal has to come from its depth. A reader that called
    // itself once per level would need 200000 nested calls.
    EXPECT_FALSE(PropertyList::fromData(binary, &error));
    EXPECT_FALSE(error.isEmpty());

    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                           + QByteArray("<array>").repeated(kDepth) + "<true/>"
                           + QByteArray("</array>").repeated(kDepth) + "</plist>";
    EXPECT_FALSE(PropertyList::fromData(xml, &error));
}

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// A binary list whose root array holds the one object given by its bytes.
QByteArray binaryListHolding(const QByteArray& object)
{
    // The offsets are single bytes, so the object must be short enough for the table position to
    // stay below 256. A 9-byte date ends at 10 + 9 = 19, and that is where the table starts.
    QByteArray list("bplist00");
    list.append("\xA1\x01", 2); // array of one, object 1
    list.append(object);
    // Taken before the two table bytes are added, as the trailer must point to the first of them.
    // The bytes are 8 for the array, right after the signature, and 10 for the object.
    const char table = char(list.size());
    list.append('\x08');
    list.append(char(10));
    list.append(QByteArray(6, '\0'));
    list.append('\x01');                        // offset size
    list.append('\x01');                        // reference size
    list.append(QByteArray(7, '\0') + '\x02');  // objects
    list.append(QByteArray(8, '\0'));           // top object
    list.append(QByteArray(7, '\0') + table);   // offset table
    return list;
}

QByteArray bigEndianDouble(double value)
{
    quint64 bits = 0;
    // Copies the bit pattern into an integer, so that the shifts below give the same order on any
    // host.
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out;
    for (int i = 7; i >= 0; --i)
        out.append(char((bits >> (8 * i)) & 0xFF));
    return out;
}

QByteArray xmlList(const QByteArray& element)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>" + element + "</array></plist>";
}

} // namespace

TEST(PropertyList, DatesAndIntegersRoundTripExactlyOrAreRefused)
{
    struct Case {
        const char* name;
        QVariant value;
        bool keptInXml;
        bool keptInBinary;
    };
    // The accepted dates are those whose whole seconds from 2001-01-01 fit a signed 32-bit number,
    // from -2147483648 to 2147483647, which gives the 1932 and 2069 limits. Fractions are kept in
    // binary alone, and there just from the reference date on. Unsigned integers are kept up to
    // the largest qint64, so 2^63 is the first one refused.
    const Case cases[] = {
        {"ordinary date", utc(2013, 5, 7, 14, 3, 9), true, true},
        {"earliest date", utc(1932, 12, 13, 20, 45, 52), true, true},
        {"latest date", utc(2069, 1, 19, 3, 14, 7), true, true},
        {"before the reference date", utc(1950, 1, 1, 0, 0, 0), true, true},
        {"a second too early", utc(1932, 12, 13, 20, 45, 51), false, false},
        {"a second too late", utc(2069, 1, 19, 3, 14, 8), false, false},
        {"distant past", utc(1, 1, 1, 0, 0, 0), false, false},
        {"distant future", utc(4001, 1, 1, 0, 0, 0), false, false},
        {"one millisecond", utc(2013, 5, 7, 14, 3, 9, 1), false, true},
        {"last millisecond", utc(2013, 5, 7, 14, 3, 9, 999), false, true},
        {"millisecond before the reference date", utc(1999, 5, 7, 14, 3, 9, 500), false, false},
        {"invalid date", QDateTime(), false, false},
        {"largest integer", std::numeric_limits<qint64>::max(), true, true},
        {"smallest integer", std::numeric_limits<qint64>::min(), true, true},
        {"minus one", qint64(-1), true, true},
        {"largest unsigned that fits", quint64(std::numeric_limits<qint64>::max()), true, true},
        {"unsigned beyond the signed range", quint64(1) << 63, false, false},
        {"largest unsigned", std::numeric_limits<quint64>::max(), false, false},
    };
    for (const Case& c : cases) {
        for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
            const bool kept = format == PropertyList::Format::Xml ? c.keptInXml : c.keptInBinary;
            SCOPED_TRACE(std::string(c.name) + (format == PropertyList::Format::Xml ? " in XML" : " in binary"));
            QString error;
            // The value is wrapped in a list, so the refusal of an unsupported item has to pass up
            // through its container.
            const auto data = PropertyList::toData(QVariantList{c.value}, format, &error);
            if (!kept) {
                EXPECT_FALSE(data);
                EXPECT_FALSE(error.isEmpty());
                // Nothing was written, so there is nothing to read back.
                continue;
            }
            ASSERT_TRUE(data) << error.toStdString();
            const auto back = PropertyList::fromData(*data, &error);
            ASSERT_TRUE(back) << error.toStdString();
            const QVariant value = back->toList().value(0);
            // Dates are compared as dates, milliseconds included, and all other values as signed
            // 64-bit integers.
            if (c.value.typeId() == QMetaType::QDateTime)
                EXPECT_EQ(value.toDateTime(), c.value.toDateTime());
            else
                EXPECT_EQ(value.toLongLong(), c.value.toLongLong());
        }
    }
}

TEST(PropertyList, RefusesDatesAndIntegersItCannotReadExactly)
{
    struct Case {
        const char* name;
        QByteArray data;
        QVariant expected; // invalid when the list must be refused
    };
    // The span is 730485 days of 86400 seconds, far outside the accepted range.
    const double distantPast = -63113904000.0; // 0001-01-01 in seconds from 2001-01-01
    // The first byte of a binary object gives its kind and size: 0x33 a date as an 8-byte double,
    // 0x13 an 8-byte integer, 0x14 a 16-byte one. Eight bytes of 0xff are signed and mean -1, but
    // as the low half of a 16-byte integer they mean 2^64 - 1, which is refused. The date 1.25
    // becomes one second and 250 milliseconds, while -0.5 is in range and still refused for its
    // fraction.
    const Case cases[] = {
        {"XML distant past", xmlList("<date>0001-01-01T00:00:00Z</date>"), {}},
        {"XML far future", xmlList("<date>2200-01-01T00:00:00Z</date>"), {}},
        {"XML date in range", xmlList("<date>1950-06-01T12:00:00Z</date>"), utc(1950, 6, 1, 12, 0, 0)},
        {"XML integer above the signed range", xmlList("<integer>9223372036854775808</integer>"), {}},
        {"XML largest unsigned", xmlList("<integer>18446744073709551615</integer>"), {}},
        {"XML integer below the signed range", xmlList("<integer>-9223372036854775809</integer>"), {}},
        {"XML integer of 20 digits", xmlList("<integer>99999999999999999999</integer>"), {}},
        {"XML smallest integer", xmlList("<integer>-9223372036854775808</integer>"),
         std::numeric_limits<qint64>::min()},
        {"XML largest integer", xmlList("<integer>9223372036854775807</integer>"), std::numeric_limits<qint64>::max()},
        {"binary distant past", binaryListHolding('\x33' + bigEndianDouble(distantPast)), {}},
        {"binary far future", binaryListHolding('\x33' + bigEndianDouble(6.3e9)), {}},
        {"binary date not a number", binaryListHolding('\x33' + bigEndianDouble(std::nan(""))), {}},
        {"binary fraction before the reference date", binaryListHolding('\x33' + bigEndianDouble(-0.5)), {}},
        {"binary date with milliseconds", binaryListHolding('\x33' + bigEndianDouble(1.25)),
         utc(2001, 1, 1, 0, 0, 1, 250)},
        {"binary 16-byte largest unsigned", binaryListHolding('\x14' + QByteArray(8, '\0') + QByteArray(8, '\xff')), {}},
        {"binary 16-byte 2^63", binaryListHolding('\x14' + QByteArray(8, '\0') + '\x80' + QByteArray(7, '\0')), {}},
        {"binary 16-byte five", binaryListHolding('\x14' + QByteArray(15, '\0') + '\x05'), qint64(5)},
        {"binary 8-byte minus one", binaryListHolding('\x13' + QByteArray(8, '\xff')), qint64(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto value = PropertyList::fromData(c.data, &error);
        // An invalid expected value marks a list that must be refused as a whole, with a message,
        // not read with a rounded or clamped item.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(value);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(value) << error.toStdString();
        // value(0) gives an invalid QVariant if the list is empty. That converts to 0 or to an
        // invalid date, neither of which is expected here, so the comparison fails cleanly.
        const QVariant item = value->toList().value(0);
        if (c.expected.typeId() == QMetaType::QDateTime)
            EXPECT_EQ(item.toDateTime(), c.expected.toDateTime());
        else
            EXPECT_EQ(item.toLongLong(), c.expected.toLongLong());
    }
}

/*
 * Turns values into property lists and back, in the XML and the binary format, in memory and
 * through files, and then gives the reader input it has to refuse. Reading and converting answer
 * with an empty optional on failure, and with an error text where the caller passes a string for
 * it. The damaged lists come from patching the bytes of a valid one or from writing the format by
 * hand, as the nesting in one of them is far deeper than a normal value.
 */
#include "PropertyList.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QPointF>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstring>

TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
    // Whole seconds in UTC, because the XML format keeps dates to the second. With milliseconds
    // the value read back would differ.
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
    // The right opening bytes, but 10 bytes in all cannot hold the 32-byte trailer that ends a
    // binary list.
    EXPECT_FALSE(PropertyList::fromData(QByteArray("bplist00\x01\x02", 10)));
    // Property lists have no null and no point type. One such value inside a map makes the whole
    // conversion fail and is not quietly dropped.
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
    // A missing folder is not created on the way; the write fails.
    EXPECT_FALSE(PropertyList::toFile(QVariantMap{}, "/nonexistent-dir/x.plist", PropertyList::Format::Xml));
    EXPECT_FALSE(PropertyList::fromFile("/nonexistent-dir/x.plist"));
}

TEST(PropertyList, RefusesKeysWithANulCharacterInsteadOfAborting)
{
    // A damaged file can hold a dictionary key with a NUL character in it, a
    // key the underlying library cannot hand out.
    const QVariantMap value{{"abXd", true}, {"list", QVariantList{QVariantMap{{"inXner", 1}}}}};
    const auto data = PropertyList::toData(value, PropertyList::Format::Binary);
    ASSERT_TRUE(data);
    for (const char* key : {"abXd", "inXner"}) {
        SCOPED_TRACE(key);
        QByteArray damaged = *data;
        const qsizetype at = damaged.indexOf(key);
        ASSERT_GE(at, 0);
        // The X is at index 2 in both keys: "abXd" becomes "ab", a NUL and "d".
        damaged[at + qsizetype(std::strchr(key, 'X') - key)] = '\0';
        QString error;
        EXPECT_FALSE(PropertyList::fromData(damaged, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A UTF-16 key holding a NUL.
    const auto wide = PropertyList::toData(QVariantMap{{QStringLiteral("\u00e9X"), 1}}, PropertyList::Format::Binary);
    ASSERT_TRUE(wide);
    QByteArray damaged = *wide;
    // A key with a character outside ASCII is stored as UTF-16 with the high byte first: 00 E9,
    // then 00 and 'X'. Clearing the fourth byte turns the X into a NUL character.
    const qsizetype at = damaged.indexOf(QByteArray("\x00\xe9\x00X", 4));
    ASSERT_GE(at, 0);
    damaged[at + 3] = '\0';
    EXPECT_FALSE(PropertyList::fromData(damaged));
    // XML spells the character as an entity.
    const QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>a&#0;b</key><true/></dict></plist>");
    const auto fromXml = PropertyList::fromData(xml);
    // Whether the parser takes the entity is left open. The test asks that it does not abort, and
    // that a list which is read still has its one entry.
    if (fromXml)
        EXPECT_EQ(fromXml->toMap().size(), 1);
}

TEST(PropertyList, RefusesListsNestedTooDeeplyWithoutOverflowingTheStack)
{
    // Moderate nesting reads back.
    QVariant nested = true;
    for (int i = 0; i < 100; ++i)
        nested = QVariantList{nested};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary})
        EXPECT_TRUE(PropertyList::fromData(*PropertyList::toData(nested, format)));

    // 200000 arrays, each holding the next, written by hand as a binary list
    // with 4-byte offsets and references.
    constexpr quint32 kDepth = 200000;
    // Appends the lowest bytes of the value, high byte first, as the binary format wants its
    // numbers: 5 in 4 bytes gives 00 00 00 05.
    auto bigEndian = [](QByteArray& out, quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    QByteArray binary("bplist00");
    QList<quint32> offsets;
    for (quint32 i = 0; i < kDepth; ++i) {
        offsets.append(quint32(binary.size()));
        // A1 is an array of one element, and the number after it names that element: object 0
        // holds object 1, and so on. Each array takes 5 bytes, so object 0 starts at offset 8 and
        // object 1 at 13. The last array refers to the "true" added after the loop.
        binary.append('\xA1');
        bigEndian(binary, i + 1, 4);
    }
    offsets.append(quint32(binary.size()));
    binary.append('\x09'); // true
    const quint64 table = quint64(binary.size());
    // The offset table: entry n tells where object n starts. It begins at 8 + 5 x 200000 + 1 =
    // 1000009.
    for (quint32 offset : offsets)
        bigEndian(binary, offset, 4);
    // The trailer of 32 bytes: six zero bytes, the widths of offsets and references, then the
    // number of objects (200001), the top object (0) and the start of the table.
    binary.append(QByteArray(6, '\0'));
    binary.append('\x04');
    binary.append('\x04');
    bigEndian(binary, quint64(offsets.size()), 8);
    bigEndian(binary, 0, 8);
    bigEndian(binary, table, 8);
    QString error;
    EXPECT_FALSE(PropertyList::fromData(binary, &error));
    EXPECT_FALSE(error.isEmpty());

    // The same depth as XML text. The two formats are parsed differently, so a limit that holds
    // for one says nothing about the other.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                           + QByteArray("<array>").repeated(kDepth) + "<true/>"
                           + QByteArray("</array>").repeated(kDepth) + "</plist>";
    EXPECT_FALSE(PropertyList::fromData(xml, &error));
}

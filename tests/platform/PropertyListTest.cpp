#include "PropertyList.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QPointF>
#include <QTimeZone>
#include <gtest/gtest.h>

TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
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
    EXPECT_FALSE(PropertyList::fromData(QByteArray("bplist00\x01\x02", 10)));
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
    EXPECT_FALSE(PropertyList::toFile(QVariantMap{}, "/nonexistent-dir/x.plist", PropertyList::Format::Xml));
    EXPECT_FALSE(PropertyList::fromFile("/nonexistent-dir/x.plist"));
}

/*
 * Checks the keyed archive with a small sample type that has a field for each kind of value. Data
 * goes from the sample through an encoder into property list bytes, then back through a root
 * decoder and a class table that picks a factory by class name. Some tests skip the encoder and
 * write the property list by hand, which lets them leave out keys or store wrong types. The
 * encoding and decoding functions must use the same keys, because a key that the reader does not
 * ask for makes decoding fail.
 */
#include "KeyedArchive.h"

#include "PropertyList.h"

#include <gtest/gtest.h>

namespace {

struct Thing {
    QString name;
    double ratio = 0;
    bool flag = false;
    qint64 count = 0;
    QPointF where;
    QColor color;
    QList<ArchivedTextRun> text;
    QList<std::shared_ptr<Thing>> children;
};

// Children are encoded through this same function before the parent stores them, so the things
// must form a tree; a cycle would recurse without end. The class name parameter affects the
// outermost object alone, as children take the default.
ArchiveEncoder encodeThing(const Thing& thing, const QString& className = QStringLiteral("Thing"))
{
    ArchiveEncoder e(className);
    e.encodeString("name", thing.name);
    e.encodeFloat("ratio", thing.ratio);
    e.encodeBool("flag", thing.flag);
    e.encodeInteger("count", thing.count);
    e.encodePoint("where", thing.where);
    e.encodeColor("color", thing.color);
    e.encodeAttributedText("text", thing.text);
    QList<ArchiveEncoder> children;
    for (const auto& child : thing.children)
        children.append(encodeThing(*child));
    e.encodeObjects("children", children);
    return e;
}

ArchiveClassTable<Thing>& thingTable()
{
    // The table is built on first use. The factory calls thingTable() again for the children,
    // which works because it runs during decoding, after the static has been initialised; calling
    // it while the table is being built would re-enter that initialisation.
    static ArchiveClassTable<Thing> table = [] {
        ArchiveClassTable<Thing> t;
        t.add("Thing", [](ArchiveDecoder& d) {
            auto thing = std::make_shared<Thing>();
            thing->name = d.decodeString("name");
            thing->ratio = d.decodeFloat("ratio");
            thing->flag = d.decodeBool("flag");
            thing->count = d.decodeInteger("count");
            thing->where = d.decodePoint("where");
            thing->color = d.decodeColor("color");
            thing->text = d.decodeAttributedText("text");
            // Children go through the same table, so a child with an unknown class is refused just
            // like an unknown root.
            thing->children = thingTable().decodeList(d.decodeObjects("children"));
            return thing;
        });
        t.addFormerName("OldThing", "Thing");
        return t;
    }();
    return table;
}

// Failure can come from two stages. rootObject fills in the error itself, while a failure in the
// class table or in a field leaves its message on the root decoder, from where it is copied.
std::shared_ptr<Thing> decode(const QByteArray& data, QString* error)
{
    auto root = KeyedArchive::rootObject(data, "template", error);
    if (!root)
        return nullptr;
    auto thing = thingTable().decode(*root);
    if (!thing && error)
        *error = root->errorMessage();
    return thing;
}

QByteArray archiveOf(const QVariant& rootObject)
{
    // The result of toData is dereferenced unchecked, so callers must pass values that a property
    // list can hold. The root key has to match the one that decode asks for.
    return *PropertyList::toData(QVariantMap{{"$version", qint64(1)}, {"template", rootObject}},
                                 PropertyList::Format::Binary);
}

} // namespace

TEST(KeyedArchive, RoundTripsEveryKindWithFloatsNarrowedTo32Bits)
{
    Thing thing;
    thing.name = QStringLiteral("Oak ✓");
    // 0.2 has no exact binary form, so narrowing to 32 bits changes it visibly, to about
    // 0.200000003. The coordinates 0.25 and 0.75 are exact in both widths and can be compared
    // directly.
    thing.ratio = 0.2;
    thing.flag = true;
    thing.count = -7;
    thing.where = QPointF(0.25, 0.75);
    thing.color = QColor::fromRgbF(1.0f, 0.73f, 0.613f, 1.0f);
    // The attributes mix a string, a number, a colour and a bool, since each has to come back with
    // its own type and not just as something convertible.
    thing.text = {{QStringLiteral("Shot "), {{"font", QStringLiteral("DejaVu Sans")}, {"size", 24.0}}},
                  {QStringLiteral("{{File name}}"), {{"color", QColor(Qt::red)}, {"bold", true}}}};
    auto child = std::make_shared<Thing>();
    child->name = QStringLiteral("inner");
    thing.children = {child};

    const QByteArray data = KeyedArchive::archivedData(encodeThing(thing), "template");
    QString error;
    auto back = decode(data, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->name, thing.name);
    EXPECT_EQ(back->ratio, double(0.2f));
    EXPECT_NE(back->ratio, 0.2);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->count, -7);
    EXPECT_EQ(back->where, thing.where);
    EXPECT_EQ(back->color, thing.color);
    EXPECT_EQ(back->text, thing.text);
    EXPECT_EQ(back->text[1].attributes["color"].value<QColor>(), QColor(Qt::red));
    ASSERT_EQ(back->children.size(), 1);
    EXPECT_EQ(back->children[0]->name, QStringLiteral("inner"));
}

TEST(KeyedArchive, AbsentKeysGiveZeroValuesAndFormerClassNamesAreMapped)
{
    QString error;
    // The class name is the single entry, so this covers both the mapping of the old name and each
    // field being absent. Absence is not an error.
    auto back = decode(archiveOf(QVariantMap{{"$class", QStringLiteral("OldThing")}}), &error);
    ASSERT_TRUE(back) << error.toStdString();
    // An absent string is null and not merely empty, and an absent colour is invalid instead of
    // black.
    EXPECT_TRUE(back->name.isNull());
    EXPECT_EQ(back->ratio, 0.0);
    EXPECT_FALSE(back->color.isValid());
    EXPECT_TRUE(back->children.isEmpty());
}

TEST(KeyedArchive, MalformedArchivesGiveAnError)
{
    const QVariantMap good{{"$class", QStringLiteral("Thing")}, {"name", QStringLiteral("x")}};
    // Adds or replaces one key in a copy of the good object. As absent keys are allowed, the good
    // object decodes by itself and the inserted value is the fault.
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap m = good;
        m.insert(key, value);
        return QVariant(m);
    };
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The cases move inwards: bytes that are no property list, then a wrong version or root, then
    // wrong classes, keys and field values. Numbers are not converted between kinds, so an integer
    // is refused for a float and a real for a bool. The value 1e300 is finite as a double but
    // beyond the 32-bit float range of about 3.4e38, so narrowing makes it infinite.
    const QList<Case> cases{
        {"garbage bytes", QByteArray("not a plist at all")},
        {"empty data", QByteArray()},
        {"root not a dictionary", *PropertyList::toData(QVariantList{1, 2}, PropertyList::Format::Binary)},
        {"no root key",
         *PropertyList::toData(QVariantMap{{"$version", qint64(1)}, {"other", good}}, PropertyList::Format::Binary)},
        {"newer version",
         *PropertyList::toData(QVariantMap{{"$version", qint64(2)}, {"template", good}}, PropertyList::Format::Binary)},
        {"root not an object", archiveOf(QStringLiteral("template"))},
        {"no class name", archiveOf(QVariantMap{{"name", QStringLiteral("x")}})},
        {"unknown class", archiveOf(QVariantMap{{"$class", QStringLiteral("Evil")}})},
        {"unknown key", archiveOf(with("surprise", true))},
        {"string where a float belongs", archiveOf(with("ratio", QStringLiteral("0.5")))},
        {"integer where a float belongs", archiveOf(with("ratio", qint64(1)))},
        {"infinite float", archiveOf(with("ratio", 1e300))},
        {"real where a bool belongs", archiveOf(with("flag", 1.0))},
        {"point of three numbers", archiveOf(with("where", QVariantList{1.0, 2.0, 3.0}))},
        {"colour component out of range", archiveOf(with("color", QVariantMap{{"$class", QStringLiteral("Color")},
                                                                               {"red", 2.0},
                                                                               {"green", 0.0},
                                                                               {"blue", 0.0},
                                                                               {"alpha", 1.0}}))},
        {"children not a list", archiveOf(with("children", good))},
        {"child of unknown class",
         archiveOf(with("children", QVariantList{QVariantMap{{"$class", QStringLiteral("Evil")}}}))},
        {"child not an object", archiveOf(with("children", QVariantList{qint64(3)}))},
        {"text run without text",
         archiveOf(with("text", QVariantMap{{"$class", QStringLiteral("AttributedString")},
                                            {"runs", QVariantList{QVariantMap{{"attributes", QVariantMap{}}}}}}))},
    };
    // Both halves matter: no object may be returned, and a message must be left whichever of the
    // two decoding stages refused the data.
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(decode(c.data, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

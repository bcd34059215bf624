/*
 * Builds colour archives byte by byte and checks that the decoder reads them, that the encoder
 * produces the same bytes, and that damaged variants are refused with a message. Small helpers
 * assemble the stream: a common header, then a colour-space code, a type string with one letter
 * per component, the component values and an end byte. The refusal tests take one good archive and
 * cut it, extend it or replace a few bytes at offsets found by searching. Those offsets depend on
 * the layout that the helpers write, so a change to the helpers affects these tests too.
 */
#include "ColorArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Values are given as int so that bytes above 0x7f can be listed without narrowing errors; the
// cast through quint8 keeps the bit pattern where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(quint8(v)));
    return out;
}

QByteArray text(const char* s)
{
    return QByteArray(s);
}

// A float is the tag 0x83 followed by its four bytes, lowest first: 0.5f has the bits 0x3f000000
// and becomes 83 00 00 00 3f.
QByteArray floatBits(float value)
{
    QByteArray out = bytes({0x83});
    quint32 bits;
    // memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.append(char((bits >> (8 * i)) & 0xff));
    return out;
}

// Everything up to the colour-space code, as the old archiver writes it.
QByteArray header()
{
    // Each name is preceded by its length in one byte: 0x0b for the 11 letters of the signature,
    // 0x07 and 0x08 for the two class names. Changing a name means changing its length byte too.
    return bytes({0x04, 0x0b}) + text("streamtyped") + bytes({0x81, 0xe8, 0x03})
        + bytes({0x84, 0x01}) + text("@") + bytes({0x84, 0x84, 0x84, 0x07}) + text("NSColor")
        + bytes({0x00, 0x84, 0x84, 0x08}) + text("NSObject") + bytes({0x00, 0x85});
}

// Calibrated RGB (1, 0.5, 0, 1).
QByteArray orangeArchive()
{
    // Whole components take a single byte, as with 1 and 0 here, while 0.5 needs the tagged float
    // form. The closing 0x86 ends the object, and the decoder insists on it.
    return header() + bytes({0x84, 0x01}) + text("c") + bytes({0x01, 0x84, 0x04}) + text("ffff")
        + bytes({0x01}) + floatBits(0.5f) + bytes({0x00, 0x01, 0x86});
}

} // namespace

TEST(ColorArchive, ReadsHandBuiltCalibratedRgbArchive)
{
    QString error;
    const auto color = ColorArchive::decodeArchived(orangeArchive(), &error);
    ASSERT_TRUE(color) << error.toStdString();
    EXPECT_EQ(color->space, ArchivedColor::Space::CalibratedRGB);
    EXPECT_EQ(color->components, (std::array<float, 4>{1.f, 0.5f, 0.f, 1.f}));
    const QColor qt = color->toColor();
    EXPECT_DOUBLE_EQ(qt.redF(), 1.0);
    // QColor keeps 16 bits per channel, so 0.5 cannot be held exactly and needs a tolerance, while
    // 0 and 1 can be compared as they are.
    EXPECT_NEAR(qt.greenF(), 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(qt.blueF(), 0.0);
    EXPECT_DOUBLE_EQ(qt.alphaF(), 1.0);
}

TEST(ColorArchive, WritesTheSameBytesTheOldArchiverWrites)
{
    // The space is not set, so this also relies on a new ArchivedColor being calibrated RGB, the
    // code 0x01 in the hand-built bytes.
    ArchivedColor orange;
    orange.components = {1.f, 0.5f, 0.f, 1.f};
    EXPECT_EQ(ColorArchive::encode(orange).toHex(), orangeArchive().toHex());
}

TEST(ColorArchive, ReadsWhiteAndDeviceColours)
{
    // A white colour has two components, grey and alpha, hence the type string of two letters. The
    // grey value has to appear in all three channels of the QColor.
    const QByteArray grey = header() + bytes({0x84, 0x01}) + text("c") + bytes({0x03, 0x84, 0x02})
        + text("ff") + floatBits(2.f / 3.f) + bytes({0x01, 0x86});
    const auto white = ColorArchive::decodeArchived(grey);
    ASSERT_TRUE(white);
    EXPECT_EQ(white->space, ArchivedColor::Space::CalibratedWhite);
    const QColor qt = white->toColor();
    EXPECT_NEAR(qt.redF(), 2.0 / 3.0, 1e-4);
    EXPECT_EQ(qt.red(), qt.green());
    EXPECT_EQ(qt.red(), qt.blue());

    const QByteArray device = header() + bytes({0x84, 0x01}) + text("c") + bytes({0x02, 0x84, 0x04})
        + text("ffff") + bytes({0x00, 0x00, 0x01}) + floatBits(0.25f) + bytes({0x86});
    const auto blue = ColorArchive::decodeArchived(device);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->space, ArchivedColor::Space::DeviceRGB);
    EXPECT_NEAR(blue->toColor().alphaF(), 0.25, 1e-4);
}

TEST(ColorArchive, AcceptsWideIntegerForms)
{
    // Components written as 16- and 32-bit integers still read as numbers
    // (out-of-range values are clamped when turned into a colour).
    const QByteArray archive = header() + bytes({0x84, 0x01}) + text("c") + bytes({0x01, 0x84, 0x04})
        + text("ffff") + bytes({0x81, 0x00, 0x00}) + bytes({0x82, 0x01, 0x00, 0x00, 0x00})
        + bytes({0x00, 0x81, 0xc8, 0x00, 0x86});
    // Multi-byte integers are read lowest byte first: 81 00 00 gives 0, 82 01 00 00 00 gives 1,
    // and 81 c8 00 gives 200. The archived colour keeps the 200, and toColor brings the alpha down
    // to 1.
    const auto color = ColorArchive::decodeArchived(archive);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->components, (std::array<float, 4>{0.f, 1.f, 0.f, 200.f}));
    EXPECT_DOUBLE_EQ(color->toColor().alphaF(), 1.0);
}

TEST(ColorArchive, RoundTripsColours)
{
    for (const QColor& original : {QColor(255, 187, 156), QColor::fromRgbF(0.1, 0.2, 0.3, 0.4),
                                   QColor(Qt::black), QColor(Qt::white), QColor(0, 0, 0, 0)}) {
        const QByteArray data = ColorArchive::encode(original);
        QString error;
        const auto back = ColorArchive::decode(data, &error);
        ASSERT_TRUE(back) << error.toStdString();
        // Comparing 16-bit channels allows an exact check: a 32-bit float has 24 significant bits,
        // enough to restore each channel value after rounding.
        EXPECT_EQ(back->rgba64(), original.rgba64()) << original.name(QColor::HexArgb).toStdString();
    }
    ArchivedColor grey;
    grey.space = ArchivedColor::Space::DeviceWhite;
    // The last two components are zero so that the comparison of the whole structure can succeed
    // after decoding.
    grey.components = {0.3f, 0.9f, 0.f, 0.f};
    EXPECT_EQ(ColorArchive::decodeArchived(ColorArchive::encode(grey)), grey);
}

TEST(ColorArchive, RefusesEveryTruncation)
{
    const QByteArray full = orangeArchive();
    // Runs from the empty array up to one byte short of the full archive; at the full length
    // decoding would rightly succeed.
    for (qsizetype length = 0; length < full.size(); ++length) {
        QString error;
        EXPECT_FALSE(ColorArchive::decodeArchived(full.left(length), &error)) << length;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ColorArchive, RefusesTrailingAndOversizedData)
{
    EXPECT_FALSE(ColorArchive::decodeArchived(orangeArchive() + bytes({0x00})));
    EXPECT_FALSE(ColorArchive::decodeArchived(orangeArchive() + QByteArray(4096, '\x86')));
    QString error;
    EXPECT_FALSE(ColorArchive::decodeArchived(QByteArray(100000, '\x84'), &error));
    // These bytes would be refused as malformed anyway, so the message is what shows that the size
    // limit was applied.
    EXPECT_TRUE(error.contains(QStringLiteral("too large")));
}

TEST(ColorArchive, RefusesOtherShapes)
{
    const QByteArray good = orangeArchive();
    // Each call edits a new copy of the good archive, and the replacement may be longer or shorter
    // than what it removes. Offsets must therefore be taken from the unedited archive.
    auto replaced = [&](qsizetype at, const QByteArray& with, qsizetype removed) {
        QByteArray copy = good;
        copy.replace(at, removed, with);
        return copy;
    };
    const qsizetype classAt = good.indexOf("NSColor");
    const qsizetype kindAt = good.indexOf("c\x01");
    const qsizetype typesAt = good.indexOf("ffff");
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Replacements keep the surrounding bytes consistent where they can: a class name of the same
    // seven letters leaves its length byte valid, so the name itself is the fault. The huge length
    // reads as 2147483647 with only a few dozen bytes behind it. The not-a-number case swaps the
    // five bytes of the tagged float for another tagged float.
    const Case cases[] = {
        {"big-endian signature", replaced(2, "typedstream", 11)},
        {"other stream version", replaced(0, bytes({0x03}), 1)},
        {"other class", replaced(classAt, "NSFont_", 7)},
        {"string in place of colour", replaced(classAt - 1, bytes({0x08}) + "NSString", 8)},
        {"reference in place of new class", replaced(classAt - 3, bytes({0x92}), 3 + 7 + 1)},
        {"huge string length", replaced(classAt - 1, bytes({0x82, 0xff, 0xff, 0xff, 0x7f}), 1)},
        {"pattern colour kind", replaced(kindAt + 1, bytes({0x07}), 1)},
        {"named colour kind", replaced(kindAt + 1, bytes({0x06}), 1)},
        {"zero colour kind", replaced(kindAt + 1, bytes({0x00}), 1)},
        {"double components", replaced(typesAt, "dddd", 4)},
        {"three components", replaced(typesAt - 1, bytes({0x03}) + "fff", 5)},
        {"no end of object", good.left(good.size() - 1) + bytes({0x85})},
        {"not a number", replaced(good.indexOf('\x83'), floatBits(std::numeric_limits<float>::quiet_NaN()), 5)},
        {"empty", QByteArray()},
        {"keyed archive", QByteArray("bplist00\xd4\x01\x02\x03\x04", 13)},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ColorArchive::decodeArchived(c.data, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

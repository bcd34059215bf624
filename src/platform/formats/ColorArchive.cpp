/*
 * Turns one colour into a small fixed sequence of bytes and back. encode drives Writer and
 * decodeArchived drives Reader through the same steps in the same order, so a change to one needs
 * its match in the other. Reader keeps its first error and from then on yields zeros, which lets
 * decodeArchived run straight on and look at the outcome at the end. The QColor forms of encode
 * and decode pass through ArchivedColor.
 */
#include "ColorArchive.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// The stream's compact forms, as the old archiver writes them:
// - an integer in -110..127 is one signed byte; larger ones are the tag 0x81
//   followed by 16 bits or 0x82 followed by 32 bits (little-endian here);
// - a float with an integral value in the one-byte range is written as that
//   integer, any other float as the tag 0x83 followed by its 32 IEEE bits;
// - a new shared string (type strings, class names) is the tag 0x84, its
//   length as an integer and its bytes; a new object or class is introduced by
//   0x84 as well; 0x85 is nil (ends a class chain), 0x86 ends an object.
// Tags from 0x92 upwards would be references to earlier strings or objects;
// a colour archive never repeats one, so the reader refuses them.

namespace {

// Taken as signed bytes these tags are -127 to -122, below kSmallIntegerMin (0x92 is -110), so a
// number's first byte is never mistaken for one of them.
constexpr quint8 kTagInteger2 = 0x81;
constexpr quint8 kTagInteger4 = 0x82;
constexpr quint8 kTagFloat = 0x83;
constexpr quint8 kTagNew = 0x84;
constexpr quint8 kTagNil = 0x85;
constexpr quint8 kTagEndOfObject = 0x86;
constexpr int kSmallIntegerMin = -110;
constexpr int kSmallIntegerMax = 127;

// The array ends in a zero byte, so sizeof minus 1 gives the 11 characters that are written.
constexpr char kSignature[] = "streamtyped";
constexpr int kStreamerVersion = 4;
constexpr int kSystemVersion = 1000;
// The longest string in the expected shape has 8 characters; the limit rejects absurd lengths
// before bytes are sliced out.
constexpr int kMaxSharedStringLength = 32;

int componentCount(ArchivedColor::Space space)
{
    switch (space) {
    case ArchivedColor::Space::CalibratedRGB:
    case ArchivedColor::Space::DeviceRGB:
        return 4;
    case ArchivedColor::Space::CalibratedWhite:
    case ArchivedColor::Space::DeviceWhite:
        return 2;
    }
    return 0;
}

class Writer {
public:
    void byte(quint8 value) { m_data.append(char(value)); }
    // Picks the shortest form: 5 becomes 05, -110 becomes 92, and 1000 becomes 81 e8 03.
    void integer(qint32 value)
    {
        if (value >= kSmallIntegerMin && value <= kSmallIntegerMax) {
            byte(quint8(qint8(value)));
        } else if (value >= -32768 && value <= 32767) {
            byte(kTagInteger2);
            raw<qint16>(qint16(value));
        } else {
            byte(kTagInteger4);
            raw<qint32>(value);
        }
    }
    // 1.0 is written as the single byte 01, 0.5 as 83 00 00 00 3f. A negative zero passes the test
    // as well and loses its sign.
    void floatValue(float value)
    {
        if (std::isfinite(value) && value == std::trunc(value) && value >= kSmallIntegerMin
            && value <= kSmallIntegerMax) {
            integer(qint32(value));
            return;
        }
        byte(kTagFloat);
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        raw<quint32>(bits);
    }
    void newString(const QByteArray& text)
    {
        byte(kTagNew);
        integer(qint32(text.size()));
        m_data.append(text);
    }
    // The class has a mark of its own before the one newString writes, so "NSObject" at version 0
    // starts 84 84 08 and ends 00.
    void newClass(const QByteArray& name, int version)
    {
        byte(kTagNew);
        newString(name);
        integer(version);
    }
    QByteArray data() const { return m_data; }

private:
    // Fixes the byte order to little-endian on any host.
    template <typename T>
    void raw(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_data.append(bytes, sizeof(T));
    }
    QByteArray m_data;
};

// Walks the data with a bounds check on every read. After the first failure further reads return 0
// or an empty string and leave m_pos where it is, so a 0 result has meaning only while failed() is
// false.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    bool atEnd() const { return m_pos == m_data.size(); }

    // The first message is the one kept, since later ones would only be its consequences. A wrong
    // byte has already been consumed by then, so a bad first byte is reported at byte 1.
    void fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 (at byte %2)").arg(message).arg(m_pos);
    }

    quint8 byte()
    {
        if (failed())
            return 0;
        if (m_pos >= m_data.size()) {
            fail(QStringLiteral("Colour archive ends early"));
            return 0;
        }
        return quint8(m_data[m_pos++]);
    }

    void expectByte(quint8 expected, const char* what)
    {
        const quint8 value = byte();
        if (!failed() && value != expected)
            fail(QStringLiteral("Colour archive has an unexpected %1").arg(QLatin1String(what)));
    }

    // 0x92 is accepted as -110, while 0x84 would be -124 and is refused as a tag. The longer forms
    // are accepted even for small values: 81 05 00 reads as 5.
    qint32 integer()
    {
        const quint8 first = byte();
        if (failed())
            return 0;
        if (first == kTagInteger2)
            return raw<qint16>();
        if (first == kTagInteger4)
            return raw<qint32>();
        const int value = qint8(first);
        if (value < kSmallIntegerMin) {
            fail(QStringLiteral("Colour archive has a tag where a number belongs"));
            return 0;
        }
        return value;
    }

    float floatValue()
    {
        if (failed())
            return 0;
        // Peeks instead of calling byte(), because without the float tag this byte is the start of
        // an integer that integer() has to read itself. At the end of the data integer() reports
        // the failure.
        if (m_pos < m_data.size() && quint8(m_data[m_pos]) == kTagFloat) {
            ++m_pos;
            const quint32 bits = raw<quint32>();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        return float(integer());
    }

    // A shared string that must be new (not a reference to an earlier one).
    QByteArray newString(const char* what)
    {
        expectByte(kTagNew, what);
        const qint32 length = integer();
        if (failed())
            return {};
        if (length <= 0 || length > kMaxSharedStringLength) {
            fail(QStringLiteral("Colour archive has a %1 of bad length").arg(QLatin1String(what)));
            return {};
        }
        // Comparing with what is left avoids forming m_pos + length beyond the data.
        if (m_data.size() - m_pos < length) {
            fail(QStringLiteral("Colour archive ends early"));
            return {};
        }
        const QByteArray text = m_data.mid(m_pos, length);
        m_pos += length;
        return text;
    }

    void expectString(const QByteArray& expected, const char* what)
    {
        const QByteArray text = newString(what);
        if (!failed() && text != expected)
            fail(QStringLiteral("Colour archive has an unexpected %1 \"%2\"")
                     .arg(QLatin1String(what), QString::fromLatin1(text.toPercentEncoding())));
    }

    void expectClass(const QByteArray& name)
    {
        expectByte(kTagNew, "class mark");
        expectString(name, "class name");
        // Versions from 0 upwards are accepted, though encode writes 0.
        const qint32 version = integer();
        if (!failed() && version < 0)
            fail(QStringLiteral("Colour archive has a bad class version"));
    }

private:
    template <typename T>
    T raw()
    {
        if (failed())
            return 0;
        if (m_data.size() - m_pos < qsizetype(sizeof(T))) {
            fail(QStringLiteral("Colour archive ends early"));
            return 0;
        }
        const T value = qFromLittleEndian<T>(m_data.constData() + m_pos);
        m_pos += sizeof(T);
        return value;
    }

    // A reference, not a copy: the array has to outlive the reader.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    QString m_error;
};

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

} // namespace

// White serves as all three channels, and calibrated and device spaces are treated alike. Values
// outside the range, which decodeArchived lets through, are clamped: 1.2 becomes 1.
QColor ArchivedColor::toColor() const
{
    auto unit = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    if (isWhite())
        return QColor::fromRgbF(unit(components[0]), unit(components[0]), unit(components[0]),
                                unit(components[1]));
    return QColor::fromRgbF(unit(components[0]), unit(components[1]), unit(components[2]),
                            unit(components[3]));
}

ArchivedColor ArchivedColor::fromColor(const QColor& color)
{
    ArchivedColor archived;
    archived.space = Space::CalibratedRGB;
    if (!color.isValid())
        return archived;
    const QColor rgb = color.toRgb();
    archived.components = {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()),
                           float(rgb.alphaF())};
    return archived;
}

namespace ColorArchive {

QByteArray encode(const ArchivedColor& color)
{
    Writer out;
    out.byte(kStreamerVersion);
    out.integer(qint32(sizeof kSignature - 1));
    // The view stops at the terminating zero, so the bytes match the length written before.
    for (const char c : QByteArrayView(kSignature))
        out.byte(quint8(c));
    out.integer(kSystemVersion);

    out.newString("@");
    // newClass adds two marks more, which gives the three 84 in a row for object, class and name.
    out.byte(kTagNew); // the root object
    out.newClass("NSColor", 0);
    out.newClass("NSObject", 0);
    out.byte(kTagNil);

    out.newString("c");
    out.integer(int(color.space));
    const int count = componentCount(color.space);
    out.newString(QByteArray(count, 'f'));
    for (int i = 0; i < count; ++i)
        out.floatValue(color.components[size_t(i)]);
    out.byte(kTagEndOfObject);
    return out.data();
}

QByteArray encode(const QColor& color)
{
    return encode(ArchivedColor::fromColor(color));
}

// Steps are not checked one by one, because Reader turns them into no-ops after a failure. When
// error is given, it is written on failure only.
std::optional<ArchivedColor> decodeArchived(const QByteArray& data, QString* error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("Colour archive is empty"));
        return std::nullopt;
    }
    if (data.size() > kMaxArchiveSize) {
        setError(error, QStringLiteral("Colour archive is too large (%1 bytes)").arg(data.size()));
        return std::nullopt;
    }

    Reader in(data);
    in.expectByte(kStreamerVersion, "stream version");
    const qint32 signatureLength = in.integer();
    if (!in.failed() && signatureLength != qint32(sizeof kSignature - 1))
        in.fail(QStringLiteral("Colour archive has an unknown signature"));
    for (const char c : QByteArrayView(kSignature)) {
        if (in.failed())
            break;
        if (in.byte() != quint8(c))
            in.fail(QStringLiteral("Colour archive has an unknown signature"));
    }
    if (!in.failed() && in.integer() != kSystemVersion)
        in.fail(QStringLiteral("Colour archive has an unknown system version"));

    in.expectString("@", "root type");
    in.expectByte(kTagNew, "object mark");
    in.expectClass("NSColor");
    in.expectClass("NSObject");
    in.expectByte(kTagNil, "end of class chain");

    in.expectString("c", "colour-space type");
    const qint32 code = in.integer();
    ArchivedColor color;
    if (!in.failed()) {
        // The codes are contiguous, so a range check suffices before the cast; 5 is refused.
        if (code < int(ArchivedColor::Space::CalibratedRGB) || code > int(ArchivedColor::Space::DeviceWhite))
            in.fail(QStringLiteral("Colour archive holds an unsupported colour kind %1").arg(code));
        else
            color.space = ArchivedColor::Space(code);
    }
    // After a failure the space is not known, so no components are expected.
    const int count = in.failed() ? 0 : componentCount(color.space);
    if (!in.failed())
        in.expectString(QByteArray(count, 'f'), "component types");
    for (int i = 0; i < count && !in.failed(); ++i) {
        const float value = in.floatValue();
        if (!in.failed() && !std::isfinite(value))
            in.fail(QStringLiteral("Colour archive holds a component that is not a number"));
        color.components[size_t(i)] = value;
    }
    in.expectByte(kTagEndOfObject, "end of object");
    if (!in.failed() && !in.atEnd())
        in.fail(QStringLiteral("Colour archive has data after the colour"));

    if (in.failed()) {
        setError(error, in.error());
        return std::nullopt;
    }
    // The defaults leave alpha's 1 in the last slot of a white colour. Clearing the two unused
    // slots makes equal white colours compare equal, as operator== looks at all four.
    if (color.isWhite())
        color.components[2] = color.components[3] = 0.f;
    return color;
}

std::optional<QColor> decode(const QByteArray& data, QString* error)
{
    const auto archived = decodeArchived(data, error);
    if (!archived)
        return std::nullopt;
    return archived->toColor();
}

} // namespace ColorArchive

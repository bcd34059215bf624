/*
 * Converts between property lists, binary or XML, and trees of QVariant, with libplist doing the
 * parsing and the writing. On input the raw bytes are examined first, because libplist could end
 * the process on some lists and change values in others. Only a list that passes is parsed, and
 * the resulting node tree is then copied into variants and freed. On output a variant tree becomes
 * a node tree, which is serialised in the chosen format. Both directions share the integer and
 * date limits, so a number or date that can be written also passes the checks on reading. Failures
 * travel up as an empty optional or a null node, with the reason in the optional error string.
 */
#include "PropertyList.h"

#include "FileWriting.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace PropertyList {
namespace {

// libplist 2.2 counts dates in seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// Deepest nesting accepted on input; deeper trees are refused, not recursed into.
constexpr int kMaxDepth = 256;

// libplist 2.2 hands dates over as 32-bit seconds from the reference date, so
// only dates from 1932-12-13 20:45:52 to 2069-01-19 03:14:07 UTC reach it and
// come back unchanged; anything else is refused rather than wrapped. It also
// keeps only whole seconds in XML, and splits a binary date before the
// reference date with a fraction of a second wrongly, so those are refused too.
constexpr qint64 kEarliestDateSeconds = std::numeric_limits<int32_t>::min();
constexpr qint64 kLatestDateSeconds = std::numeric_limits<int32_t>::max();

const QString kDateOutOfRange = QStringLiteral("property list date outside the supported range");
const QString kDateWithFraction = QStringLiteral("property list date with a fraction of a second that cannot be kept");
const QString kIntegerOutOfRange = QStringLiteral("property list integer outside the signed 64-bit range");

// Whether a date given as seconds from the reference date reads back exactly.
QString binaryDateProblem(double seconds)
{
    // The upper bound is one second past the latest whole second and excluded, so 2147483647.5 is
    // accepted: its whole part still fits 32 bits. NaN and infinities are caught first, since NaN
    // would pass both comparisons.
    if (!std::isfinite(seconds) || seconds < double(kEarliestDateSeconds) || seconds >= double(kLatestDateSeconds) + 1)
        return kDateOutOfRange;
    // From the reference date on a fraction is accepted, so 1.5 passes while -1.5 is refused; -2.0
    // passes because it is whole.
    if (seconds < 0 && seconds != std::floor(seconds))
        return kDateWithFraction;
    return {};
}

// plist_t is a plain void pointer, so the owning pointer is a unique_ptr to void with this
// deleter. Freeing a root frees all nodes below it, so only roots may be held this way.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Callers may pass a null error pointer when they do not want the message, so messages in this
// code go through here.
void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// A big-endian unsigned integer of 1 to 8 bytes.
std::optional<uint64_t> readBigEndian(const QByteArray& data, uint64_t at, uint64_t size)
{
    // The order of these tests matters: at is compared with the size before the subtraction, which
    // would otherwise wrap around for an offset past the end and let the read through.
    if (size < 1 || size > 8 || at > uint64_t(data.size()) || size > uint64_t(data.size()) - at)
        return std::nullopt;
    uint64_t value = 0;
    // Each step moves the earlier bytes up by eight bits: the bytes 01 2C give 1, then 1 * 256 +
    // 44 = 300.
    for (uint64_t i = 0; i < size; ++i)
        value = (value << 8) | uint8_t(data[qsizetype(at + i)]);
    return value;
}

// What libplist cannot take without ending the process: a dictionary key
// with a NUL character (it asserts when asked for the key) and nesting deeper
// than kMaxDepth (it parses and frees trees recursively, so a deep enough one
// overflows the stack). Lists with either are refused before they reach it;
// anything else malformed is left to libplist to reject.
class BinaryListCheck {
public:
    explicit BinaryListCheck(const QByteArray& data) : m_data(data), m_size(uint64_t(data.size())) {}

    // An empty string when the list may go to libplist, else the reason not to.
    QString problem()
    {
        // A binary list has an 8-byte header and a 32-byte trailer. Anything shorter has no
        // trailer to read, and the byteAt() calls below would run outside the data.
        if (m_size < 8 + 32)
            return {};
        const uint64_t trailer = m_size - 32;
        m_offsetSize = byteAt(trailer + 6);
        m_refSize = byteAt(trailer + 7);
        const auto objects = readBigEndian(m_data, trailer + 8, 8);
        const auto top = readBigEndian(m_data, trailer + 16, 8);
        const auto table = readBigEndian(m_data, trailer + 24, 8);
        // The object count is compared by division because multiplying it by the offset size could
        // overflow. With 100 bytes from the table to the end and 2-byte offsets, up to 50 objects
        // pass. This bound also keeps the later offset arithmetic and the height table within the
        // size of the data.
        if (!objects || !top || !table || m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8
            || *table >= m_size || *objects > (m_size - *table) / m_offsetSize)
            return {};
        // The helpers below depend on these members and on the sizes read from the trailer, so
        // none of them may run before this point.
        m_objects = *objects;
        m_table = *table;
        // This goes through the whole offset table, not just what the top object reaches, so an
        // entry nobody refers to can also get the list refused.
        for (uint64_t i = 0; i < m_objects; ++i) {
            if (dictionaryHasKeyWithNul(i))
                return QStringLiteral("property list key with a NUL character");
            const QString value = scalarProblem(i);
            if (!value.isEmpty())
                return value;
        }
        if (tooDeep(*top))
            return QStringLiteral("property list nested too deeply");
        return {};
    }

private:
    // A dictionary stores all its key references first and then all its value references. With
    // count pairs, the key of pair n is reference n and its value is reference count + n.
    struct Container {
        uint64_t refs = 0;  // where the object references start
        uint64_t count = 0; // elements (arrays) or pairs (dictionaries)
        bool dictionary = false;
    };

    // Does no bounds check; each caller has to establish that the position lies inside the data.
    uint8_t byteAt(uint64_t at) const { return uint8_t(m_data[qsizetype(at)]); }

    // Turns an object number into a byte position through the offset table. An offset that is
    // returned lies inside the data, so the marker byte there can be read without another test.
    std::optional<uint64_t> objectOffset(uint64_t index) const
    {
        if (index >= m_objects)
            return std::nullopt;
        const auto offset = readBigEndian(m_data, m_table + index * m_offsetSize, m_offsetSize);
        if (!offset || *offset >= m_size)
            return std::nullopt;
        return offset;
    }

    // The element count of the object at offset and where its contents start.
    std::optional<uint64_t> countAt(uint64_t offset, uint64_t* start) const
    {
        const uint8_t marker = byteAt(offset);
        *start = offset + 1;
        // The low four bits hold counts up to 14. The value 15 means that an integer object with
        // the real count follows the marker: DF 11 01 2C is a dictionary of 300 pairs whose
        // references start 4 bytes after the marker.
        if ((marker & 0x0F) != 0x0F)
            return marker & 0x0F;
        if (offset + 1 >= m_size)
            return std::nullopt;
        const uint8_t intMarker = byteAt(offset + 1);
        // The integer's low four bits give its size as a power of two. Only 0 to 3 are accepted,
        // that is 1, 2, 4 or 8 bytes, which is what readBigEndian() can take.
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            return std::nullopt;
        const uint64_t intSize = uint64_t(1) << (intMarker & 0x0F);
        *start = offset + 2 + intSize;
        return readBigEndian(m_data, offset + 2, intSize);
    }

    // Answers nullopt for scalars and for containers whose references would run past the data, so
    // callers treat a malformed container as a leaf.
    std::optional<Container> container(uint64_t index) const
    {
        const auto offset = objectOffset(index);
        if (!offset)
            return std::nullopt;
        const uint8_t kind = byteAt(*offset) >> 4;
        if (kind != 0xA && kind != 0xD)
            return std::nullopt;
        Container c;
        c.dictionary = kind == 0xD;
        const auto count = countAt(*offset, &c.refs);
        const uint64_t refsPerElement = c.dictionary ? 2 : 1;
        // Dividing instead of multiplying keeps a huge count from overflowing. Once this holds,
        // each reference of the container can be read: count of them in an array, twice that in a
        // dictionary.
        if (!count || c.refs > m_size || *count > (m_size - c.refs) / m_refSize / refsPerElement)
            return std::nullopt;
        c.count = *count;
        return c;
    }

    // The number n is not compared with the count. In a dictionary it runs over keys and values
    // together, so values need n to start at count.
    std::optional<uint64_t> ref(const Container& c, uint64_t n) const
    {
        return readBigEndian(m_data, c.refs + n * m_refSize, m_refSize);
    }

    // Integers libplist would read as another number (16-byte integers
    // beyond the signed 64-bit range) and dates it would wrap or split wrongly.
    QString scalarProblem(uint64_t index) const
    {
        const auto offset = objectOffset(index);
        if (!offset)
            return {};
        const uint8_t marker = byteAt(*offset);
        if (marker == 0x14) { // a 16-byte integer: fine when it is its low 8 bytes sign-extended
            const auto high = readBigEndian(m_data, *offset + 1, 8);
            const auto low = readBigEndian(m_data, *offset + 9, 8);
            if (!high || !low)
                return {};
            const bool negative = (*low >> 63) != 0;
            // The marker 0x14 stands for 2 to the power 4 bytes. The number 2^63 has a high half
            // of zero and a low half with its top bit set, so it is refused; -1 has all bits set
            // in both halves and passes.
            if (*high != (negative ? ~uint64_t(0) : uint64_t(0)))
                return kIntegerOutOfRange;
            return {};
        }
        if (marker == 0x33) { // a date: a big-endian double of seconds
            const auto bits = readBigEndian(m_data, *offset + 1, 8);
            if (!bits)
                return {};
            double seconds = 0;
            const uint64_t raw = *bits;
            // Copying the bytes reinterprets the bits as a double; converting the integer or
            // casting its pointer would give a wrong number or undefined behaviour.
            std::memcpy(&seconds, &raw, sizeof seconds);
            return binaryDateProblem(seconds);
        }
        return {};
    }

    bool dictionaryHasKeyWithNul(uint64_t index) const
    {
        const auto dict = container(index);
        if (!dict || !dict->dictionary)
            return false;
        // The first count references are the keys. A key that cannot be resolved or is no string
        // is skipped, leaving the rest of the dictionary to be examined.
        for (uint64_t k = 0; k < dict->count; ++k) {
            const auto keyIndex = ref(*dict, k);
            const auto keyOffset = keyIndex ? objectOffset(*keyIndex) : std::nullopt;
            if (!keyOffset)
                continue;
            const uint8_t kind = byteAt(*keyOffset) >> 4;
            // 5 marks ASCII strings and 6 marks UTF-16 strings, whose length counts 2-byte units
            // instead of bytes.
            if (kind != 0x5 && kind != 0x6)
                continue;
            uint64_t text = 0;
            const auto length = countAt(*keyOffset, &text);
            const uint64_t unit = kind == 0x5 ? 1 : 2;
            if (!length || text > m_size || *length > (m_size - text) / unit)
                continue;
            for (uint64_t c = 0; c < *length; ++c) {
                const uint64_t at = text + c * unit;
                // In UTF-16 both bytes of one unit must be zero. Ordinary Latin letters have a
                // zero high byte, so a test of single bytes would refuse valid keys.
                if (byteAt(at) == 0 && (unit == 1 || byteAt(at + 1) == 0))
                    return true;
            }
        }
        return false;
    }

    // Walks the containers below the top object without recursion, each at
    // most once with the height of what lies below it remembered.
    bool tooDeep(uint64_t top) const
    {
        struct Frame {
            uint64_t index;
            Container container;
            uint64_t next; // the next child to visit
        };
        // -1 means not visited yet, and 0 or more is a finished height: 0 for a leaf, 1 for an
        // empty container. Keeping heights means that an object shared by many parents is walked
        // once, where following each path could take exponential time.
        std::vector<int> height(size_t(m_objects), -1); // -2 while on the walk (a cycle)
        std::vector<Frame> walk;
        // Returns false only for a cycle, which ends the whole walk. Leaves and finished objects
        // return true without a push, so the caller simply goes on to the next child.
        auto enter = [&](uint64_t index) -> bool {
            if (index >= m_objects || height[size_t(index)] >= 0)
                return true;
            if (height[size_t(index)] == -2)
                return false; // a cycle: libplist refuses those itself
            const auto c = container(index);
            if (!c) {
                height[size_t(index)] = 0;
                return true;
            }
            height[size_t(index)] = -2;
            walk.push_back({index, *c, 0});
            return true;
        };
        if (!enter(top))
            return false;
        while (!walk.empty()) {
            // The walk holds the containers from the top object down to the current one, so its
            // size is the current depth: 256 nested containers pass and the 257th is refused.
            if (int(walk.size()) > kMaxDepth)
                return true;
            Frame& frame = walk.back();
            // Skips a dictionary's key references, so only its values count towards the nesting.
            const uint64_t first = frame.container.dictionary ? frame.container.count : 0;
            if (frame.next < frame.container.count) {
                // The index is advanced before enter() is called, because the push in there may
                // move the vector's storage and leave the frame reference dangling. For the same
                // reason the frame must not be used again before the next round.
                const auto child = ref(frame.container, first + frame.next++);
                if (child && !enter(*child))
                    return false;
                continue;
            }
            // By now each child in range has a finished height, so the largest of them gives the
            // height of this container.
            int below = 0;
            for (uint64_t n = 0; n < frame.container.count; ++n) {
                const auto child = ref(frame.container, first + n);
                if (child && *child < m_objects)
                    below = std::max(below, height[size_t(*child)]);
            }
            height[size_t(frame.index)] = below + 1;
            walk.pop_back();
            // Catches depth reached through an object measured earlier on a shorter path. If 199
            // containers lie above this one and a shared child has height 100, then 199 + 100 + 1
            // = 300 is over the limit, though the walk never grew that long. The top object needs
            // no test, since each container below it was tested with at least one above.
            if (!walk.empty() && int(walk.size()) + below + 1 > kMaxDepth)
                return true;
        }
        return false;
    }

    const QByteArray& m_data;
    uint64_t m_size;
    uint64_t m_offsetSize = 0;
    uint64_t m_refSize = 0;
    uint64_t m_objects = 0;
    uint64_t m_table = 0;
};

// Nesting of an XML list, counted over its array and dict elements.
bool xmlTooDeep(const QByteArray& data)
{
    int depth = 0;
    for (qsizetype at = data.indexOf('<'); at >= 0; at = data.indexOf('<', at + 1)) {
        const QByteArrayView rest = QByteArrayView(data).sliced(at + 1);
        if (rest.startsWith("array") || rest.startsWith("dict")) {
            const qsizetype close = data.indexOf('>', at);
            // A self-closing element such as <array/> has no end tag to lower the count again, so
            // it must not raise it.
            if (close > at && data[close - 1] != '/' && ++depth > kMaxDepth)
                return true;
        } else if (rest.startsWith("/array") || rest.startsWith("/dict")) {
            --depth;
        }
    }
    return false;
}

// The text of every element with the tag, as libplist will read it.
template <typename Check>
QString checkXmlElements(const QByteArray& data, const QByteArray& tag, Check check)
{
    // The brackets are part of the searched text, so a longer tag name that merely begins with the
    // same letters does not match.
    const QByteArray open = '<' + tag + '>';
    const QByteArray close = "</" + tag + '>';
    for (qsizetype at = data.indexOf(open); at >= 0; at = data.indexOf(open, at + 1)) {
        const qsizetype start = at + open.size();
        const qsizetype end = data.indexOf(close, start);
        if (end < 0)
            return {}; // malformed: libplist refuses it
        const QString problem = check(data.mid(start, end - start).trimmed());
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// What an XML list holds that libplist would read as another value: integers
// beyond the signed 64-bit range (it saturates them) and dates outside the
// range its interface can hand over.
QString xmlValueProblem(const QByteArray& data)
{
    QString problem = checkXmlElements(data, "integer", [](QByteArray text) -> QString {
        // The sign is taken off first so that the digits can be parsed as an unsigned magnitude,
        // in decimal or, after 0x, in hexadecimal.
        const bool negative = text.startsWith('-');
        if (negative || text.startsWith('+'))
            text.remove(0, 1);
        bool ok = false;
        const bool hex = text.startsWith("0x") || text.startsWith("0X");
        const qulonglong magnitude = hex ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
        // The negative range reaches one further: -9223372036854775808 passes, while the same
        // digits without the minus sign are refused. Text that does not parse as a number gets the
        // same message.
        const qulonglong limit = negative ? qulonglong(1) << 63 : (qulonglong(1) << 63) - 1;
        if (!ok || magnitude > limit)
            return kIntegerOutOfRange;
        return {};
    });
    if (!problem.isEmpty())
        return problem;
    return checkXmlElements(data, "date", [](const QByteArray& text) -> QString {
        const QDateTime date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
        if (!date.isValid())
            return kDateOutOfRange;
        const qint64 seconds = kReferenceDate.secsTo(date);
        if (seconds < kEarliestDateSeconds || seconds > kLatestDateSeconds)
            return kDateOutOfRange;
        return {};
    });
}

// Copies one node and all below it into variants, so the result holds nothing of the libplist tree
// and outlives it. The top node has depth 0. One value that fails makes the whole conversion fail,
// and the innermost call has already set the message.
std::optional<QVariant> toVariant(plist_t node, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative numbers arrive as the same 64 bits read as unsigned, so -1 comes as 2^64 - 1
        // and the cast restores it. That works because larger positive numbers were refused before
        // parsing.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        // This pointer, like the one for data below, belongs to the node and must not be freed.
        // The explicit length keeps zero bytes inside the contents.
        const char* text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // A binary date is a double: 0.001 s may come back as 999 microseconds.
        return QVariant(kReferenceDate.addMSecs(qint64(sec) * 1000 + (qint64(usec) + 500) / 1000));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = toVariant(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary.
            if (!value) {
                free(key);
                break;
            }
            auto item = toVariant(value, depth + 1, error);
            const QString keyText = QString::fromUtf8(key);
            // Each key is a separate allocation handed to the caller. It is freed after its text
            // is copied and before the failure test, so both ways out release it.
            free(key);
            if (!item) {
                // The iterator is also ours to free, here on the early return and below at the
                // normal end.
                free(it);
                return std::nullopt;
            }
            map.insert(keyText, *item);
        }
        free(it);
        return QVariant(map);
    }
    default:
        // Kinds without a counterpart here, such as UID nodes, fail the whole list instead of
        // being dropped.
        setError(error, QStringLiteral("unsupported property list value"));
        return std::nullopt;
    }
}

// Builds a node tree that the caller owns. A null result means failure, with the reason passed to
// error, and leaves nothing to free.
plist_t fromVariant(const QVariant& value, Format format, QString* error)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // A negative number goes in as its 64-bit pattern, the reverse of the cast in toVariant().
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        // Reading yields signed integers, so 2^63 would come back as -2^63; it is refused here
        // instead.
        if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) {
            setError(error, kIntegerOutOfRange);
            return nullptr;
        }
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Widening a 32-bit float to double is exact, so no precision is lost here.
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            setError(error, kDateOutOfRange);
            return nullptr;
        }
        const qint64 ms = kReferenceDate.msecsTo(date);
        // Rounds towards minus infinity so that the fraction is never negative: -1500 ms gives -2
        // s and a fraction of 500 ms. Plain division would give -1 s and -500 ms.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const qint64 fraction = ms - sec * 1000;
        if (sec < kEarliestDateSeconds || sec > kLatestDateSeconds) {
            setError(error, kDateOutOfRange);
            return nullptr;
        }
        // A time of 1.5 s after the reference date can go into a binary list but not into XML.
        // Half a second before it becomes -1 s plus 500 ms and is refused in both formats.
        if (fraction != 0 && (format == Format::Xml || sec < 0)) {
            setError(error, kDateWithFraction);
            return nullptr;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(fraction * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = fromVariant(item, format, error);
            if (!node) {
                // The array owns the nodes appended so far, so freeing it releases them too.
                plist_free(array);
                return nullptr;
            }
            // From here the array owns the node, which must not be freed separately. The same
            // holds for a node set in a dictionary below.
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        // The map iterates in key order, so entries are added sorted by key whatever order they
        // were inserted in.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = fromVariant(it.value(), format, error);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        // An invalid variant also ends here. It has no type name, hence the fallback text.
        setError(error, QStringLiteral("value of type %1 cannot go into a property list")
                            .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null")));
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> fromData(const QByteArray& data, QString* error)
{
    // The size limit also ensures that the casts to 32-bit lengths below cannot cut anything off.
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("empty or oversized property list"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    const bool binary = plist_is_binary(data.constData(), static_cast<uint32_t>(data.size()));
    // Must come before either parser is called, since a check made on the parsed tree would be too
    // late for input that libplist cannot survive.
    const QString problem = binary ? BinaryListCheck(data).problem()
                                   : (xmlTooDeep(data) ? QStringLiteral("property list nested too deeply")
                                                       : xmlValueProblem(data));
    if (!problem.isEmpty()) {
        setError(error, problem);
        return std::nullopt;
    }
    if (binary)
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root);
    else
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    // The root stays null when parsing fails, and that is the only sign of failure looked at.
    if (!root) {
        setError(error, QStringLiteral("not a property list"));
        return std::nullopt;
    }
    // Frees the tree on leaving the function, whether or not the conversion succeeds.
    PlistPtr owner(root);
    return toVariant(root, 0, error);
}

std::optional<QVariant> fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    // An empty file opens without error and is then refused by fromData().
    return fromData(file.readAll(), error);
}

std::optional<QByteArray> toData(const QVariant& value, Format format, QString* error)
{
    plist_t root = fromVariant(value, format, error);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(root, &bytes, &length);
        // The bytes are copied because libplist allocated the buffer and its own free function has
        // to release it; the binary branch does the same with its counterpart.
        QByteArray result(bytes, static_cast<qsizetype>(length));
        plist_to_xml_free(bytes);
        return result;
    }
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}

bool toFile(const QVariant& value, const QString& path, Format format, QString* error)
{
    // The conversion is complete before the path is used, so a value that cannot be converted
    // leaves an existing file as it was.
    const auto data = toData(value, format, error);
    if (!data)
        return false;
    return WriteFileAtomically(path, *data, error);
}

} // namespace PropertyList

/*
 * Converts between property lists and QVariant trees, with libplist doing the parsing and writing.
 * Reading goes from fromFile to fromData, which scans binary input for keys libplist cannot take,
 * parses it and hands the nodes to toVariant. Writing goes from toFile to toData, fromVariant and
 * then the XML or binary writer. Both conversions recurse and give up the whole tree at the first
 * value they cannot convert. Failure is an empty optional, a null node or false, with the reason
 * in the optional error string. Trees and buffers obtained from libplist are freed here once their
 * contents have been copied out.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace PropertyList {
namespace {

// libplist 2.2 counts dates in seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// Deepest nesting accepted on input; deeper trees are refused, not recursed into.
constexpr int kMaxDepth = 256;

// Frees a whole tree through its root. Only a root may be held this way, since child nodes belong
// to their container.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// A big-endian unsigned integer of 1 to 8 bytes.
std::optional<uint64_t> readBigEndian(const QByteArray& data, uint64_t at, uint64_t size)
{
    // The offset is checked before it is subtracted, so a huge one cannot wrap round. With 10
    // bytes, at 8 and size 4, the read is refused because 4 > 10 - 8.
    if (size < 1 || size > 8 || at > uint64_t(data.size()) || size > uint64_t(data.size()) - at)
        return std::nullopt;
    uint64_t value = 0;
    for (uint64_t i = 0; i < size; ++i)
        value = (value << 8) | uint8_t(data[qsizetype(at + i)]);
    return value;
}

// Whether a binary property list holds a dictionary key with a NUL character.
// libplist aborts the process when asked for such a key, so these lists are
// refused before they reach it. Anything else malformed is left to libplist.
bool binaryHasKeyWithNul(const QByteArray& data)
{
    const uint64_t size = uint64_t(data.size());
    // Too short for the 8-byte header and the 32-byte trailer. False means that no such key was
    // found, not that the data is well formed.
    if (size < 8 + 32)
        return false;
    const uint64_t trailer = size - 32;
    const uint64_t offsetSize = uint8_t(data[qsizetype(trailer + 6)]);
    const uint64_t refSize = uint8_t(data[qsizetype(trailer + 7)]);
    const auto objects = readBigEndian(data, trailer + 8, 8);
    const auto table = readBigEndian(data, trailer + 24, 8);
    // Dividing the room left, rather than multiplying the count, keeps a huge count from
    // overflowing. With 100 bytes, a table at 60 and 2-byte offsets, up to 40 / 2 = 20 objects
    // pass, and table entries below that count then lie inside the data.
    if (!objects || !table || offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || *table >= size
        || *objects > (size - *table) / offsetSize)
        return false;
    const auto objectOffset = [&](uint64_t index) -> std::optional<uint64_t> {
        if (index >= *objects)
            return std::nullopt;
        const auto offset = readBigEndian(data, *table + index * offsetSize, offsetSize);
        if (!offset || *offset >= size)
            return std::nullopt;
        return offset;
    };
    // The element count of the object at offset and where its contents start.
    const auto countAt = [&](uint64_t offset, uint64_t* start) -> std::optional<uint64_t> {
        const uint8_t marker = uint8_t(data[qsizetype(offset)]);
        *start = offset + 1;
        // A low half of 0 to 14 is the count itself; 15 says that an integer object with the count
        // follows. The bytes 5F 10 14 are a string of 0x14 = 20 characters: 0x10 announces a
        // 1-byte integer, and the text starts at offset + 3.
        if ((marker & 0x0F) != 0x0F)
            return marker & 0x0F;
        if (offset + 1 >= size)
            return std::nullopt;
        const uint8_t intMarker = uint8_t(data[qsizetype(offset + 1)]);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            return std::nullopt;
        const uint64_t intSize = uint64_t(1) << (intMarker & 0x0F);
        *start = offset + 2 + intSize;
        return readBigEndian(data, offset + 2, intSize);
    };
    // Goes through the offset table instead of following references from the root, so neither deep
    // nesting nor circular references matter here. Broken entries are skipped and the search goes
    // on.
    for (uint64_t i = 0; i < *objects; ++i) {
        const auto offset = objectOffset(i);
        if (!offset || (uint8_t(data[qsizetype(*offset)]) >> 4) != 0xD)
            continue;
        uint64_t refs = 0;
        const auto count = countAt(*offset, &refs);
        // A dictionary stores its key references first and the value references after them, so the
        // first count entries are the keys. refs may lie past the end of the data, hence the min
        // before the subtraction.
        if (!count || *count > (size - std::min(size, refs)) / refSize)
            continue;
        for (uint64_t k = 0; k < *count; ++k) {
            const auto keyIndex = readBigEndian(data, refs + k * refSize, refSize);
            const auto keyOffset = keyIndex ? objectOffset(*keyIndex) : std::nullopt;
            if (!keyOffset)
                continue;
            const uint8_t kind = uint8_t(data[qsizetype(*keyOffset)]) >> 4;
            if (kind != 0x5 && kind != 0x6)
                continue;
            uint64_t text = 0;
            const auto length = countAt(*keyOffset, &text);
            // Type 5 strings have one byte per character, type 6 strings are UTF-16 with the
            // length counted in 2-byte units.
            const uint64_t unit = kind == 0x5 ? 1 : 2;
            if (!length || text > size || *length > (size - text) / unit)
                continue;
            for (uint64_t c = 0; c < *length; ++c) {
                const uint64_t at = text + c * unit;
                // In UTF-16 one zero byte is normal, as in 00 41 for "A"; only a unit with both
                // bytes zero is a NUL.
                if (data[qsizetype(at)] == 0 && (unit == 1 || data[qsizetype(at + 1)] == 0))
                    return true;
            }
        }
    }
    return false;
}

std::optional<QVariant> toVariant(plist_t node, int depth, QString* error)
{
    // The root has depth 0, so a value 256 levels below it is still converted and one at 257 fails
    // the whole read.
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
        // Undoes the cast in fromVariant: -1 becomes 2^64 - 1 there and turns back into -1 here.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // The text still belongs to the node; fromUtf8 copies it, so the result outlives the tree.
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
        return QVariant(kReferenceDate.addMSecs(qint64(sec) * 1000 + usec / 1000));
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
            // A null value marks the end of the dictionary, not an error.
            if (!value) {
                free(key);
                break;
            }
            auto item = toVariant(value, depth + 1, error);
            const QString keyText = QString::fromUtf8(key);
            // libplist allocates a fresh key for each entry. It is freed before the item is
            // checked, so the failing path does not leak it; the iterator needs its own free on
            // both ways out.
            free(key);
            if (!item) {
                free(it);
                return std::nullopt;
            }
            map.insert(keyText, *item);
        }
        free(it);
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("unsupported property list value"));
        return std::nullopt;
    }
}

// Returns a new node owned by the caller, or null with the error set when the type, or one nested
// inside it, has no counterpart. An invalid QVariant is refused too.
plist_t fromVariant(const QVariant& value, QString* error)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = kReferenceDate.msecsTo(value.toDateTime());
        // Rounds the seconds down, also before 2001, so the microseconds are never negative. For
        // ms = -1500, sec is -(2499 / 1000) = -2 and the rest is 500 ms; toVariant adds them up to
        // -1500 again.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = fromVariant(item, error);
            if (!node) {
                // Nodes already appended belong to the array and are freed with it. The dictionary
                // branch below works the same way.
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = fromVariant(it.value(), error);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        setError(error, QStringLiteral("value of type %1 cannot go into a property list")
                            .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null")));
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> fromData(const QByteArray& data, QString* error)
{
    // libplist takes 32-bit lengths, so the size is bounded before the casts below.
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("empty or oversized property list"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    const bool binary = plist_is_binary(data.constData(), static_cast<uint32_t>(data.size()));
    // Must come before the parse, as the parsed tree is where libplist would be asked for the key.
    if (binary && binaryHasKeyWithNul(data)) {
        setError(error, QStringLiteral("property list key with a NUL character"));
        return std::nullopt;
    }
    if (binary)
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root);
    else
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    // The parse result is judged by root alone, which stays null when nothing could be read.
    if (!root) {
        setError(error, QStringLiteral("not a property list"));
        return std::nullopt;
    }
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
    // An empty file gets past the open and is reported by fromData.
    return fromData(file.readAll(), error);
}

std::optional<QByteArray> toData(const QVariant& value, Format format, QString* error)
{
    plist_t root = fromVariant(value, error);
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(root, &bytes, &length);
        // Copies the bytes, because the buffer is libplist's and has to go back through its
        // matching free function.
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
    // Converted before the file is opened, so a value that cannot be stored leaves an existing
    // file alone.
    const auto data = toData(value, format, error);
    if (!data)
        return false;
    QSaveFile file(path);
    // QSaveFile replaces the target only at commit; after a failed open or a short write, the old
    // contents stay.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace PropertyList

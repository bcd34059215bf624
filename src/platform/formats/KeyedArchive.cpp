/*
 * Stores a tree of named objects as nested maps and writes them as a binary property list. Each
 * ArchiveEncoder fills one map whose "$class" entry names its class; a child's finished map is put
 * into its parent's, and archivedData wraps the root together with a version. rootObject undoes
 * this and returns an ArchiveDecoder whose children share one error and one user info with it. A
 * missing key gives a default value, a value of the wrong kind fails the whole tree, and after
 * that reads give defaults, so callers can read first and check failed() afterwards.
 */
#include "KeyedArchive.h"

#include "PropertyList.h"

#include <cmath>

namespace {

const QString kClassKey = QStringLiteral("$class");
const QString kVersionKey = QStringLiteral("$version");
// Sixty-four bits wide so that the variant holds a LongLong, the one kind isInteger accepts.
constexpr qint64 kVersion = 1;
const QString kColorClass = QStringLiteral("Color");
const QString kTextClass = QStringLiteral("AttributedString");
const QString kRunsKey = QStringLiteral("runs");
const QString kRunTextKey = QStringLiteral("text");
const QString kRunAttributesKey = QStringLiteral("attributes");

// Kinds are compared exactly, because QVariant would otherwise convert: the integer 1 is not a
// real, and the string "1" is neither.
bool isReal(const QVariant& v) { return v.typeId() == QMetaType::Double; }
bool isInteger(const QVariant& v) { return v.typeId() == QMetaType::LongLong; }

QVariantMap colorObject(const QColor& color)
{
    float r = 0, g = 0, b = 0, a = 0;
    color.toRgb().getRgbF(&r, &g, &b, &a);
    return {{kClassKey, kColorClass}, {"red", double(r)}, {"green", double(g)}, {"blue", double(b)}, {"alpha", double(a)}};
}

std::optional<QColor> colorFromObject(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    // With the four names checked below, a size of 5 leaves no room for extra keys.
    if (map.value(kClassKey).toString() != kColorClass || map.size() != 5)
        return std::nullopt;
    double c[4];
    const char* names[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const QVariant v = map.value(QString::fromLatin1(names[i]));
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!isReal(v) || !(v.toDouble() >= 0.0 && v.toDouble() <= 1.0))
            return std::nullopt;
        c[i] = v.toDouble();
    }
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

// Attribute values of styled text: colours become colour objects on the way in
// and come back as QColor; anything a property list cannot hold is refused.
std::optional<QVariant> attributeToArchive(const QVariant& value)
{
    // Narrow numbers are widened here, so an Int comes back as LongLong and a Float as Double.
    // Lists and maps are converted by recursion, and one item that cannot be stored refuses the
    // whole value.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
        return value;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QColor:
        return QVariant(colorObject(value.value<QColor>()));
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            auto converted = attributeToArchive(item);
            if (!converted)
                return std::nullopt;
            out.append(*converted);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap: {
        QVariantMap in = value.toMap(), out;
        // A "$class" entry marks an object on reading, so a plain map with that key would come
        // back as a colour or be refused.
        if (in.contains(kClassKey))
            return std::nullopt;
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            auto converted = attributeToArchive(it.value());
            if (!converted)
                return std::nullopt;
            out.insert(it.key(), *converted);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> attributeFromArchive(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::LongLong:
        return value;
    case QMetaType::Double:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;
        return value;
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            auto converted = attributeFromArchive(item);
            if (!converted)
                return std::nullopt;
            out.append(*converted);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap in = value.toMap();
        // Colours are the one class allowed inside attributes; another class name makes
        // colorFromObject answer nothing.
        if (in.contains(kClassKey)) {
            auto color = colorFromObject(value);
            if (!color)
                return std::nullopt;
            return QVariant(*color);
        }
        QVariantMap out;
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            auto converted = attributeFromArchive(it.value());
            if (!converted)
                return std::nullopt;
            out.insert(it.key(), *converted);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// ---- ArchiveEncoder ----

ArchiveEncoder::ArchiveEncoder(const QString& className)
{
    Q_ASSERT(!className.isEmpty());
    // The class name shares the map with the values, so "$class" must not be used as the key of a
    // value: insert replaces what is there.
    m_value.insert(kClassKey, className);
}

QString ArchiveEncoder::className() const { return m_value.value(kClassKey).toString(); }

void ArchiveEncoder::encodeBool(const QString& key, bool value) { m_value.insert(key, value); }

void ArchiveEncoder::encodeFloat(const QString& key, double value)
{
    // Rounded to single precision, so 0.1 is stored as about 0.10000000149. decodeFloat rounds the
    // same way and returns exactly this value.
    m_value.insert(key, double(static_cast<float>(value)));
}

void ArchiveEncoder::encodeInteger(const QString& key, qint64 value) { m_value.insert(key, value); }

void ArchiveEncoder::encodePoint(const QString& key, const QPointF& value)
{
    m_value.insert(key, QVariantList{value.x(), value.y()});
}

void ArchiveEncoder::encodeString(const QString& key, const QString& value)
{
    // A null string leaves the key out and is read back as null; an empty one that is not null is
    // stored.
    if (!value.isNull())
        m_value.insert(key, value);
}

void ArchiveEncoder::encodeColor(const QString& key, const QColor& value)
{
    if (value.isValid())
        m_value.insert(key, colorObject(value));
}

void ArchiveEncoder::encodeAttributedText(const QString& key, const QList<ArchivedTextRun>& runs)
{
    QVariantList list;
    for (const ArchivedTextRun& run : runs) {
        QVariantMap attributes;
        for (auto it = run.attributes.cbegin(); it != run.attributes.cend(); ++it) {
            auto converted = attributeToArchive(it.value());
            // Where asserts are compiled out, the attribute is dropped and the rest of the run is
            // kept.
            Q_ASSERT_X(converted, "ArchiveEncoder", "text attribute of a kind the archive cannot hold");
            if (converted)
                attributes.insert(it.key(), *converted);
        }
        // Both entries are written even when there are no attributes, because decodeAttributedText
        // wants exactly two.
        list.append(QVariantMap{{kRunTextKey, run.text}, {kRunAttributesKey, attributes}});
    }
    m_value.insert(key, QVariantMap{{kClassKey, kTextClass}, {kRunsKey, list}});
}

void ArchiveEncoder::encodeObject(const QString& key, const ArchiveEncoder& object)
{
    // The child's map is copied as it stands, so values added to the child afterwards do not reach
    // the parent.
    m_value.insert(key, object.value());
}

void ArchiveEncoder::encodeObjects(const QString& key, const QList<ArchiveEncoder>& objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (const ArchiveEncoder& object : objects)
        list.append(object.value());
    m_value.insert(key, list);
}

// ---- ArchiveDecoder ----

ArchiveDecoder::ArchiveDecoder(QVariantMap object, QString path, std::shared_ptr<Shared> shared)
    : m_object(std::move(object))
    , m_path(std::move(path))
    , m_shared(std::move(shared))
{
}

// Starts a tree with an error state of its own. The decoder is returned even when the check fails,
// so callers have to ask failed(). The kind of "$class" is tested as well as its text, since
// toString() would turn a number into a name.
ArchiveDecoder ArchiveDecoder::forObject(const QVariant& object, const QString& path)
{
    ArchiveDecoder decoder(object.toMap(), path, std::make_shared<Shared>());
    if (object.typeId() != QMetaType::QVariantMap)
        decoder.fail(QStringLiteral("%1 is not an object").arg(path));
    else if (decoder.m_object.value(kClassKey).typeId() != QMetaType::QString
             || decoder.m_object.value(kClassKey).toString().isEmpty())
        decoder.fail(QStringLiteral("%1 has no class name").arg(path));
    return decoder;
}

QString ArchiveDecoder::className() const { return m_object.value(kClassKey).toString(); }

void ArchiveDecoder::fail(const QString& message)
{
    // Keeps the first cause. An empty message gets a text, because failed() judges by the error
    // being non-empty.
    if (m_shared->error.isEmpty())
        m_shared->error = message.isEmpty() ? QStringLiteral("malformed archive") : message;
}

bool ArchiveDecoder::failed() const { return !m_shared->error.isEmpty(); }

QString ArchiveDecoder::errorMessage() const { return m_shared->error; }

// Lives in the shared state, so a value set on one decoder is seen by the whole tree, children
// made earlier included.
void ArchiveDecoder::setUserInfo(std::any info) { m_shared->userInfo = std::move(info); }

const std::any& ArchiveDecoder::userInfo() const { return m_shared->userInfo; }

// Covers this object's own keys, not those of its children. A key counts as read once it was asked
// for, even if its value was of the wrong kind.
QStringList ArchiveDecoder::unreadKeys() const
{
    QStringList unread;
    for (auto it = m_object.cbegin(); it != m_object.cend(); ++it) {
        if (it.key() != kClassKey && !m_read.contains(it.key()))
            unread.append(it.key());
    }
    return unread;
}

// Common entry of the decode methods: it records the key even after a failure, and answers null
// both for a missing key and for a failed tree. The pointer leads into m_object and is good while
// that map stays unchanged.
const QVariant* ArchiveDecoder::take(const QString& key)
{
    m_read.insert(key);
    if (failed())
        return nullptr;
    auto it = m_object.constFind(key);
    return it == m_object.cend() ? nullptr : &it.value();
}

void ArchiveDecoder::failKind(const QString& key, const char* kind)
{
    fail(QStringLiteral("key \"%1\" of %2 (class \"%3\") is not %4")
             .arg(key, m_path, className(), QString::fromLatin1(kind)));
}

bool ArchiveDecoder::decodeBool(const QString& key)
{
    const QVariant* v = take(key);
    // A missing key is false without an error, so the result alone does not tell it from a stored
    // false.
    if (!v)
        return false;
    if (v->typeId() != QMetaType::Bool) {
        failKind(key, "a boolean");
        return false;
    }
    return v->toBool();
}

double ArchiveDecoder::decodeFloat(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return 0.0;
    // Finiteness is tested after narrowing: 1e300 is finite as a double but too large for a float,
    // and is refused.
    if (!isReal(*v) || !std::isfinite(static_cast<float>(v->toDouble()))) {
        failKind(key, "a finite real number");
        return 0.0;
    }
    return double(static_cast<float>(v->toDouble()));
}

qint64 ArchiveDecoder::decodeInteger(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return 0;
    if (!isInteger(*v)) {
        failKind(key, "an integer");
        return 0;
    }
    return v->toLongLong();
}

QPointF ArchiveDecoder::decodePoint(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return {};
    const QVariantList list = v->toList();
    if (v->typeId() != QMetaType::QVariantList || list.size() != 2 || !isReal(list[0]) || !isReal(list[1])
        || !std::isfinite(list[0].toDouble()) || !std::isfinite(list[1].toDouble())) {
        failKind(key, "a point");
        return {};
    }
    return QPointF(list[0].toDouble(), list[1].toDouble());
}

QString ArchiveDecoder::decodeString(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return {};
    if (v->typeId() != QMetaType::QString) {
        failKind(key, "a string");
        return {};
    }
    return v->toString();
}

QColor ArchiveDecoder::decodeColor(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return {};
    auto color = colorFromObject(*v);
    if (!color) {
        failKind(key, "a colour");
        return {};
    }
    return *color;
}

QList<ArchivedTextRun> ArchiveDecoder::decodeAttributedText(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return {};
    const QVariantMap map = v->toMap();
    if (v->typeId() != QMetaType::QVariantMap || map.size() != 2 || map.value(kClassKey).toString() != kTextClass
        || map.value(kRunsKey).typeId() != QMetaType::QVariantList) {
        failKind(key, "styled text");
        return {};
    }
    QList<ArchivedTextRun> runs;
    for (const QVariant& item : map.value(kRunsKey).toList()) {
        const QVariantMap run = item.toMap();
        if (item.typeId() != QMetaType::QVariantMap || run.size() != 2
            || run.value(kRunTextKey).typeId() != QMetaType::QString
            || run.value(kRunAttributesKey).typeId() != QMetaType::QVariantMap) {
            // One bad run discards those already read, so callers get the whole text or none.
            failKind(key, "styled text");
            return {};
        }
        auto attributes = attributeFromArchive(run.value(kRunAttributesKey));
        if (!attributes) {
            failKind(key, "styled text");
            return {};
        }
        runs.append({run.value(kRunTextKey).toString(), attributes->toMap()});
    }
    return runs;
}

std::optional<ArchiveDecoder> ArchiveDecoder::decodeObject(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return std::nullopt;
    // The child is given m_shared, so its errors stop this decoder as well; its path grows to,
    // say, root.frame for the messages.
    ArchiveDecoder child(v->toMap(), m_path + QLatin1Char('.') + key, m_shared);
    if (v->typeId() != QMetaType::QVariantMap || child.className().isEmpty()
        || child.m_object.value(kClassKey).typeId() != QMetaType::QString) {
        failKind(key, "an object");
        return std::nullopt;
    }
    return child;
}

QList<ArchiveDecoder> ArchiveDecoder::decodeObjects(const QString& key)
{
    const QVariant* v = take(key);
    if (!v)
        return {};
    if (v->typeId() != QMetaType::QVariantList) {
        failKind(key, "a list of objects");
        return {};
    }
    QList<ArchiveDecoder> children;
    const QVariantList list = v->toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariant& item = list[i];
        // The index goes into the path, so under root the third item of "items" is named
        // root.items[2].
        ArchiveDecoder child(item.toMap(), QStringLiteral("%1.%2[%3]").arg(m_path, key).arg(i), m_shared);
        if (item.typeId() != QMetaType::QVariantMap || child.className().isEmpty()
            || child.m_object.value(kClassKey).typeId() != QMetaType::QString) {
            failKind(key, "a list of objects");
            return {};
        }
        children.append(std::move(child));
    }
    return children;
}

// ---- KeyedArchive ----

namespace KeyedArchive {

QByteArray archivedData(const ArchiveEncoder& root, const QString& rootKey)
{
    const QVariantMap top{{kVersionKey, kVersion}, {rootKey, root.value()}};
    QString error;
    const auto data = PropertyList::toData(top, PropertyList::Format::Binary, &error);
    Q_ASSERT_X(data, "KeyedArchive::archivedData", qPrintable(error));
    // When the property list cannot be written and asserts are off, the result is an empty array,
    // which callers have to treat as failure.
    return data.value_or(QByteArray());
}

std::optional<ArchiveDecoder> rootObject(const QByteArray& data, const QString& rootKey, QString* error)
{
    auto setError = [error](const QString& message) {
        if (error)
            *error = message;
    };
    QString plistError;
    const auto top = PropertyList::fromData(data, &plistError);
    if (!top) {
        setError(QStringLiteral("not a property list: %1").arg(plistError));
        return std::nullopt;
    }
    const QVariantMap map = top->toMap();
    // A version other than 1 is refused outright, so raising kVersion shuts out archives written
    // before.
    if (top->typeId() != QMetaType::QVariantMap || map.size() != 2 || !isInteger(map.value(kVersionKey))
        || map.value(kVersionKey).toLongLong() != kVersion || !map.contains(rootKey)) {
        setError(QStringLiteral("not a keyed archive with the root \"%1\"").arg(rootKey));
        return std::nullopt;
    }
    ArchiveDecoder decoder = ArchiveDecoder::forObject(map.value(rootKey), rootKey);
    if (decoder.failed()) {
        setError(decoder.errorMessage());
        return std::nullopt;
    }
    // Errors from later decode calls go to the decoder's own state; *error is not written again.
    return decoder;
}

} // namespace KeyedArchive

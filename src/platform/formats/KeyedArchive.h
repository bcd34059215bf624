#pragma once

#include <QColor>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <optional>

// The keyed archive a design is saved in: a binary property list whose root
// dictionary holds the format version under "$version" (1) and the archived
// object under one root key ("template").
// Every object is a dictionary carrying its class name under "$class" and its
// own keys, each value of one fixed kind:
//   bool -> boolean; 32-bit float -> real holding the nearest float;
//   integer -> integer; string -> string; point -> array of two reals;
//   colour -> object of class "Color" (red, green, blue, alpha reals 0..1);
//   styled text -> object of class "AttributedString" holding a list of runs;
//   object -> dictionary; objects -> array of dictionaries.
// Decoding is strict: a value of the wrong kind, an unknown class, a key the
// class does not read, or anything else malformed fails the whole decode with
// a message. It never throws.

// One run of styled text as the archive holds it. The attribute values may be
// booleans, numbers, strings, colours (QColor), lists and maps of these; the
// text-overlay code maps its own run model onto this.
struct ArchivedTextRun {
    QString text;
    QVariantMap attributes;

    bool operator==(const ArchivedTextRun&) const = default;
};

// Writes one object. Build the children first, then hand them to their parent.
class ArchiveEncoder {
public:
    explicit ArchiveEncoder(const QString& className);

    void encodeBool(const QString& key, bool value);
    void encodeFloat(const QString& key, double value); // kept as the nearest 32-bit float
    void encodeInteger(const QString& key, qint64 value);
    void encodePoint(const QString& key, const QPointF& value);
    void encodeString(const QString& key, const QString& value);      // a null string leaves the key out
    void encodeColor(const QString& key, const QColor& value);        // an invalid colour leaves the key out
    void encodeAttributedText(const QString& key, const QList<ArchivedTextRun>& runs);
    void encodeObject(const QString& key, const ArchiveEncoder& object);
    void encodeObjects(const QString& key, const QList<ArchiveEncoder>& objects);

    QString className() const;
    // The dictionary of this object, as it goes into the property list.
    const QVariantMap& value() const { return m_value; }

private:
    QVariantMap m_value;
};

// Reads one object. Absent keys answer the zero value (false, 0, null string,
// invalid colour, empty list); a present key of the wrong kind fails the decode.
// After a failure every read answers the zero value; check failed() at the end.
class ArchiveDecoder {
public:
    QString className() const;

    bool decodeBool(const QString& key);
    double decodeFloat(const QString& key); // the stored 32-bit float, widened
    qint64 decodeInteger(const QString& key);
    QPointF decodePoint(const QString& key);
    QString decodeString(const QString& key);
    QColor decodeColor(const QString& key);
    QList<ArchivedTextRun> decodeAttributedText(const QString& key);
    // The nested object under the key, or nullopt when absent (or on failure).
    std::optional<ArchiveDecoder> decodeObject(const QString& key);
    QList<ArchiveDecoder> decodeObjects(const QString& key);

    void fail(const QString& message);
    bool failed() const;
    QString errorMessage() const;

    // Keys present in the object that no read asked for.
    QStringList unreadKeys() const;

    // What the reader of the archive hands to the objects it decodes (the
    // design's decoding puts the library frame lookup here). One value for
    // the whole archive: the decoders of nested objects share it. Empty
    // unless set.
    void setUserInfo(std::any info);
    const std::any& userInfo() const;

    // A decoder over an object dictionary (checks the "$class" entry).
    static ArchiveDecoder forObject(const QVariant& object, const QString& path);

private:
    struct Shared {
        QString error;
        std::any userInfo;
    };
    ArchiveDecoder(QVariantMap object, QString path, std::shared_ptr<Shared> shared);
    const QVariant* take(const QString& key);
    void failKind(const QString& key, const char* kind);

    QVariantMap m_object;
    QString m_path; // where this object sits in the archive, for messages
    QSet<QString> m_read;
    std::shared_ptr<Shared> m_shared;
};

// A table of the classes an archive may name, each with the function that
// decodes it. Former class names map to current ones. Later code adds its
// classes with add(); the table is filled before archives are read (main thread).
template <class T>
class ArchiveClassTable {
public:
    using Decode = std::function<std::shared_ptr<T>(ArchiveDecoder&)>;

    void add(const QString& className, Decode decode) { m_decoders.insert(className, std::move(decode)); }
    // The decode function registered under exactly this name (empty when none);
    // with remove, lets a caller put a table back as it found it.
    Decode decoder(const QString& className) const { return m_decoders.value(className); }
    void remove(const QString& className) { m_decoders.remove(className); }
    void addFormerName(const QString& formerName, const QString& className) { m_formerNames.insert(formerName, className); }
    bool contains(const QString& className) const { return m_decoders.contains(resolved(className)); }
    QString resolved(const QString& className) const { return m_formerNames.value(className, className); }

    // Decodes the object with the function of its (resolved) class. Fails the
    // decoder for an unknown class, a key the class did not read or an empty result.
    std::shared_ptr<T> decode(ArchiveDecoder& object) const
    {
        if (object.failed())
            return nullptr;
        const QString name = resolved(object.className());
        auto it = m_decoders.constFind(name);
        if (it == m_decoders.cend()) {
            object.fail(QStringLiteral("unknown class \"%1\"").arg(object.className()));
            return nullptr;
        }
        std::shared_ptr<T> result = (*it)(object);
        if (object.failed())
            return nullptr;
        if (!result) {
            object.fail(QStringLiteral("object of class \"%1\" could not be made").arg(name));
            return nullptr;
        }
        const QStringList unread = object.unreadKeys();
        if (!unread.isEmpty()) {
            object.fail(QStringLiteral("unknown key \"%1\" in class \"%2\"").arg(unread.first(), name));
            return nullptr;
        }
        return result;
    }

    QList<std::shared_ptr<T>> decodeList(QList<ArchiveDecoder> objects) const
    {
        QList<std::shared_ptr<T>> result;
        for (ArchiveDecoder& object : objects) {
            auto item = decode(object);
            if (!item)
                return {};
            result.append(std::move(item));
        }
        return result;
    }

private:
    QHash<QString, Decode> m_decoders;
    QHash<QString, QString> m_formerNames;
};

namespace KeyedArchive {

// The binary property list holding the object under the root key.
QByteArray archivedData(const ArchiveEncoder& root, const QString& rootKey);

// The decoder of the object under the root key, or nullopt with a message for
// data that is no keyed archive of ours.
std::optional<ArchiveDecoder> rootObject(const QByteArray& data, const QString& rootKey, QString* error);

} // namespace KeyedArchive
